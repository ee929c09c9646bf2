#include "features/toolchain/application/toolchain_providers.h"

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
    const ProcessResult result = co_await probe_.startTunnel();
    if (!self) co_return std::nullopt;
    co_await delay(scheduler_, tunnelSettle_);
    if (!self) co_return std::nullopt;
    co_await refresh();
    if (result.exitCode == 0) co_return std::nullopt;
    co_return result.stderrText.trimmed();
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
