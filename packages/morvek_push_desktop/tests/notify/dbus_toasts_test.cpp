#include "morvek_push_desktop/notify/toast_backend.h"
#include "testing/mosquitto_broker.h"
#include "testing/run_task.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace morvek_push;
using testing_support::waitUntil;

namespace {

// Stands in for the desktop's notification server on a private session bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        QString summary;
        QString body;
        QStringList actions;
    };
    std::vector<Call> calls;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.push_back({app, summary, body, actions});
        return uint(calls.size() + 40);
    }
};

}  // namespace

TEST(DbusToasts, ShowsWithActionsAndReportsActivations) {
    const QString daemon = testing_support::findTool(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    QByteArray address;
    ASSERT_TRUE(waitUntil([&] {
        address += bus.readAllStandardOutput();
        return address.contains('\n');
    }));
    address = address.trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QDBusConnection serverBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("server"));
    ASSERT_TRUE(serverBus.isConnected());
    FakeNotificationServer server;
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    {
        auto toasts = ToastBackend::system();
        std::vector<ToastActivation> activations;
        ASSERT_EQ(toasts->initialise(QStringLiteral("Vepra"), QStringLiteral("id"), QStringLiteral("g"),
                                     [&](const ToastActivation& a) { activations.push_back(a); }),
                  std::optional<bool>(true));
        EXPECT_FALSE(toasts->launchDetails());
        toasts->show(7, QStringLiteral("Title"), QStringLiteral("Body"), {{QStringLiteral("Go"), QStringLiteral("go")}},
                     QStringLiteral("{\"messageId\":\"m\"}"));
        ASSERT_TRUE(waitUntil([&] { return !server.calls.empty(); }));
        EXPECT_EQ(server.calls[0].app, QStringLiteral("Vepra"));
        EXPECT_EQ(server.calls[0].summary, QStringLiteral("Title"));
        EXPECT_EQ(server.calls[0].actions,
                  (QStringList{QStringLiteral("default"), QString(), QStringLiteral("button:go"), QStringLiteral("Go")}));

        const auto signal = [&](uint id, const QString& key) {
            QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("ActionInvoked"));
            m << id << key;
            serverBus.send(m);
        };
        // The reply with the server's number may still be on its way: send until it is known.
        ASSERT_TRUE(waitUntil([&] {
            signal(41, QStringLiteral("default"));
            return waitUntil([&] { return !activations.empty(); }, std::chrono::milliseconds(100));
        }));
        signal(41, QStringLiteral("button:go"));
        signal(99, QStringLiteral("default"));  // not ours
        ASSERT_TRUE(waitUntil([&] { return activations.size() >= 2; }));
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(activations.size(), 2u);
        EXPECT_FALSE(activations[0].button);
        EXPECT_EQ(activations[0].payload, QStringLiteral("{\"messageId\":\"m\"}"));
        EXPECT_TRUE(activations[1].button);
        EXPECT_EQ(activations[1].argument, QStringLiteral("go"));
    }
    bus.terminate();
    bus.waitForFinished(5000);
}

#include "dbus_toasts_test.moc"
