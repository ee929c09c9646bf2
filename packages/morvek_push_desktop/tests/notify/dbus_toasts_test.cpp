/*
 * Runs the system toast backend against a fake notification server on a private D-Bus session bus.
 * The suite starts one dbus-daemon and points the process at it; each test then registers the fake
 * under the standard service name on a connection of its own. Toasts travel from the backend to
 * the fake, which records them, and the tests send ActionInvoked signals back and watch the
 * activations that reach the callback. Because this traffic is asynchronous, the tests poll with
 * waitUntil and use marker signals to know when earlier ones have been handled.
 */
#include "morvek_push_desktop/notify/toast_backend.h"
#include "testing/mosquitto_broker.h"
#include "testing/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace morvek_push;
using testing_support::waitUntil;

namespace {

// Stands in for the desktop's notification server on a private session bus.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        QString summary;
        QString body;
        QStringList actions;
    };
    // Holds the calls in order of arrival. Its size also determines the next id from Notify, so
    // clearing it starts the ids at 41 again.
    std::vector<Call> calls;
    std::optional<QStringList> capabilities;  // none: the server has no such method

public slots:
    QStringList GetCapabilities() {
        if (!capabilities) {
            // Once an error reply is sent, QtDBus ignores the slot's return value, so the empty
            // list below never reaches the caller.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no"));
            return {};
        }
        return *capabilities;
    }
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.push_back({app, summary, body, actions});
        // The call is already stored, so the first toast gets 1 + 40 = 41, the number that the
        // tests put in their signals.
        return uint(calls.size() + 40);
    }
};

}  // namespace

// One private session bus for the program: the process keeps the first session bus it connects to.
class DbusToastsTest : public ::testing::Test {
protected:
    // Without the tool, bus stays null and SetUp skips each test instead of failing it.
    static void SetUpTestSuite() {
        const QString daemon = testing_support::findTool(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        bus = new QProcess;
        bus->start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus->waitForStarted(10000)) return;
        // The daemon prints its address as one line, which may arrive in pieces, so output is
        // collected until the newline shows that the address is complete.
        waitUntil([&] {
            address += bus->readAllStandardOutput();
            return address.contains('\n');
        });
        address = address.trimmed();
        // This has to happen before anything in the process opens the session bus, or that code
        // would reach the user's real desktop instead of the private daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    static void TearDownTestSuite() {
        if (!bus) return;
        bus->terminate();
        // Waiting lets the daemon exit first; destroying a QProcess that is still running makes Qt
        // kill the process.
        bus->waitForFinished(5000);
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (!bus || address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        // The fake gets a connection separate from the process's shared session bus, so its
        // messages have their own sender on the bus.
        serverBus = QDBusConnection::connectToBus(QString::fromUtf8(address), serverName());
        ASSERT_TRUE(serverBus.isConnected());
        // The object is exported before the service name is claimed, so a caller that finds the
        // name also finds the object behind it.
        ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override {
        // Unregistering is explicit because serverBus still refers to the connection, and
        // disconnectFromBus closes it only when the last reference is gone. The next test can then
        // claim the same service name.
        serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        serverBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(serverName());
    }
    // A name per test keeps connectToBus from handing back an existing connection, which it does
    // when a name is already in use.
    static QString serverName() {
        return QStringLiteral("server-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The arguments must stay a uint and a QString, since they give the signal its D-Bus signature
    // "us". The sender is not set here: it follows from the connection that sends the message.
    static QDBusMessage actionSignal(uint id, const QString& key) {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
        m << id << key;
        return m;
    }

    static inline QProcess* bus = nullptr;
    static inline QByteArray address;
    FakeNotificationServer server;
    QDBusConnection serverBus{QString()};
};

TEST_F(DbusToastsTest, ShowsWithActionsAndReportsActivations) {
    {
        auto toasts = ToastBackend::system();
        std::vector<ToastActivation> activations;
        ASSERT_EQ(toasts->initialise(QStringLiteral("Vepra"), QStringLiteral("id"), QStringLiteral("g"),
                                     [&](const ToastActivation& a) { activations.push_back(a); }),
                  std::optional<bool>(true));
        EXPECT_FALSE(toasts->launchDetails());
        // The caller's id 7 differs from the server's 41. The signals below carry 41, so getting
        // this payload back shows that the backend links the server's number to the toast.
        toasts->show(7, QStringLiteral("Title"), QStringLiteral("Body"), {{QStringLiteral("Go"), QStringLiteral("go")}},
                     QStringLiteral("{\"messageId\":\"m\"}"));
        ASSERT_TRUE(waitUntil([&] { return !server.calls.empty(); }));
        EXPECT_EQ(server.calls[0].app, QStringLiteral("Vepra"));
        EXPECT_EQ(server.calls[0].summary, QStringLiteral("Title"));
        // Actions travel as a flat list of key and label pairs: first "default" with an empty
        // label, then each button as "button:" plus its argument, followed by its title.
        EXPECT_EQ(server.calls[0].actions, (QStringList{QStringLiteral("default"), QString(),
                                                        QStringLiteral("button:go"), QStringLiteral("Go")}));

        const auto signal = [&](uint id, const QString& key) { serverBus.send(actionSignal(id, key)); };
        // The reply with the server's number may still be on its way: send until it is known.
        ASSERT_TRUE(waitUntil([&] {
            signal(41, QStringLiteral("default"));
            return waitUntil([&] { return !activations.empty(); }, std::chrono::milliseconds(100));
        }));
        // The key "default" is reported as a plain activation, while a "button:" key sets the flag
        // and leaves the rest of the key as the argument.
        EXPECT_FALSE(activations[0].button);
        EXPECT_EQ(activations[0].payload, QStringLiteral("{\"messageId\":\"m\"}"));
        // Signals are handled in the order sent: once a closing one is seen, all before it were
        // handled, the repeats of the loop above too.
        const auto settled = [&] {
            // This key was never offered as an action but is still reported, with the argument
            // "settled", so it cannot be confused with a default activation or with "go".
            signal(41, QStringLiteral("button:settled"));
            return waitUntil(
                [&] { return !activations.empty() && activations.back().argument == QStringLiteral("settled"); });
        };
        ASSERT_TRUE(settled());
        // Clearing before the repeats have settled would let late ones slip into the count below.
        activations.clear();
        signal(41, QStringLiteral("button:go"));
        signal(99, QStringLiteral("default"));  // not ours
        ASSERT_TRUE(settled());
        // Had the signal for the unknown number 99 been accepted, there would be three entries.
        ASSERT_EQ(activations.size(), 2u);  // the button, then the closing signal
        EXPECT_TRUE(activations[0].button);
        EXPECT_EQ(activations[0].argument, QStringLiteral("go"));
        EXPECT_EQ(activations[0].payload, QStringLiteral("{\"messageId\":\"m\"}"));
    }
}

TEST_F(DbusToastsTest, BodiesAreEscapedOnlyForServersThatReadMarkup) {
    const QString body = QStringLiteral("Route <b>\"Home\"</b> & more");
    struct Case {
        std::optional<QStringList> capabilities;
        QString sent;
    };
    // With "body-markup" among the capabilities, the characters <, >, " and & must arrive as
    // entities. Without it, or when the capability call fails, the body must arrive unchanged, or
    // users would see the entities as text.
    const Case cases[] = {
        {QStringList{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Route &lt;b&gt;&quot;Home&quot;&lt;/b&gt; &amp; more")},
        {QStringList{QStringLiteral("actions"), QStringLiteral("body")}, body},
        {std::nullopt, body},
    };
    for (const Case& c : cases) {
        server.calls.clear();
        server.capabilities = c.capabilities;
        // A new backend for each case keeps anything learned about the previous capabilities from
        // carrying over.
        auto toasts = ToastBackend::system();
        ASSERT_EQ(toasts->initialise(QStringLiteral("Vepra"), QString(), QString(), [](const ToastActivation&) {}),
                  std::optional<bool>(true));
        toasts->show(1, QStringLiteral("A <title>"), body, {}, QStringLiteral("{}"));
        ASSERT_TRUE(waitUntil([&] { return !server.calls.empty(); }));
        EXPECT_EQ(server.calls[0].body, c.sent);
        EXPECT_EQ(server.calls[0].summary, QStringLiteral("A <title>"));  // the summary is never markup
    }
}

TEST_F(DbusToastsTest, SignalsCountOnlyFromTheNotificationServiceItself) {
    auto toasts = ToastBackend::system();
    std::vector<ToastActivation> activations;
    ASSERT_EQ(toasts->initialise(QStringLiteral("Vepra"), QString(), QString(),
                                 [&](const ToastActivation& a) { activations.push_back(a); }),
              std::optional<bool>(true));
    toasts->show(1, QStringLiteral("T"), QStringLiteral("B"), {{QStringLiteral("Go"), QStringLiteral("go")}},
                 QStringLiteral("{\"messageId\":\"m\"}"));
    ASSERT_TRUE(waitUntil([&] { return !server.calls.empty(); }));
    ASSERT_TRUE(waitUntil([&] {
        serverBus.send(actionSignal(41, QStringLiteral("default")));
        return waitUntil([&] { return !activations.empty(); }, std::chrono::milliseconds(100));
    }));
    // Signals are handled in the order sent: the repeats of the loop above are all in once a
    // closing one is seen.
    serverBus.send(actionSignal(41, QStringLiteral("button:settled")));
    // Calling back() is valid here because the loop above ended with at least one activation, and
    // nothing is removed before the marker arrives.
    ASSERT_TRUE(waitUntil([&] { return activations.back().argument == QStringLiteral("settled"); }));
    activations.clear();

    // Another program on the bus imitates the service's signals for our number.
    QDBusConnection intruder = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("intruder"));
    ASSERT_TRUE(intruder.isConnected());
    // The imitation uses a button key and the real signal below uses "default", so the flag of the
    // single activation tells which of them was accepted.
    intruder.send(actionSignal(41, QStringLiteral("button:go")));
    // A round trip through the bus: the imitation has been routed before the service's own signal.
    ASSERT_TRUE(intruder.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value());
    serverBus.send(actionSignal(41, QStringLiteral("default")));
    ASSERT_TRUE(waitUntil([&] { return !activations.empty(); }));
    // The imitation was routed first, so had it been accepted, it would stand ahead of the real
    // activation.
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_FALSE(activations[0].button);
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

#include "dbus_toasts_test.moc"
