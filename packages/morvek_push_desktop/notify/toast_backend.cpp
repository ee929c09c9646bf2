/*
 * Implements the notification service twice and picks one at compile time: D-Bus desktop
 * notifications, or Windows toasts through the platform layer. Both take the activation handler in
 * initialise, which has to come before show, and both report a click as a ToastActivation carrying
 * the payload given to show. The D-Bus side works asynchronously: it first asks what the server
 * can do, holds notifications until the answer, and learns each notification's number from the
 * reply. The Windows side calls straight through and moves clicks to its own thread by a queued
 * call.
 */
#include "morvek_push_desktop/notify/toast_backend.h"

#include <QObject>
#include <QVariantMap>

#ifdef Q_OS_WIN
#include "desktop_platform/win/toasts.h"

#include <QTextStream>

#include <stdexcept>
#else
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#endif

#include <map>
#include <utility>
#include <vector>

namespace morvek_push {
namespace {

#ifndef Q_OS_WIN
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// Desktop notifications with actions over the session bus. The server numbers the notifications;
// the payloads are kept by that number until the server closes them. Action and close signals
// count only from the service's current owner and only for numbers it gave us.
class DbusToasts final : public QObject, public QDBusContext, public ToastBackend {
    Q_OBJECT
public:
    std::optional<bool> initialise(const QString& appName, const QString&, const QString&,
                                   std::function<void(const ToastActivation&)> onActivation) override {
        appName_ = appName;
        onActivation_ = std::move(onActivation);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return false;
        // Keeps owner_ current when the notification server restarts; it becomes empty when the
        // service has no owner.
        watcher_ = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& owner) { owner_ = owner; });
        owner_ = bus.interface()->serviceOwner(service).value();
        bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
        bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
        askCapabilities(bus);
        return true;
    }

    // The caller's id is not used, because the server assigns the number.
    void show(quint32, const QString& title, const QString& body, const QList<ToastButton>& buttons,
              const QString& payload) override {
        if (!markup_) {
            // Held until the server said whether it reads markup.
            pending_.push_back([this, title, body, buttons, payload] { show(0, title, body, buttons, payload); });
            return;
        }
        // "default" is the key of a click on the notification itself. The prefix keeps the two
        // apart: an action with the id "default" is sent as "button:default".
        QStringList actions{QStringLiteral("default"), QString()};
        for (const auto& b : buttons) actions << QStringLiteral("button:") + b.argument << b.text;
        // A server that reads markup would take "<" and "&" in a message as tags and entities.
        const QString shownBody = *markup_ ? body.toHtmlEscaped() : body;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
        // The 0 asks for a new notification instead of replacing one, and -1 leaves the display
        // time to the server.
        call << appName_ << uint(0) << QString() << title << shownBody << actions << QVariantMap() << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, payload] {
            QDBusPendingReply<uint> reply = *watcher;
            // The number is known only from the reply, so the payload is stored here; a failed
            // call stores nothing.
            if (!reply.isError()) payloads_[reply.value()] = payload;
            watcher->deleteLater();
        });
    }

    std::optional<ToastActivation> launchDetails() override { return std::nullopt; }

public slots:
    void actionInvoked(uint id, const QString& key) {
        if (!fromOwner()) return;
        auto it = payloads_.find(id);
        // An unknown number belongs to another program's notification or to one that was already
        // closed.
        if (it == payloads_.end() || !onActivation_) return;
        ToastActivation activation{it->second, QString(), false};
        if (key.startsWith(QLatin1String("button:"))) {
            activation.button = true;
            // Cuts the seven characters of the prefix: "button:reply" gives "reply". Other keys
            // leave button false and the argument empty.
            activation.argument = key.mid(7);
        }
        try {
            onActivation_(activation);
        } catch (...) {
        }
    }
    void closed(uint id, uint) {
        if (fromOwner()) payloads_.erase(id);
    }

private:
    // message() has meaning only while a D-Bus call is being delivered, so that is tested first.
    // The sender is compared by its unique bus name, and an empty owner_ matches nobody.
    bool fromOwner() const { return calledFromDBus() && !owner_.isEmpty() && message().service() == owner_; }

    void askCapabilities(QDBusConnection bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            QDBusPendingReply<QStringList> reply = *watcher;
            // A failed call counts as no markup, so the body goes out as plain text. Must be set
            // before the held calls run, or show would put them back in the queue.
            markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            watcher->deleteLater();
            // The list is emptied before the first call and then run in the order of arrival.
            for (auto& showNow : std::exchange(pending_, {})) showNow();
        });
    }

    QString appName_;
    std::function<void(const ToastActivation&)> onActivation_;
    // Keyed by the server's number; an entry lives from the Notify reply until the close signal.
    std::map<uint, QString> payloads_;
    QDBusServiceWatcher* watcher_ = nullptr;
    QString owner_;
    // Empty until the server has answered, which is what makes show hold its calls.
    std::optional<bool> markup_;
    std::vector<std::function<void()>> pending_;
};
#else
// Windows toasts through the platform layer. Clicks may arrive on a system thread; they are
// handed to this object's thread, and none arrives once the toasts are gone.
class WindowsToastBackend final : public ToastBackend {
public:
    std::optional<bool> initialise(const QString& appName, const QString& appUserModelId, const QString& guid,
                                   std::function<void(const ToastActivation&)> onActivation) override {
        // Stored before the platform is initialised, since a click may arrive as soon as that
        // happens.
        onActivation_ = std::move(onActivation);
        const desktop_platform::ToastOutcome outcome =
            toasts_.initialise(appName.toStdString(), appUserModelId.toStdString(), guid.toStdString(),
                               [this](const desktop_platform::ToastActivationArgument& a) {
                                   // Converted to an own copy here, because the queued call runs
                                   // after this callback has returned.
                                   const ToastActivation activation = activationOf(a);
                                   QMetaObject::invokeMethod(
                                       &context_,
                                       [this, activation] {
                                           if (onActivation_) onActivation_(activation);
                                       },
                                       Qt::QueuedConnection);
                               });
        if (!outcome.ok)
            QTextStream(stderr) << "MorvekPush: no toasts (" << QString::fromStdString(outcome.text()) << ")\n";
        return outcome.ok;
    }

    void show(quint32 id, const QString& title, const QString& body, const QList<ToastButton>& buttons,
              const QString& payload) override {
        std::vector<desktop_platform::ToastXmlButton> items;
        for (const auto& b : buttons) items.push_back({b.text.toStdString(), b.argument.toStdString()});
        const desktop_platform::ToastOutcome outcome =
            toasts_.show(id, title.toStdString(), body.toStdString(), items, payload.toStdString());
        // DesktopNotifications::show does not catch this, so it reaches that method's caller.
        if (!outcome.ok) throw std::runtime_error("Toast not shown: " + outcome.text());
    }

    std::optional<ToastActivation> launchDetails() override {
        // The platform hands the click over once the activator is registered, within moments.
        const desktop_platform::ToastLaunch launch = toasts_.launchDetails(5000);
        // Both are needed: a launch by toast can still come without the click's details.
        if (!launch.byToast || !launch.activation) return std::nullopt;
        return activationOf(*launch.activation);
    }

private:
    // Used for live clicks and for the launch click, so both reach the handler's side in the same
    // form.
    static ToastActivation activationOf(const desktop_platform::ToastActivationArgument& a) {
        return {QString::fromStdString(a.payload), QString::fromStdString(a.actionId), a.button};
    }

    std::function<void(const ToastActivation&)> onActivation_;
    QObject context_;
    // Declared last, so it is gone before the handler and its thread's object.
    desktop_platform::WindowsToasts toasts_;
};
#endif

}  // namespace

std::unique_ptr<ToastBackend> ToastBackend::system() {
#ifndef Q_OS_WIN
    return std::make_unique<DbusToasts>();
#else
    return std::make_unique<WindowsToastBackend>();
#endif
}

}  // namespace morvek_push

#ifndef Q_OS_WIN
#include "toast_backend.moc"
#endif
