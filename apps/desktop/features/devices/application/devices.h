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

// How a failed or overrun scan is tried again: after `first`, then twice as long each time, at
// most `longest`.
struct DevicesRetry {
    std::chrono::milliseconds first{std::chrono::seconds(5)};
    std::chrono::milliseconds longest{std::chrono::seconds(60)};
};

// The phones now connected. Scans at its start and again one second after the last change
// event; a refresh asked for while one runs makes that one scan once more. A scan that failed or
// overran its limits is tried again on a timer, at growing intervals, until one goes through.
class Devices : public StateNotifier<AsyncValue<DeviceList>> {
public:
    Devices(DeviceScanner& scanner, DeviceWatcher& watcher, Scheduler& scheduler,
            std::chrono::milliseconds rescanDelay = std::chrono::seconds(1), DevicesRetry retry = {});
    ~Devices() override;

    // Completes when the list has been replaced, or at once when folded into a running scan.
    QCoro::Task<void> refresh();

    // What pymobiledevice3 said when the last scan could not reach the iPhone service (usbmuxd,
    // Apple's device service on Windows); none when it could. Changes with the state.
    const std::optional<QString>& iphoneServiceFailure() const { return iphoneServiceFailure_; }
    // What the last scan left out or could not finish. Changes with the state.
    const ScanGaps& gaps() const { return gaps_; }
    // Whether a scan runs now; `scanChanges` says when that changes. A phone the last scan left
    // unknown is being checked only while one runs.
    bool scanning() const { return refreshing_; }
    Notifier& scanChanges() { return scanChanges_; }
    // When the next try of a failed or overrun scan is due; none while none is.
    std::optional<std::chrono::milliseconds> retryIn() const {
        return pendingRetry_ ? std::optional(retryWait_) : std::nullopt;
    }

    // Turns Developer Mode on for an iPhone from here, then scans again; none when the tool did
    // it, else what it said.
    QCoro::Task<std::optional<QString>> enableDeveloperMode(QString udid);

private:
    void onChange();
    void scheduleRetry(bool needed);

    DeviceScanner& scanner_;
    Scheduler& scheduler_;
    std::chrono::milliseconds rescanDelay_;
    std::unique_ptr<DeviceWatch> watch_;
    std::unique_ptr<ScheduledCall> pendingRescan_;
    DevicesRetry retry_;
    std::unique_ptr<ScheduledCall> pendingRetry_;
    std::chrono::milliseconds retryWait_{0};
    ScanGaps gaps_;
    void setScanning(bool scanning);

    bool refreshing_ = false;
    Notifier scanChanges_;
    bool again_ = false;
    std::optional<QString> iphoneServiceFailure_;
};

}  // namespace vepra
