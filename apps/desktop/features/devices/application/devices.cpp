/*
 * Keeps the phone list current by running scans one at a time. The first scan, the delayed one
 * after a watcher event, the retry timer and enableDeveloperMode all go through refresh, which
 * publishes the list together with the service failure and the gaps. Timers and coroutines hold a
 * QPointer, since the object may be gone when they resume.
 */
#include "features/devices/application/devices.h"

#include "features/common/application/detached_task.h"

#include <QPointer>

namespace vepra {

Devices::Devices(DeviceScanner& scanner, DeviceWatcher& watcher, Scheduler& scheduler,
                 std::chrono::milliseconds rescanDelay, DevicesRetry retry)
    : scanner_(scanner), scheduler_(scheduler), rescanDelay_(rescanDelay), watch_(watcher.changes()), retry_(retry) {
    connect(watch_.get(), &DeviceWatch::changed, this, &Devices::onChange);
    runDetached(refresh(), QStringLiteral("devices"));
}

Devices::~Devices() {
    pendingRetry_.reset();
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

void Devices::scheduleRetry(bool needed) {
    // A good scan also resets the wait, so the next failure starts again from the first interval.
    if (!needed) {
        pendingRetry_.reset();
        retryWait_ = std::chrono::milliseconds(0);
        return;
    }
    // 5 s, 10 s, 20 s ... up to a minute: a tool that keeps overrunning is not run back to back.
    retryWait_ = retryWait_.count() == 0 ? retry_.first : std::min(retryWait_ * 2, retry_.longest);
    QPointer<Devices> self(this);
    pendingRetry_ = scheduler_.after(retryWait_, [self] {
        if (self) runDetached(self->refresh(), QStringLiteral("devices"));
    });
}

QCoro::Task<std::optional<QString>> Devices::enableDeveloperMode(QString udid) {
    QPointer<Devices> self(this);
    auto enabling = scanner_.enableDeveloperMode(udid);
    std::optional<QString> failure = co_await std::move(enabling);
    if (!self) co_return failure;
    auto rescanning = refresh();
    co_await std::move(rescanning);
    co_return failure;
}

QCoro::Task<void> Devices::refresh() {
    // However many requests arrive during a scan, they add up to one more pass of the loop below.
    if (refreshing_) {
        again_ = true;
        co_return;
    }
    QPointer<Devices> self(this);
    setScanning(true);
    do {
        // Cleared before the scan starts, so that a request made while it runs is kept.
        again_ = false;
        AsyncValue<DeviceList> next;
        bool failed = false;
        try {
            auto scanning = scanner_.scan();
            next = AsyncValue<DeviceList>::data(co_await std::move(scanning));
        } catch (...) {
            next = AsyncValue<DeviceList>::failure(std::current_exception());
            failed = true;
        }
        if (!self) co_return;
        std::optional<QString> failure = scanner_.iphoneServiceFailure();
        // A scan that threw did not get as far as storing its gaps, so the scanner would still
        // report those of an earlier one.
        ScanGaps gaps = failed ? ScanGaps{} : scanner_.gaps();
        scheduleRetry(failed || gaps.overran);
        // The failure and the gaps are part of what the screens show: a change of them alone is a
        // change too.
        const bool failureChanged = failure != iphoneServiceFailure_ || gaps != gaps_;
        // Stored before the state is set, so listeners woken by it read values of the same scan.
        iphoneServiceFailure_ = std::move(failure);
        gaps_ = std::move(gaps);
        try {
            const bool listChanged = !(next == state());
            setState(std::move(next));
            if (failureChanged && !listChanged) emit changed();
        } catch (...) {
            // Left set, the flag would make every later refresh fold into a scan that no longer
            // runs.
            setScanning(false);
            throw;
        }
    } while (again_);
    setScanning(false);
}

void Devices::setScanning(bool scanning) {
    if (refreshing_ == scanning) return;
    refreshing_ = scanning;
    emit scanChanges_.changed();
}

}  // namespace vepra
