#include "features/toolchain/application/toolchain_providers.h"

#include <utility>

#include "desktop_platform/common/powershell_command.h"
#include "failures/phone_failures.h"
#include "failures/toolchain_failures.h"
#include "features/common/application/detached_task.h"
#include "features/toolchain/data/tool_log.h"

#include <QPointer>

namespace vepra {
namespace {

// pkexec's own exit codes: the user closed its password prompt, or the rights were not given
// (a wrong password, no authentication agent, a policy that refuses).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;

QString startFailure(const ProcessResult& result) {
    const bool linux = currentHostPlatform() == HostPlatform::linuxOs;
    if (linux && result.exitCode == kPkexecDismissed) {
        return failures::passwordPromptClosed();
    }
    // PowerShell's refusal comes as CLIXML; anything else is taken as it came.
    const QString error =
        QString::fromStdString(desktop_platform::plainPowershellError(result.stderrText.toStdString()));
    const QString output = failureSummary(error + QLatin1Char('\n') + result.stdoutText);
    if (linux && result.exitCode == kPkexecRefused) {
        return failures::adminRightsNotGiven(output);
    }
    // The tool itself ran elevated and failed.
    return output.isEmpty() ? failures::pmd3ExitedWith(result.exitCode) : output;
}

}  // namespace

Toolchain::Toolchain(ToolchainProbe& probe, Scheduler& scheduler, std::chrono::milliseconds tunnelSettle)
    : probe_(probe), scheduler_(scheduler), tunnelSettle_(tunnelSettle) {
    runDetached(refresh(), QStringLiteral("toolchain"));
}

QCoro::Task<void> Toolchain::refresh() {
    QPointer<Toolchain> self(this);
    const quint64 mine = ++checks_;
    AsyncValue<ToolchainStatus> next;
    try {
        next = AsyncValue<ToolchainStatus>::data(co_await probe_.check());
    } catch (...) {
        next = AsyncValue<ToolchainStatus>::failure(std::current_exception());
    }
    // A check started after this one will bring the fresher answer.
    if (!self || mine != checks_) co_return;
    setState(std::move(next));
}

QCoro::Task<void> Toolchain::refreshTunnel() {
    QPointer<Toolchain> self(this);
    const quint64 checks = checks_;
    auto asking = probe_.tunnelListing();
    const TunnelListing listing = co_await std::move(asking);
    // A full check started meanwhile brings the whole fresher answer.
    if (!self || checks != checks_) co_return;
    const ToolchainStatus* status = state().valueOrNull();
    if (!status) co_return;
    ToolchainStatus next = *status;
    next.tunnelRunning = listing.answers;
    next.tunnelDevices = listing.devices;
    if (next != *status) setState(AsyncValue<ToolchainStatus>::data(next));
}

QCoro::Task<std::optional<QString>> Toolchain::startTunnel() {
    QPointer<Toolchain> self(this);
    ProcessResult result;
    std::optional<QString> missing;
    try {
        auto starting = probe_.startTunnel();
        result = co_await std::move(starting);
    } catch (const ProcessStartException& e) {
        // Without pkexec (or PowerShell) nothing can ask for the rights: say what to do instead.
        missing = currentHostPlatform() == HostPlatform::windows
                      ? failures::windowsCouldNotAskForAdmin(e.message(), probe_.manualTunnelCommand())
                      : failures::pkexecNotInstalled(probe_.manualTunnelCommand());
    }
    if (!self) co_return std::nullopt;
    if (missing) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
        co_return missing;
    }
    // A starter that exits 0 has only launched the service, which may still die at once: the
    // start counts only once the service answers.
    const int checks = result.exitCode == 0 ? kTunnelChecks : 1;
    for (int i = 0; i < checks; ++i) {
        auto settling = delay(scheduler_, tunnelSettle_);
        co_await std::move(settling);
        if (!self) co_return std::nullopt;
        auto refreshing = refresh();
        co_await std::move(refreshing);
        if (!self) co_return std::nullopt;
        if (result.exitCode != 0) break;
        const ToolchainStatus* status = state().valueOrNull();
        if (status && status->tunnelRunning) {
            startedTunnel_ = true;
            co_return std::nullopt;
        }
    }
    if (result.exitCode != 0) co_return startFailure(result);
    co_return failures::tunnelStoppedRightAfterStart(currentHostPlatform() == HostPlatform::windows,
                                                     probe_.manualTunnelCommand());
}

QCoro::Task<void> Toolchain::endStartedTunnel() {
    if (!std::exchange(startedTunnel_, false)) co_return;
    auto ending = probe_.shutdownTunnel();
    co_await std::move(ending);
}

QCoro::Task<std::optional<QString>> Toolchain::install() {
    QPointer<Toolchain> self(this);
    auto installing = probe_.installPymobiledevice3();
    const ProcessResult result = co_await std::move(installing);
    if (!self) co_return std::nullopt;
    auto refreshing = refresh();
    co_await std::move(refreshing);
    if (result.exitCode == 0) co_return std::nullopt;
    const QString summary = failureSummary(result.stdoutText + QLatin1Char('\n') + result.stderrText);
    co_return summary.isEmpty() ? failures::installFailedWithExitCode(result.exitCode) : summary;
}

}  // namespace vepra
