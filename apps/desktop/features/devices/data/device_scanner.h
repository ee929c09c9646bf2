#pragma once

#include <memory>

#include "features/devices/domain/device.h"
#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>

#include <chrono>
#include <optional>

namespace vepra {

// One phone line of `adb devices -l`.
struct AdbDeviceRecord {
    QString model;
    // adb's "(no serial number)" when it could not read one.
    QString serial;
    // adb's word for the state: "device", "unauthorized", "offline", "authorizing", "connecting",
    // "recovery", "sideload", "bootloader", "rescue", "host", "detached", "no permissions", ...
    QString state;
    // For "no permissions", what adb says to do about it.
    QString detail;
    bool operator==(const AdbDeviceRecord&) const = default;

    bool hasSerial() const { return serial != noSerialText(); }
    // What adb lists in place of a serial it could not read (transport.cpp, append_transport).
    static QString noSerialText() { return QStringLiteral("(no serial number)"); }
};

// What the last scan could not do, for the page to say.
struct ScanGaps {
    // A listing or a phone's check overran its limit: what it found may be incomplete.
    bool overran = false;
    // Phones the iPhone listing named but could not read, each in the tool's words (or "" when
    // it said nothing); they are left out of the list.
    QStringList droppedIphones;
    bool operator==(const ScanGaps&) const = default;
};

struct DeviceScannerSettings {
    // The companion app the package check looks for.
    QString companionPackage;
    // A listing or status command still running after this is killed and counts as failed.
    std::chrono::milliseconds toolTimeout{20000};
    // Turning Developer Mode on waits for the phone to restart and answers its prompt after it.
    std::chrono::milliseconds enableDeveloperModeTimeout{std::chrono::minutes(4)};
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
    // What the last scan left out or could not finish.
    virtual ScanGaps gaps() const { return gaps_; }

    // Turns Developer Mode on from here (`amfi enable-developer-mode`); none when the tool did it,
    // else what it said. The phone restarts meanwhile.
    virtual QCoro::Task<std::optional<QString>> enableDeveloperMode(QString udid);

private:
    QCoro::Task<QList<Device>> iphones();
    QCoro::Task<QList<Device>> androids();
    struct IphoneCheck {
        DeviceState state = DeviceState::unknown;
        bool revealed = false;
        bool enableOffered = false;
    };
    QCoro::Task<IphoneCheck> iosState(ToolCommand tool, QString udid, QString version);
    QCoro::Task<DeviceState> developerModeState(ToolCommand tool, QString udid, QString version);
    // The phones one by one when the tool's whole listing failed on one of them.
    QCoro::Task<QList<Device>> iphonesOneByOne(ToolCommand tool);
    // What `lockdown info` told of one phone, or what the tool said when it could not.
    struct LockdownValues {
        std::optional<QString> name;
        std::optional<QString> version;
        std::optional<bool> passwordProtected;
        // Set when the command failed: the tool's words, and all it printed (lower case).
        std::optional<QString> failure;
        QString said;
    };
    QCoro::Task<LockdownValues> lockdownValues(ToolCommand tool, QString udid);
    // Standard output when the child ran and exited with 0.
    QCoro::Task<std::optional<QString>> runOutput(QString executable, QStringList arguments,
                                                  std::chrono::milliseconds limit);
    QCoro::Task<std::optional<ProcessResult>> runResult(QString executable, QStringList arguments,
                                                        std::chrono::milliseconds limit);

    ProcessRunner& runner_;
    DeviceScannerSettings settings_;
    Pmd3Locator locator_;
    std::optional<QString> iphoneServiceFailure_;
    ScanGaps gaps_;
    // What the scan under way found missing, handed to gaps_ at its end.
    ScanGaps current_;
    // The phones whose Developer Mode switch the tool has already made appear.
    QSet<QString> revealed_;
    // Read by the scan's frames after each wait: the scanner may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vepra
