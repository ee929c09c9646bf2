#include "features/devices/application/devices.h"

#include "features/common/application/detached_task.h"

#include <QPointer>

namespace vepra {

Devices::Devices(DeviceScanner& scanner, DeviceWatcher& watcher, Scheduler& scheduler,
                 std::chrono::milliseconds rescanDelay)
    : scanner_(scanner), scheduler_(scheduler), rescanDelay_(rescanDelay), watch_(watcher.changes()) {
    connect(watch_.get(), &DeviceWatch::changed, this, &Devices::onChange);
    runDetached(refresh(), QStringLiteral("devices"));
}

Devices::~Devices() {
    pendingRescan_.reset();
    watch_.reset();
}

void Devices::onChange() {
    // A burst of events gives one scan, one delay after the last of them.
    QPointer<Devices> self(this);
    pendingRescan_ = scheduler_.after(rescanDelay_, [self] {
        if (self) runDetached(self->refresh(), QStringLiteral("devices"));
    });
}

QCoro::Task<void> Devices::refresh() {
    if (refreshing_) {
        again_ = true;
        co_return;
    }
    QPointer<Devices> self(this);
    refreshing_ = true;
    do {
        again_ = false;
        AsyncValue<DeviceList> next;
        try {
            next = AsyncValue<DeviceList>::data(co_await scanner_.scan());
        } catch (...) {
            next = AsyncValue<DeviceList>::failure(std::current_exception());
        }
        if (!self) co_return;
        std::optional<QString> failure = scanner_.iphoneServiceFailure();
        // The failure is part of what the screens show: a change of it alone is a change too.
        const bool failureChanged = failure != iphoneServiceFailure_;
        iphoneServiceFailure_ = std::move(failure);
        try {
            const bool listChanged = !(next == state());
            setState(std::move(next));
            if (failureChanged && !listChanged) emit changed();
        } catch (...) {
            refreshing_ = false;
            throw;
        }
    } while (again_);
    refreshing_ = false;
}

}  // namespace vepra
