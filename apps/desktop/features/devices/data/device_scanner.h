#pragma once

#include <memory>

#include "features/devices/domain/device.h"
#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <chrono>
#include <optional>

namespace vepra {

// One phone line of `adb devices -l`.
struct AdbDeviceRecord {
    QString model;
    QString serial;
    // "device", "unauthorized", "offline" or "no permissions".
    QString state;
    // For "no permissions", what adb says to do about it.
    QString detail;
    bool operator==(const AdbDeviceRecord&) const = default;
};

struct DeviceScannerSettings {
    // The companion app the package check looks for.
    QString companionPackage;
    // A listing or status command still running after this is killed and counts as failed.
    std::chrono::milliseconds toolTimeout{20000};
    // The same for each per-phone adb step.
    std::chrono::milliseconds adbStepTimeout{15000};
};

// Asks pymobiledevice3 for iPhones and adb for Android phones and tells what each still needs.
class DeviceScanner {
public:
    explicit DeviceScanner(ProcessRunner& runner, DeviceScannerSettings settings = defaultSettings(),
                           Pmd3Locator locator = {});
    // A scan still under way stops at its next step and finds no more phones.
    virtual ~DeviceScanner() { *alive_ = false; }

    static DeviceScannerSettings defaultSettings();

    // All iPhones first, then all Android phones. A missing tool or an unexpected answer gives
    // an empty part; only failures other than start failures and time-outs fail the scan.
    virtual QCoro::Task<QList<Device>> scan();

    static QList<AdbDeviceRecord> parseAdbDevices(const QString& text);

    // What the tool said when the last scan could not reach usbmuxd (Apple's device service on
    // Windows); none when it could, or when there is no tool.
    virtual std::optional<QString> iphoneServiceFailure() const { return iphoneServiceFailure_; }

private:
    QCoro::Task<QList<Device>> iphones();
    QCoro::Task<QList<Device>> androids();
    QCoro::Task<DeviceState> iosState(ToolCommand tool, QString udid, QString version);
    // Standard output when the child ran and exited with 0.
    QCoro::Task<std::optional<QString>> runOutput(QString executable, QStringList arguments,
                                                  std::chrono::milliseconds limit);
    QCoro::Task<std::optional<ProcessResult>> runResult(QString executable, QStringList arguments,
                                                        std::chrono::milliseconds limit);

    ProcessRunner& runner_;
    DeviceScannerSettings settings_;
    Pmd3Locator locator_;
    std::optional<QString> iphoneServiceFailure_;
    // Read by the scan's frames after each wait: the scanner may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vepra
