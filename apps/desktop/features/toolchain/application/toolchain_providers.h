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
    // answers, else a sentence saying why it did not start: no pkexec, the prompt closed or
    // refused (with its text), the tool's own error, or a service that stopped at once.
    QCoro::Task<std::optional<QString>> startTunnel();
    // Whether the tunnel service answering now was started by this run's startTunnel.
    bool startedTunnel() const { return startedTunnel_; }
    // Ends the tunnel service this run started (it outlives the program otherwise, elevated and
    // hidden); one the user started stays.
    QCoro::Task<void> endStartedTunnel();
    // Asks the tunnel service again which phones it serves, leaving the rest of the status.
    QCoro::Task<void> refreshTunnel();
    // Where Install puts pymobiledevice3; empty without a data folder.
    QString privateInstallFolder() const { return probe_.locator().venvFolder(); }
    // How often a start that the starter reported done is checked for the service's answer.
    static constexpr int kTunnelChecks = 5;
    // Installs pymobiledevice3 into the application's own environment and refreshes; none on
    // success, else what failed: pip's or the tool's ERROR lines, or the last lines, bounded.
    QCoro::Task<std::optional<QString>> install();

private:
    ToolchainProbe& probe_;
    Scheduler& scheduler_;
    std::chrono::milliseconds tunnelSettle_;
    quint64 checks_ = 0;
    bool startedTunnel_ = false;
};

inline const Provider<ProcessRunner> processRunnerProvider{
    QStringLiteral("processRunnerProvider"),
    [](ProviderContainer&) -> std::unique_ptr<ProcessRunner> { return std::make_unique<SystemProcessRunner>(); }};

// The application's own pymobiledevice3, in its data folder.
inline const Provider<Pmd3Locator> pmd3LocatorProvider{
    QStringLiteral("pmd3LocatorProvider"),
    [](ProviderContainer& c) { return std::make_unique<Pmd3Locator>(c.read(supportFolderProvider)); }};

inline const Provider<ToolchainProbe> toolchainProbeProvider{
    QStringLiteral("toolchainProbeProvider"), [](ProviderContainer& c) {
        return std::make_unique<ToolchainProbe>(c.read(processRunnerProvider), ToolchainProbeSettings{},
                                                c.read(pmd3LocatorProvider));
    }};

inline const Provider<Toolchain> toolchainProvider{QStringLiteral("toolchainProvider"), [](ProviderContainer& c) {
                                                       return std::make_unique<Toolchain>(
                                                           c.read(toolchainProbeProvider), c.read(schedulerProvider));
                                                   }};

}  // namespace vepra
