#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/data/scheduler.h"
#include "features/devices/data/device_scanner.h"
#include "features/devices/data/device_watcher.h"
#include "features/devices/domain/device.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vepra {

using DeviceList = QList<Device>;

// The phones now connected. Scans at its start and again one second after the last change
// event; a refresh asked for while one runs makes that one scan once more.
class Devices : public StateNotifier<AsyncValue<DeviceList>> {
public:
    Devices(DeviceScanner& scanner, DeviceWatcher& watcher, Scheduler& scheduler,
            std::chrono::milliseconds rescanDelay = std::chrono::seconds(1));
    ~Devices() override;

    // Completes when the list has been replaced, or at once when folded into a running scan.
    QCoro::Task<void> refresh();

    // What pymobiledevice3 said when the last scan could not reach the iPhone service (usbmuxd,
    // Apple's device service on Windows); none when it could. Changes with the state.
    const std::optional<QString>& iphoneServiceFailure() const { return iphoneServiceFailure_; }

private:
    void onChange();

    DeviceScanner& scanner_;
    Scheduler& scheduler_;
    std::chrono::milliseconds rescanDelay_;
    std::unique_ptr<DeviceWatch> watch_;
    std::unique_ptr<ScheduledCall> pendingRescan_;
    bool refreshing_ = false;
    bool again_ = false;
    std::optional<QString> iphoneServiceFailure_;
};

}  // namespace vepra
