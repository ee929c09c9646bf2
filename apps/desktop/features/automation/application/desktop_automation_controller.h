#pragma once

#include "features/automation/application/desktop_automation_commands.h"
#include "features/automation/domain/desktop_automation_state.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "route_core/loopback/control_server.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vepra {

// Runs the local control interface on 127.0.0.1 while the user wants it, restores that choice
// from `automation.json` at start-up and keeps the newest requests for the automation screen.
class DesktopAutomationController : public StateNotifier<DesktopAutomationState> {
    Q_OBJECT
public:
    // The port that the busy message always names.
    static constexpr int kControlPort = 8766;

    // Restores the stored choice right after the current event.
    explicit DesktopAutomationController(ProviderContainer& container, QObject* parent = nullptr);
    // Drops the running server without waiting for it to close; the file stays as it is.
    ~DesktopAutomationController() override;

    // Stores the choice, then starts or stops the server. A port that cannot be bound ends in
    // listening false with the busy message; the choice stays on.
    QCoro::Task<void> setEnabled(bool enabled);

    DesktopAutomationCommands& commands();

private:
    class Bind;

    QCoro::Task<void> restore();
    void persist(bool enabled);
    QCoro::Task<void> startServer();
    QCoro::Task<void> stopServer();
    QCoro::Task<void> bind(std::shared_ptr<Bind> flight);
    void log(route_core::RequestLogEntryPtr entry);

    ProviderContainer& container_;
    // Before the server, so the server (and its handler runs) go first.
    std::unique_ptr<DesktopAutomationCommands> commands_;
    std::unique_ptr<route_core::ControlServer> server_;
    std::shared_ptr<Bind> binding_;
};

// The control interface's port: 8766.
inline const Provider<int> desktopControlPortProvider{
    QStringLiteral("desktopControlPortProvider"),
    [](ProviderContainer&) { return std::make_unique<int>(DesktopAutomationController::kControlPort); }};

inline const Provider<DesktopAutomationController> desktopAutomationControllerProvider{
    QStringLiteral("desktopAutomationControllerProvider"),
    [](ProviderContainer& c) { return std::make_unique<DesktopAutomationController>(c); }};

}  // namespace vepra
