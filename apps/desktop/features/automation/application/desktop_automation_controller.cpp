/*
 * Turns the user's on/off choice into a running local server and publishes the outcome as notifier
 * state. setEnabled puts the choice into the state, then into the file, and only then awaits the
 * server work, because a bind under way reads that state when it completes. Overlapping starts
 * share one Bind, and server_ is filled only by a bind that succeeded while the choice was still
 * on. The coroutines can outlive the controller, so they hold a QPointer and check it after a wait
 * before touching members.
 */
#include "features/automation/application/desktop_automation_controller.h"

#include "failures/control_failures.h"
#include "features/automation/data/automation_settings_file.h"
#include "features/common/application/common_providers.h"
#include "features/common/application/detached_task.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace vepra {

namespace {
const QString kArea = QStringLiteral("automation");
}  // namespace

// The one bind under way; every start that overlaps it waits for the same outcome.
class DesktopAutomationController::Bind : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;

    void finish(std::exception_ptr e) {
        // Both fields are set before the signal: a resumed start reads error at once, and a start
        // that looks later sees done and does not wait for a signal that has passed.
        done = true;
        error = std::move(e);
        emit finished();
    }

signals:
    void finished();
};

DesktopAutomationController::DesktopAutomationController(CommandsFactory makeCommands,
                                                         foundation::PathGetter supportFolder, int port,
                                                         QObject* parent)
    : StateNotifier(DesktopAutomationState{}, parent),
      makeCommands_(std::move(makeCommands)),
      supportFolder_(std::move(supportFolder)),
      port_(port) {
    // Runs from the event loop, after the constructor has returned; with this as context, the call
    // is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { runDetached(restore(), kArea); });
}

DesktopAutomationController::~DesktopAutomationController() { server_.reset(); }

DesktopAutomationCommands& DesktopAutomationController::commands() {
    if (!commands_) commands_ = makeCommands_();
    return *commands_;
}

QString DesktopAutomationController::settingsPath() const { return automationSettingsPath(supportFolder_()); }

QCoro::Task<void> DesktopAutomationController::restore() {
    // A stored "off" needs no action, since the initial state is already off.
    if (readAutomationEnabled(settingsPath())) co_await setEnabled(true);
}

QCoro::Task<void> DesktopAutomationController::setEnabled(bool enabled) {
    setState(state().withEnabled(enabled).withError(std::nullopt));
    persist(enabled);
    if (enabled) {
        co_await startServer();
    } else {
        co_await stopServer();
    }
}

void DesktopAutomationController::persist(bool enabled) {
    // The choice still applies for this run when it cannot be stored.
    try {
        writeAutomationEnabled(settingsPath(), enabled);
    } catch (...) {
    }
}

QCoro::Task<void> DesktopAutomationController::startServer() {
    if (server_ && server_->isRunning()) {
        setState(state().withListening(true).withError(std::nullopt));
        co_return;
    }
    std::shared_ptr<Bind> flight = binding_;
    if (!flight) {
        flight = std::make_shared<Bind>();
        // Stored before bind is called, because the coroutine starts at once and may complete
        // inside that call.
        binding_ = flight;
        runDetached(bind(flight), kArea);
    }
    QPointer<DesktopAutomationController> self(this);
    if (!flight->done) co_await qCoro(flight.get(), &Bind::finished);
    // The first start to resume clears the slot; the comparison keeps a later one from dropping a
    // newer bind.
    if (self && binding_ == flight) binding_.reset();
    // A busy port does not get here, as bind turns it into state; other exceptions reach each
    // waiting start.
    if (flight->error) std::rethrow_exception(flight->error);
}

QCoro::Task<void> DesktopAutomationController::bind(std::shared_ptr<Bind> flight) {
    // Every path ends in finish, so the starts waiting on this bind always resume.
    QPointer<DesktopAutomationController> self(this);
    std::exception_ptr failure;
    try {
        const int port = port_;
        auto server = std::make_unique<foundation::ControlServer>(
            [this](const QString& method, const QString& path, const foundation::QueryParameters& query,
                   const foundation::JsonMap& body) { return commands().handle(method, path, query, body); },
            [self](foundation::RequestLogEntryPtr entry) {
                if (self) self->log(std::move(entry));
            },
            static_cast<quint16>(port));
        std::optional<QString> busy;
        try {
            co_await server->start();
        } catch (const foundation::SocketException& e) {
            foundation::reportCurrent(kArea);
            // Only recorded here: the state may be touched only after the self check, as the
            // controller can vanish during the wait.
            busy = failures::portBusy(kControlPort, e.message());
        }
        if (!self) {
            // Gone meanwhile: the server dies with this frame.
        } else if (busy) {
            setState(state().withListening(false).withError(busy));
        } else if (!state().enabled) {
            // Turned off while the bind was under way: the server must not stay up.
            co_await server->stop();
        } else {
            // On, off and on again during one bind ends here: the second start joined this bind
            // and the last choice is on.
            server_ = std::move(server);
            setState(state().withListening(true));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    flight->finish(failure);
}

QCoro::Task<void> DesktopAutomationController::stopServer() {
    // Taken out of the member first, so startServer no longer sees it as running, while this frame
    // keeps it alive until it has closed.
    std::unique_ptr<foundation::ControlServer> server = std::move(server_);
    QPointer<DesktopAutomationController> self(this);
    if (server) co_await server->stop();
    if (!self) co_return;
    setState(state().withListening(false));
}

void DesktopAutomationController::log(foundation::RequestLogEntryPtr entry) {
    setState(state().withEntry(std::move(entry)));
}

std::unique_ptr<DesktopAutomationController> makeDesktopAutomationController(ProviderContainer& c) {
    // The factory runs at the first use of the commands, so the container must outlive the
    // controller.
    return std::make_unique<DesktopAutomationController>([&c] { return makeDesktopAutomationCommands(c); },
                                                         c.read(supportFolderProvider),
                                                         c.read(desktopControlPortProvider));
}

}  // namespace vepra

#include "desktop_automation_controller.moc"
