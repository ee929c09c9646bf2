/*
 * Links the desktop to the companion app on an Android phone by running adb commands one after
 * another. Connecting sets up a port forward, starts the app, then repeats an enabling broadcast
 * until its output says the server listens. A failure on the way removes the forward before it is
 * reported, while success leaves it open for the caller. The driver can be destroyed during a
 * wait, so connecting tests a shared flag before it uses the members again.
 */
#include "features/phone/data/android_driver.h"

#include "failures/phone_failures.h"
#include "features/common/domain/companion_app.h"
#include "features/toolchain/data/adb.h"

#include <exception>

namespace vepra {

AndroidDriver::AndroidDriver(ProcessRunner& runner, Scheduler& scheduler)
    : AndroidDriver(runner, scheduler, Options{}) {}

AndroidDriver::AndroidDriver(ProcessRunner& runner, Scheduler& scheduler, Options options)
    : runner_(runner), scheduler_(scheduler), options_(options) {}

AndroidDriver::~AndroidDriver() { *alive_ = false; }

namespace {
AndroidLinkException givenUp() {
    return AndroidLinkException(QStringLiteral("The connection was given up because the program is closing."));
}
}  // namespace

QString AndroidDriver::exe() { return which(QStringLiteral("adb")).value_or(QStringLiteral("adb")); }

// Only an overrun is translated here: a nonzero exit comes back in the result, and a failed start
// passes through. The limit is copied first because the driver may be gone when the timeout is
// caught.
QCoro::Task<ProcessResult> AndroidDriver::step(QStringList arguments, QString name) {
    const std::chrono::milliseconds limit = options_.stepLimit;
    try {
        auto running = runner_.run(exe(), arguments, limit);
        co_return co_await std::move(running);
    } catch (const ProcessTimeoutException&) {
        throw AndroidLinkException(
            failures::adbDidNotAnswerWithin(name, std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
}

QCoro::Task<std::shared_ptr<AndroidLink>> AndroidDriver::connect(Device device) {
    const QString serial = device.id;
    const QString name = device.name;
    const std::shared_ptr<bool> alive = alive_;

    auto forwarding = step(Adb::forward(serial), name);
    const ProcessResult forward = co_await std::move(forwarding);
    if (!*alive) throw givenUp();
    bool ok = false;
    const int port = forward.stdoutText.trimmed().toInt(&ok);
    // Output "40123\n" gives port 40123, while empty text, 0 or 70000 is refused, so the cast to
    // quint16 below loses nothing.
    if (forward.exitCode != 0 || !ok || port <= 0 || port > 65535) {
        throw AndroidLinkException(failures::adbCouldNotReach(name, forward.stderrText.trimmed()));
    }
    auto link = std::make_shared<AndroidLink>(serial, static_cast<quint16>(port), options_.requestTimeout);

    // C++ allows no co_await inside a catch block, so the failure is kept here and rethrown after
    // the forward is removed.
    std::exception_ptr failure;
    try {
        auto launching = step(Adb::startActivity(serial, companionActivity()), name);
        co_await std::move(launching);
        if (!*alive) throw givenUp();
        // With the default 48 attempts and 250 ms pauses, the pauses alone add up to 12 seconds;
        // the adb calls come on top.
        for (int attempt = 1; attempt <= options_.attempts; ++attempt) {
            auto enabling = step(Adb::broadcastEnable(serial, companionEnableAction()), name);
            const ProcessResult enable = co_await std::move(enabling);
            if (!*alive) throw givenUp();
            if (enable.stdoutText.contains(QStringLiteral("\"listening\":true"))) co_return link;
            auto pausing = delay(scheduler_, options_.pause);
            co_await std::move(pausing);
            if (!*alive) throw givenUp();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of a driver that is gone is touched: its runner may be gone with it.
    if (!*alive) throw givenUp();
    // The forward is not left behind, also when adb fails on the way.
    auto removing = disconnect(link);
    // Disconnect swallows its own failures, so the one kept above is what the caller gets.
    co_await std::move(removing);
    if (failure) std::rethrow_exception(failure);
    throw AndroidLinkException(failures::appDidNotAnswer(name));
}

QCoro::Task<void> AndroidDriver::disconnect(std::shared_ptr<AndroidLink> link) {
    if (!link) co_return;
    try {
        auto removing = runner_.run(exe(), Adb::removeForward(link->serial(), link->localPort()), options_.stepLimit);
        co_await std::move(removing);
    } catch (...) {
        // Nothing to do about a forward that cannot be removed; adb drops it with the phone.
    }
}

}  // namespace vepra
