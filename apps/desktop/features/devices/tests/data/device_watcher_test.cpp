/*
 * Runs the device watcher against small servers inside the test process that play adb and usbmuxd,
 * and checks when it signals a change, when it reconnects and when it falls back to polling.
 * Sockets are real and need the Qt event loop, so the tests wait for them with waitUntil. Timers
 * hang on a ManualScheduler and move only when a test advances it, which lets a wait of seconds be
 * checked to the millisecond. Most tests build settings, ask the watcher for a watch through
 * changes(), attach a spy to it and then play the server's side.
 */
#include "features/devices/data/device_watcher.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/run_task.h"

#include <QFile>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::ManualScheduler;
using testing_support::waitUntil;

// An adb server that accepts track-devices connections and remembers what each sent.
struct FakeAdbServer {
    FakeAdbServer() {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // callers read the port back from the server.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                clients << s;
                received << QByteArray();
                const int index = int(received.size()) - 1;
                // A request may arrive in several pieces, so each read is appended. The lambda
                // keeps the index and not a reference to the entry, because the list may move its
                // entries when a later connection is added.
                QObject::connect(s, &QTcpSocket::readyRead, [this, s, index] { received[index] += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, [this] { ++disconnects; });
            }
        });
    }
    // What adb sends: OKAY, then each change as a hex length and the device lines.
    void sendFrame(const QByteArray& devices) {
        // Goes to the newest connection, so a client must have connected before this is called.
        QTcpSocket* s = clients.last();
        // The length is four hex digits padded with zeros: the 15 bytes of "R58N123\tdevice\n" go
        // out as 000f followed by the line itself.
        s->write(QByteArray::number(devices.size(), 16).rightJustified(4, '0') + devices);
        s->flush();
    }
    QTcpServer server;
    QList<QPointer<QTcpSocket>> clients;
    QList<QByteArray> received;
    // Counts closes over all connections, so a test compares it with an earlier value.
    int disconnects = 0;
};

// The fixed findAdb answer makes these tests independent of whether the machine has adb installed.
DeviceWatcherSettings adbOnly(quint16 port) {
    DeviceWatcherSettings s;
    s.adbPort = port;
    s.usbmuxPath = "/nonexistent/usbmuxd";
    s.findAdb = [] { return std::optional<QString>("/usr/bin/adb"); };
    return s;
}

QByteArray golden() {
    QFile f(QStringLiteral(VEPRA_SOURCE_DIR) + "/apps/desktop/features/devices/tests/data/usbmux_listen_packet.golden");
    // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. If the
    // file does not open, the result is empty and the comparisons with it fail as well.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(DeviceWatcher, RequestBytes) {
    // The prefix is the length of the rest in hex: host:track-devices has 18 characters, which is
    // 0012.
    EXPECT_EQ(adbTrackDevicesRequest(), QByteArray("0012host:track-devices"));
    const QByteArray packet = usbmuxListenPacket();
    EXPECT_EQ(packet, golden());
    // 387 bytes are a 16-byte header and a 371-byte property list; the tests below wait for this
    // total before they compare.
    EXPECT_EQ(packet.size(), 387);
    EXPECT_EQ(packet.mid(16).size(), 371);
}

TEST(DeviceWatcher, AdbPortFromTheEnvironment) {
    struct Case {
        std::optional<QString> value;
        // Whatever is not a usable port falls back to 5037: no value, an empty one, text, a
        // negative number, and 70000, which is above the 16-bit limit of 65535.
        quint16 port;
    } cases[] = {{std::nullopt, 5037}, {"5038", 5038}, {"abc", 5037}, {"", 5037}, {"70000", 5037}, {"-1", 5037}};
    for (const Case& c : cases) EXPECT_EQ(adbServerPortFrom(c.value), c.port) << c.value.value_or("none").toStdString();
    testing_support::ScopedEnv env("ANDROID_ADB_SERVER_PORT", "5099");
    const DeviceWatcherSettings s = DeviceWatcherSettings::fromEnvironment();
    EXPECT_EQ(s.adbPort, 5099);
    EXPECT_EQ(s.usbmuxPath, "/var/run/usbmuxd");
    EXPECT_EQ(s.reconnectWait, 5s);
    EXPECT_EQ(s.fallbackPeriod, 10s);
}

TEST(DeviceWatcher, AdbWatchSendsTheRequestSignalsEachChunkAndReconnectsAfterAClose) {
    FakeAdbServer adb;
    testing_support::ScopedEnv env("ANDROID_ADB_SERVER_PORT", QByteArray::number(adb.server.serverPort()));
    DeviceWatcherSettings settings = DeviceWatcherSettings::fromEnvironment();
    // No usbmux watch: a missing usbmuxd would bring the timer in for iPhones.
    settings.usbmuxPath.clear();
    // A port alone is enough to start a usbmux watch, so clearing the path would not do.
    settings.usbmuxPort.reset();
    settings.findAdb = [] { return std::optional<QString>("/usr/bin/adb"); };
    ManualScheduler scheduler;
    DeviceWatcher watcher(scheduler, settings);
    auto watch = watcher.changes();
    EXPECT_TRUE(watch->watchingAdb());
    EXPECT_FALSE(watch->polling());
    QSignalSpy changed(watch.get(), &DeviceWatch::changed);

    // 22 bytes are the 4 length digits and the 18 characters of the request.
    ASSERT_TRUE(waitUntil([&] { return !adb.received.isEmpty() && adb.received[0].size() >= 22; }));
    EXPECT_EQ(adb.received[0], "0012host:track-devices");
    adb.clients[0]->write("OKAY");
    adb.clients[0]->flush();
    // Waiting here keeps OKAY and the following frame from arriving as one chunk, which would blur
    // the count of signals.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    adb.sendFrame("R58N123\tdevice\n");
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));

    adb.clients[0]->disconnectFromHost();
    // The watcher has to notice the close before the clock moves; otherwise its wait would start
    // late and the 5000 ms below would not reach the retry.
    QCoreApplication::processEvents();
    scheduler.advance(4999ms);
    // One millisecond short of the 5 s wait. The extra rounds give a connection made too early the
    // chance to show up before the count is checked.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(adb.clients.size(), 1);
    scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return adb.received.size() == 2 && adb.received[1] == "0012host:track-devices"; }));

    // Stopping closes the connection and schedules nothing more.
    const int before = adb.disconnects;
    watch.reset();
    EXPECT_TRUE(waitUntil([&] { return adb.disconnects > before; }));
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST(DeviceWatcher, AFailedAdbConnectionIsRetriedEveryWait) {
    quint16 port;
    {
        // Takes a free port and gives it up at the end of the block, so that connecting to it is
        // refused until something listens there again.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    ManualScheduler scheduler;
    DeviceWatcher watcher(scheduler, adbOnly(port));
    auto watch = watcher.changes();
    ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == 1; }));  // refused: waiting to retry
    QTcpServer late;
    ASSERT_TRUE(late.listen(QHostAddress::LocalHost, port));
    scheduler.advance(5s);
    EXPECT_TRUE(waitUntil([&] { return late.hasPendingConnections(); }));
}

TEST(DeviceWatcher, UsbmuxWatchSendsListenAndSignalsAttachAndDetach) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/usbmuxd";
    QLocalServer usbmuxd;
    // Has to be set before listen, which creates the socket file with these permissions.
    usbmuxd.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(usbmuxd.listen(path));
    QLocalSocket* client = nullptr;
    QByteArray received;
    QObject::connect(&usbmuxd, &QLocalServer::newConnection, [&] {
        client = usbmuxd.nextPendingConnection();
        QObject::connect(client, &QLocalSocket::readyRead, [&] { received += client->readAll(); });
    });
    EXPECT_TRUE(isUnixSocket(path));
    EXPECT_FALSE(isUnixSocket(dir.path()));

    DeviceWatcherSettings settings;
    settings.usbmuxPath = path;
    settings.findAdb = [] { return std::nullopt; };
    ManualScheduler scheduler;
    DeviceWatcher watcher(scheduler, settings);
    auto watch = watcher.changes();
    EXPECT_TRUE(watch->watchingUsbmux());
    EXPECT_FALSE(watch->watchingAdb());
    EXPECT_FALSE(watch->polling());
    QSignalSpy changed(watch.get(), &DeviceWatch::changed);
    // Once the request is in, client is certainly set, so the loop below can write to it.
    ASSERT_TRUE(waitUntil([&] { return received.size() >= 387; }));
    EXPECT_EQ(received, golden());

    for (const char* type : {"Attached", "Detached"}) {
        // The 16 header bytes are filler; the signal is expected all the same.
        client->write(QByteArray(16, '\1') + "<plist><dict><key>MessageType</key><string>" + type +
                      "</string></dict></plist>");
        client->flush();
        const int before = int(changed.count());
        ASSERT_TRUE(waitUntil([&] { return changed.count() > before; })) << type;
    }
}

// usbmuxd comes and goes with the Apple devices plugged in; until its socket answers, and after it
// went away, the timer stands in for it, even where adb is watched.
TEST(DeviceWatcher, UsbmuxdIsTriedAgainUntilItAnswersAndTheTimerStandsInMeanwhile) {
    struct Case {
        const char* what;
        bool tcp;
    } cases[] = {{"usbmuxd's socket", false}, {"Apple's service on the loopback address", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        quint16 port;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        DeviceWatcherSettings settings = adbOnly(port);  // adb refuses: it is not what this is about
        settings.usbmuxPath = dir.path() + "/usbmuxd";
        if (c.tcp) {
            settings.usbmuxPath.clear();
            // Serves only to obtain a port: it closes at the end of this block, so nothing answers
            // there until remote listens on it.
            QTcpServer other;
            other.listen(QHostAddress::LocalHost, 0);
            settings.usbmuxPort = other.serverPort();
        }
        ManualScheduler scheduler;
        DeviceWatcher watcher(scheduler, settings);
        auto watch = watcher.changes();
        QSignalSpy changed(watch.get(), &DeviceWatch::changed);
        EXPECT_TRUE(watch->watchingUsbmux());
        ASSERT_TRUE(waitUntil([&] { return watch->polling(); }));
        EXPECT_FALSE(watch->usbmuxConnected());
        // These 10 s also cover retries that fail. They must not signal, so the count is one tick
        // of the timer and no more.
        scheduler.advance(settings.fallbackPeriod);
        EXPECT_EQ(changed.count(), 1) << "the timer stands in while nothing answers";

        // It appears: the next try connects and sends Listen; the timer stops.
        QLocalServer local;
        QTcpServer remote;
        QByteArray received;
        QIODevice* client = nullptr;
        auto take = [&](QIODevice* socket) {
            client = socket;
            // The socket pointer is captured by value because it is a parameter and gone once take
            // returns; received outlives the call and is captured by reference.
            QObject::connect(socket, &QIODevice::readyRead, [&received, socket] { received += socket->readAll(); });
        };
        if (c.tcp) {
            ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, *settings.usbmuxPort));
            QObject::connect(&remote, &QTcpServer::newConnection, [&] { take(remote.nextPendingConnection()); });
        } else {
            ASSERT_TRUE(local.listen(settings.usbmuxPath));
            QObject::connect(&local, &QLocalServer::newConnection, [&] { take(local.nextPendingConnection()); });
        }
        // Failed tries report themselves later; time moves on until one falls due after the listen.
        ASSERT_TRUE(waitUntil([&] {
            scheduler.advance(settings.reconnectWait);
            return received.size() >= 387;
        }));
        EXPECT_EQ(received, golden());
        ASSERT_TRUE(waitUntil([&] { return watch->usbmuxConnected(); }));
        EXPECT_FALSE(watch->polling());
        // The timer may have ticked while the loop above advanced the clock, so later counts are
        // relative to this one.
        const int before = changed.count();
        client->write(QByteArray(16, '\1') +
                      "<plist><dict><key>MessageType</key><string>Attached</string></dict></plist>");
        ASSERT_TRUE(waitUntil([&] { return changed.count() == before + 1; }));
        // Three periods, so a timer still running would add three signals.
        scheduler.advance(settings.fallbackPeriod * 3);
        EXPECT_EQ(changed.count(), before + 1) << "no timer while connected";

        // The last phone is unplugged and usbmuxd ends: the timer is back.
        if (auto* tcp = qobject_cast<QAbstractSocket*>(client)) tcp->disconnectFromHost();
        if (auto* localSocket = qobject_cast<QLocalSocket*>(client)) localSocket->disconnectFromServer();
        ASSERT_TRUE(waitUntil([&] { return watch->polling(); }));
        EXPECT_FALSE(watch->usbmuxConnected());
        watch.reset();
        EXPECT_EQ(scheduler.pending(), 0);
    }
}

TEST(DeviceWatcher, WithNothingToWatchATimerStandsIn) {
    DeviceWatcherSettings settings;
    settings.usbmuxPath = "/nonexistent/usbmuxd";
    settings.findAdb = [] { return std::nullopt; };
    ManualScheduler scheduler;
    DeviceWatcher watcher(scheduler, settings);
    auto watch = watcher.changes();
    EXPECT_TRUE(watch->polling());
    QSignalSpy changed(watch.get(), &DeviceWatch::changed);
    // The period is 10 s: nothing at 9999 ms, the first tick one millisecond later. The 20 s below
    // bring the ticks at 20 s and 30 s, three in all.
    scheduler.advance(9999ms);
    EXPECT_EQ(changed.count(), 0);
    scheduler.advance(1ms);
    EXPECT_EQ(changed.count(), 1);
    scheduler.advance(20s);
    EXPECT_EQ(changed.count(), 3);
    watch.reset();
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST(DeviceWatcher, FindsAdbOnTheSearchPathByDefault) {
    testing_support::FakeTools fake({"adb"});
    DeviceWatcherSettings settings = DeviceWatcherSettings::fromEnvironment();
    settings.usbmuxPath = "/nonexistent/usbmuxd";
    ManualScheduler scheduler;
    DeviceWatcher watcher(scheduler, settings);
    EXPECT_TRUE(watcher.changes()->watchingAdb());
    // adb is looked for at each call of changes(), so the same watcher polls once the tool is
    // gone.
    fake.remove("adb");
    EXPECT_TRUE(watcher.changes()->polling());
}

}  // namespace
}  // namespace vepra
