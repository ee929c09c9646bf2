#pragma once

#include "features/automation/application/desktop_automation_commands.h"
#include "features/automation/domain/desktop_automation_state.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "foundation/loopback/control_server.h"
#include "foundation/storage/directory_blob_store.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace vepra {

// Runs the local control interface on 127.0.0.1 while the user wants it, restores that choice
// from `automation.json` at start-up and keeps the newest requests for the automation screen.
class DesktopAutomationController : public StateNotifier<DesktopAutomationState> {
    Q_OBJECT
public:
    // The port that the busy message always names.
    static constexpr int kControlPort = 8766;

    // Makes the command table on first use: it reaches every holder of the run.
    using CommandsFactory = std::function<std::unique_ptr<DesktopAutomationCommands>()>;

    // Keeps its choice in `automation.json` of the support folder and serves on `port`.
    // Restores the stored choice right after the current event.
    DesktopAutomationController(CommandsFactory makeCommands, foundation::PathGetter supportFolder, int port,
                                QObject* parent = nullptr);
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
    void log(foundation::RequestLogEntryPtr entry);

    QString settingsPath() const;

    CommandsFactory makeCommands_;
    foundation::PathGetter supportFolder_;
    int port_;
    // Before the server, so the server (and its handler runs) go first.
    std::unique_ptr<DesktopAutomationCommands> commands_;
    std::unique_ptr<foundation::ControlServer> server_;
    std::shared_ptr<Bind> binding_;
};

// The control interface's port: 8766.
inline const Provider<int> desktopControlPortProvider{
    QStringLiteral("desktopControlPortProvider"),
    [](ProviderContainer&) { return std::make_unique<int>(DesktopAutomationController::kControlPort); }};

std::unique_ptr<DesktopAutomationController> makeDesktopAutomationController(ProviderContainer& c);

inline const Provider<DesktopAutomationController> desktopAutomationControllerProvider{
    QStringLiteral("desktopAutomationControllerProvider"), makeDesktopAutomationController};

}  // namespace vepra
