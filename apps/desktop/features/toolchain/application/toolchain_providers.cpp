#include "features/toolchain/application/toolchain_providers.h"

#include "desktop_platform/common/powershell_command.h"
#include "features/common/application/detached_task.h"

#include <QPointer>

namespace vepra {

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

QCoro::Task<std::optional<QString>> Toolchain::startTunnel() {
    QPointer<Toolchain> self(this);
    auto starting = probe_.startTunnel();
    const ProcessResult result = co_await std::move(starting);
    if (!self) co_return std::nullopt;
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
        if (status && status->tunnelRunning) co_return std::nullopt;
    }
    if (result.exitCode != 0) {
        co_return QString::fromStdString(desktop_platform::plainPowershellError(result.stderrText.toStdString()));
    }
    co_return QStringLiteral("The tunnel service did not start. Start it again and allow it when Windows asks.");
}

QCoro::Task<std::optional<QString>> Toolchain::install() {
    QPointer<Toolchain> self(this);
    const ProcessResult result = co_await probe_.installPymobiledevice3();
    if (!self) co_return std::nullopt;
    co_await refresh();
    if (result.exitCode == 0) co_return std::nullopt;
    co_return result.stderrText.trimmed();
}

}  // namespace vepra
