/*
 * Runs one pymobiledevice3 command per call to set, play, clear or mount on an iPhone, and turns
 * what the tool reports into exceptions or sentences. Setting and playing hand a process to the
 * caller, while clearing and mounting wait for the command to end. Apart from playing, the error
 * output is judged together with the exit code, because an exit code of 0 alone does not prove
 * success.
 */
#include "features/phone/data/iphone_driver.h"

#include "failures/phone_failures.h"
#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/tool_log.h"

namespace vepra {

namespace {

bool isOfflineTraceback(const QString& output) {
    return output.contains(QLatin1String("requests.exceptions.ConnectionError")) ||
           output.contains(QLatin1String("urllib3.exceptions.MaxRetryError")) ||
           output.contains(QLatin1String("urllib3.exceptions.NameResolutionError"));
}

}  // namespace

// Changes the clear limit alone; the set and mount limits keep their defaults of 60 and 120
// seconds.
IphoneDriver::IphoneDriver(ProcessRunner& runner, std::chrono::milliseconds clearLimit)
    : IphoneDriver(runner, Limits{clearLimit}) {}

IphoneDriver::IphoneDriver(ProcessRunner& runner, Limits limits, Pmd3Locator locator)
    : runner_(runner), limits_(limits), locator_(std::move(locator)) {}

QCoro::Task<std::unique_ptr<RunningProcess>> IphoneDriver::set(const Device& device,
                                                               const route_core::GeoPoint& point) {
    const ToolCommand command = tool();
    const QStringList arguments = command.arguments(Pmd3::set(device.id, device.pmd3Route(), point.lat, point.lng));
    auto starting = runner_.start(command.program, arguments);
    std::unique_ptr<RunningProcess> process = co_await std::move(starting);
    auto log = std::make_shared<ToolLog>();
    // The log is shared with the lambda and collects errors only until the wait is over; the
    // caller gets the process without this listener.
    const QMetaObject::Connection reading =
        QObject::connect(process.get(), &RunningProcess::standardError, process.get(),
                         [log](const QByteArray& data) { log->append(data); });
    auto waiting = process->waitForOutputOrExit(limits_.setReady);
    co_await std::move(waiting);
    QObject::disconnect(reading);
    // A process still running is returned as it is. One that ended is returned too, unless its
    // exit code or log shows a failure.
    if (process->hasExited()) {
        log->finish();
        if (const auto failure = pmd3Failure(*process->exitCode(), *log)) throw ToolFailure(*failure);
    }
    co_return process;
}

QCoro::Task<std::unique_ptr<RunningProcess>> IphoneDriver::playGpx(const Device& device, const QString& path) {
    const ToolCommand command = tool();
    const QStringList arguments = command.arguments(Pmd3::playGpx(device.id, path, device.pmd3Route()));
    // Completes once the tool is started, without waiting for output as set does.
    co_return co_await runner_.start(command.program, arguments);
}

QCoro::Task<std::optional<QString>> IphoneDriver::clear(const Device& device) {
    const ToolCommand command = tool();
    const QStringList arguments = command.arguments(Pmd3::clear(device.id, device.pmd3Route()));
    try {
        auto running = runner_.run(command.program, arguments, limits_.clear);
        const ProcessResult result = co_await std::move(running);
        co_return pmd3Failure(result.exitCode, result.stderrText);
    } catch (const ProcessStartException&) {
    } catch (const ProcessTimeoutException&) {
    }
    // None here also covers a tool that could not start or overran, so it does not prove that the
    // phone has its real position back.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IphoneDriver::mount(const Device& device) {
    const ToolCommand command = tool();
    const QStringList arguments = command.arguments(Pmd3::autoMount(device.id, device.pmd3Route()));
    ProcessResult result;
    try {
        auto running = runner_.run(command.program, arguments, limits_.mount);
        result = co_await std::move(running);
    } catch (const ProcessTimeoutException&) {
        // The limit is in milliseconds and the sentence takes seconds: 120000 becomes 120. A
        // failed start is not caught, unlike in clear.
        co_return failures::pmd3DidNotMountImageWithin(limits_.mount.count() / 1000);
    }
    // Older releases log an image that is already there as an error; it is what was wanted.
    if (result.exitCode == 0 && (result.stderrText + result.stdoutText).contains(QLatin1String("already mounted"))) {
        // This has to come before pmd3Failure, which reads the logged error even when the exit
        // code is 0.
        co_return std::nullopt;
    }
    // Offline, the tool's download of the image raises requests' ConnectionError uncaught: a
    // traceback of URLs and no ERROR record, never a sentence to show.
    if (result.exitCode != 0 && isOfflineTraceback(result.stderrText + result.stdoutText)) {
        co_return failures::developerImageOffline();
    }
    co_return pmd3Failure(result.exitCode, result.stderrText);
}

}  // namespace vepra
