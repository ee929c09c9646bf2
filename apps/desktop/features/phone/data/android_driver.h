#pragma once

#include "features/common/data/scheduler.h"
#include "features/devices/domain/device.h"
#include "features/phone/data/android_link.h"
#include "features/toolchain/data/process_runner.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace vepra {

// Opens and closes links to the companion app through adb: a forward to the app's port 8765,
// the app started, and its server enabled by a broadcast until it says it listens.
class AndroidDriver {
public:
    struct Options {
        std::chrono::milliseconds pause{250};
        int attempts = 48;
        // Of each request the link's client sends.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
        // Of each adb step: a hung adb is killed then, so it cannot hold up a stop or the next play.
        std::chrono::milliseconds stepLimit{std::chrono::seconds(15)};
    };

    AndroidDriver(ProcessRunner& runner, Scheduler& scheduler);
    AndroidDriver(ProcessRunner& runner, Scheduler& scheduler, Options options);
    ~AndroidDriver();
    AndroidDriver(const AndroidDriver&) = delete;
    AndroidDriver& operator=(const AndroidDriver&) = delete;

    // Fails with AndroidLinkException (also when an adb step outlives its limit); a failure to
    // start adb itself passes through.
    QCoro::Task<std::shared_ptr<AndroidLink>> connect(Device device);
    // Removes the link's forward; the result is not read. Callers ignore its failures.
    QCoro::Task<void> disconnect(std::shared_ptr<AndroidLink> link);

private:
    // Looked up at every call, so a tool installed meanwhile is found.
    static QString exe();
    QCoro::Task<ProcessResult> step(QStringList arguments, QString name);

    ProcessRunner& runner_;
    Scheduler& scheduler_;
    Options options_;
    // A connect under way when the driver goes (the program closing) stops at its next step.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vepra
