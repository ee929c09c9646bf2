#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/common_providers.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/data/scheduler.h"
#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/data/toolchain_probe.h"
#include "features/toolchain/domain/toolchain_status.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace vepra {

// The last tool check for the devices screen. Building it runs a check.
class Toolchain : public StateNotifier<AsyncValue<ToolchainStatus>> {
public:
    Toolchain(ToolchainProbe& probe, Scheduler& scheduler,
              std::chrono::milliseconds tunnelSettle = std::chrono::seconds(2));

    // Runs a new check; the previous status stays until it ends. When checks overlap, only the
    // newest one's result is applied.
    QCoro::Task<void> refresh();
    // Starts the tunnel service, waits for it to settle and refreshes; none once the service
    // answers, else the starter's error output as plain text, or why the start did not take.
    QCoro::Task<std::optional<QString>> startTunnel();
    // How often a start that the starter reported done is checked for the service's answer.
    static constexpr int kTunnelChecks = 5;
    // Installs pymobiledevice3 with pip and refreshes; none on exit code 0, else pip's error output.
    QCoro::Task<std::optional<QString>> install();

private:
    ToolchainProbe& probe_;
    Scheduler& scheduler_;
    std::chrono::milliseconds tunnelSettle_;
    quint64 checks_ = 0;
};

inline const Provider<ProcessRunner> processRunnerProvider{
    QStringLiteral("processRunnerProvider"),
    [](ProviderContainer&) -> std::unique_ptr<ProcessRunner> { return std::make_unique<SystemProcessRunner>(); }};

inline const Provider<ToolchainProbe> toolchainProbeProvider{
    QStringLiteral("toolchainProbeProvider"),
    [](ProviderContainer& c) { return std::make_unique<ToolchainProbe>(c.read(processRunnerProvider)); }};

inline const Provider<Toolchain> toolchainProvider{QStringLiteral("toolchainProvider"), [](ProviderContainer& c) {
                                                       return std::make_unique<Toolchain>(c.read(toolchainProbeProvider),
                                                                                          c.read(schedulerProvider));
                                                   }};

}  // namespace vepra
