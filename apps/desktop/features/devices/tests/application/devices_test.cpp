/*
 * Runs the device list against a clock that tests move by hand, first with a scripted scanner and
 * a quiet watcher, then with the real watcher and scanner on fake tools and local sockets. A
 * change from the watcher starts a wait of one second, the wait ends in a scan, and the scan's
 * result becomes the state that the tests read. Timers follow the manual clock, but coroutines,
 * sockets and processes finish on the Qt event loop. Tests therefore let events run between an
 * advance and a check that depends on them. The number of scans or tool calls is the main
 * evidence.
 */
#include "features/devices/application/devices_providers.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/no_process_runner.h"
#include "testing/run_task.h"

#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::ManualScheduler;
using testing_support::NoRunner;
using testing_support::runTask;
using testing_support::waitUntil;

// A loopback port nothing listens on, so no adb server on the machine answers the adb watch.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The probe closes when it goes out of scope, so the
    // returned number has no listener left.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The id fills the first two fields and the version is 17.0 on both platforms. Only id, platform
// and state tell these phones apart, apart from the connection that follows from the platform.
Device phone(QString id, DevicePlatform p, DeviceState s) {
    return Device{id, id, p, "17.0", p == DevicePlatform::ios ? "USB" : "adb", s};
}

// Each scan waits on the manual scheduler, then answers the next queued list (or fails).
class ScriptedScanner : public DeviceScanner {
public:
    ScriptedScanner(ProcessRunner& r, ManualScheduler& s) : DeviceScanner(r), scheduler(s) {}
    // The answer is read after the delay, not at the call, so a test can still change `next`,
    // `nextGaps` or `fail` while a scan is under way.
    QCoro::Task<QList<Device>> scan() override {
        ++scans;
        running = true;
        co_await delay(scheduler, took);
        running = false;
        // Counted before the throw, so finishScan can wait for a failing scan just as for a good
        // one.
        ++completed;
        if (fail) throw foundation::StateError("scan broke");
        // Returns a copy and leaves `next` as it is: later scans give the same list until a test
        // sets another.
        co_return QList<Device>(next);
    }
    ScanGaps gaps() const override { return nextGaps; }
    ScanGaps nextGaps;
    ManualScheduler& scheduler;
    std::chrono::milliseconds took{100};
    QList<Device> next;
    bool fail = false;
    bool running = false;
    int scans = 0;
    int completed = 0;
};

// Hands out quiet subscriptions and keeps a pointer to the last one, so a test can emit on it.
class ManualWatcher : public DeviceWatcher {
public:
    explicit ManualWatcher(ManualScheduler& s) : DeviceWatcher(s, quiet()) {}
    // The caller owns the subscription. `last` is a QPointer, so it turns null when that owner
    // destroys the watch, and a further call makes it point to the newer one.
    std::unique_ptr<DeviceWatch> changes() override {
        auto w = DeviceWatcher::changes();
        last = w.get();
        return w;
    }
    // Static because the constructor needs it before the object exists; tests also take it as a
    // base and switch on a single source. The fallback of 1000 hours lies far beyond the longest
    // advance here, ten minutes, so it cannot add a scan to the counts.
    static DeviceWatcherSettings quiet() {
        DeviceWatcherSettings s;
        s.usbmuxPath = "/nonexistent/usbmuxd";
        s.findAdb = [] { return std::nullopt; };
        s.fallbackPeriod = std::chrono::hours(1000);
        return s;
    }
    QPointer<DeviceWatch> last;
};

// The order of the members matters: scanner and watcher are built from the runner and the
// scheduler, which must be constructed before them and destroyed after them. A Devices local to a
// test goes before all four.
struct DevicesFixture : ::testing::Test {
    NoRunner runner;
    ManualScheduler scheduler;
    ScriptedScanner scanner{runner, scheduler};
    ManualWatcher watcher{scheduler};

    // Needs a scan that is already waiting on the scheduler. The target is taken before the
    // advance, because the scan may complete inside it. The rounds of events at the end let the
    // holder take in the result after the scanner has counted it. The clock moves by `took`, 100
    // ms by default, which tests with exact times have to reckon with.
    void finishScan() {
        const int target = scanner.completed + 1;
        scheduler.advance(scanner.took);
        ASSERT_TRUE(waitUntil([&] { return scanner.completed >= target; }));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(DevicesFixture, ScansAtStartAndKeepsTheListDuringARescan) {
    scanner.next = {phone("a", DevicePlatform::ios, DeviceState::ready)};
    Devices devices(scanner, watcher, scheduler);
    // The constructor starts the first scan itself, before any event is processed.
    EXPECT_TRUE(devices.state().isLoading());
    EXPECT_EQ(scanner.scans, 1);
    finishScan();
    ASSERT_TRUE(devices.state().hasValue());
    EXPECT_EQ(devices.state().valueOrNull()->size(), 1);

    scanner.next = {};
    // The task is kept and run to its end only after finishScan, since the scan cannot end until
    // the clock moves.
    auto refresh = devices.refresh();
    EXPECT_EQ(devices.state().valueOrNull()->size(), 1);
    finishScan();
    runTask(std::move(refresh));
    EXPECT_TRUE(devices.state().valueOrNull()->isEmpty());

    scanner.fail = true;
    auto failing = devices.refresh();
    finishScan();
    runTask(std::move(failing));
    // A failed scan replaces the list with an error instead of keeping the old value.
    EXPECT_EQ(devices.state().errorText(), "Bad state: scan broke");
}

TEST_F(DevicesFixture, ABurstOfChangesGivesOneScanOneSecondAfterTheLast) {
    Devices devices(scanner, watcher, scheduler);
    finishScan();
    ASSERT_TRUE(watcher.last);
    // Changes come at 0, 200, 400, 600 and 800 ms, and the loop leaves the clock at 1000 ms. Had
    // the wait not restarted with each change, the first would already have caused a scan here.
    // The last one is due at 1800 ms, hence 799 ms without a scan and then 1 ms more.
    for (int i = 0; i < 5; ++i) {
        emit watcher.last->changed();
        scheduler.advance(200ms);
    }
    EXPECT_EQ(scanner.scans, 1);
    scheduler.advance(799ms);
    EXPECT_EQ(scanner.scans, 1);
    scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return scanner.scans == 2; }));
    finishScan();
    // Long enough to show that the other four changes left no timer behind.
    scheduler.advance(10s);
    EXPECT_EQ(scanner.scans, 2);
}

TEST_F(DevicesFixture, RequestsDuringAScanFoldIntoOneMore) {
    Devices devices(scanner, watcher, scheduler);
    finishScan();
    auto first = devices.refresh();
    EXPECT_EQ(scanner.scans, 2);
    for (int i = 0; i < 3; ++i) runTask(devices.refresh());  // return at once
    EXPECT_EQ(scanner.scans, 2);
    finishScan();
    // The follow-up scan starts when the second ends, with no further request and no advance of
    // the clock.
    ASSERT_TRUE(waitUntil([&] { return scanner.scans == 3; }));
    finishScan();
    runTask(std::move(first));
    EXPECT_EQ(scanner.scans, 3);
    // And afterwards a request starts a scan of its own again.
    auto again = devices.refresh();
    EXPECT_EQ(scanner.scans, 4);
    finishScan();
    runTask(std::move(again));
}

// Without a change of the phones nothing else would scan again: a failed or overrun scan is
// tried again at 5 s, 10 s, 20 s ... at most a minute, until one goes through.
TEST_F(DevicesFixture, AFailedOrOverrunScanIsTriedAgainOnATimerUntilOneGoesThrough) {
    scanner.fail = true;
    // The first wait is 5 s and the longest 20 s, so doubling gives 5, 10, 20 and then 20 again
    // instead of 40.
    Devices devices(scanner, watcher, scheduler, 1s, DevicesRetry{5s, 20s});
    finishScan();
    EXPECT_TRUE(devices.state().hasError());
    EXPECT_EQ(devices.retryIn(), std::optional(std::chrono::milliseconds(5s)));
    const std::chrono::seconds waits[] = {5s, 10s, 20s, 20s};
    int scans = scanner.scans;
    for (const auto wait : waits) {
        EXPECT_EQ(devices.retryIn(), std::optional(std::chrono::milliseconds(wait)));
        // The wait counts from the end of the failed scan, so the 100 ms that finishScan adds are
        // not part of it. Stopping 1 ms short and then stepping over the edge pins the exact time.
        scheduler.advance(wait - 1ms);
        EXPECT_EQ(scanner.scans, scans) << "not before its time";
        scheduler.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return scanner.scans == scans + 1; }));
        ++scans;
        finishScan();
    }
    // Through, but it overran a limit: still tried again, the wait still at its longest.
    scanner.fail = false;
    // An overrun scan still delivers its list, so the state has a value while a retry stays
    // planned. `scans` is no longer raised from here on: the overrun scan is `scans + 1` and the
    // whole one `scans + 2`.
    scanner.nextGaps.overran = true;
    scheduler.advance(20s);
    ASSERT_TRUE(waitUntil([&] { return scanner.scans == scans + 1; }));
    finishScan();
    EXPECT_TRUE(devices.state().hasValue());
    EXPECT_TRUE(devices.gaps().overran);
    EXPECT_EQ(devices.retryIn(), std::optional(std::chrono::milliseconds(20s)));
    // Whole: no more tries, and the next failure starts again from the first wait.
    scanner.nextGaps = {};
    scheduler.advance(20s);
    ASSERT_TRUE(waitUntil([&] { return scanner.scans == scans + 2; }));
    finishScan();
    EXPECT_EQ(devices.retryIn(), std::nullopt);
    EXPECT_FALSE(devices.gaps().overran);
    scheduler.advance(10min);
    EXPECT_EQ(scanner.scans, scans + 2);
    scanner.fail = true;
    auto failing = devices.refresh();
    finishScan();
    runTask(std::move(failing));
    EXPECT_EQ(devices.retryIn(), std::optional(std::chrono::milliseconds(5s)));
}

// The gaps are part of what the page shows: a change of them alone is announced.
TEST_F(DevicesFixture, AChangeOfTheGapsAloneIsAChange) {
    Devices devices(scanner, watcher, scheduler);
    finishScan();
    // The spy is attached after the first scan and both scans return an empty list, so the single
    // announcement can only come from the gaps. It also shows that the start of a refresh is not
    // announced separately.
    QSignalSpy spy(&devices, &Notifier::changed);
    scanner.nextGaps.droppedIphones = {"Connection was terminated abruptly."};
    auto again = devices.refresh();
    finishScan();
    runTask(std::move(again));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(devices.gaps().droppedIphones, QStringList{"Connection was terminated abruptly."});
}

TEST_F(DevicesFixture, DroppingTheHolderStopsWatchingAndTheTimer) {
    auto devices = std::make_unique<Devices>(scanner, watcher, scheduler);
    finishScan();
    // Leaves a rescan waiting when the holder is destroyed. The 5 s below go well past its one
    // second, so a surviving timer would show up as a second scan.
    emit watcher.last->changed();
    devices.reset();
    EXPECT_FALSE(watcher.last);
    scheduler.advance(5s);
    EXPECT_EQ(scanner.scans, 1);
}

TEST(ActiveDevice, ChoosesTheSelectionThenAReadyIphoneThenAnyReadyPhone) {
    const Device trustIphone = phone("i-trust", DevicePlatform::ios, DeviceState::needsTrust);
    const Device readyIphone = phone("i-ready", DevicePlatform::ios, DeviceState::ready);
    const Device readyAndroid = phone("a-ready", DevicePlatform::android, DeviceState::ready);
    const Device missing = phone("a-app", DevicePlatform::android, DeviceState::appMissing);
    struct Case {
        const char* what;
        QList<Device> list;
        std::optional<QString> selected;
        std::optional<Device> active;
    } cases[] = {
        {"selected in any state", {readyIphone, trustIphone}, "i-trust", trustIphone},
        {"ready iPhone before an earlier ready Android", {readyAndroid, readyIphone}, std::nullopt, readyIphone},
        {"selection not listed", {missing, readyAndroid}, "gone", readyAndroid},
        {"nothing ready", {trustIphone, missing}, std::nullopt, std::nullopt},
        {"empty", {}, "x", std::nullopt},
    };
    // Selection beats readiness: "i-trust" wins over a ready iPhone listed before it. A selected
    // id that is not in the list is ignored, and a phone that is not ready is never chosen without
    // being selected.
    for (const Case& c : cases) EXPECT_EQ(chooseActiveDevice(c.list, c.selected), c.active) << c.what;
}

TEST_F(DevicesFixture, TheContainerWiresDevicesSelectionAndActiveDevice) {
    ProviderContainer container;
    // The overrides come before the first read, so that the holders are built on the fakes.
    container.overrideWithValue<Scheduler>(schedulerProvider, scheduler);
    container.overrideWithValue<DeviceScanner>(deviceScannerProvider, scanner);
    container.overrideWithValue<DeviceWatcher>(deviceWatcherProvider, watcher);
    scanner.next = {phone("a", DevicePlatform::android, DeviceState::ready),
                    phone("i", DevicePlatform::ios, DeviceState::needsTrust)};
    // Reading the active device is enough to start the first scan; until it ends there is no list
    // and so no active device.
    ActiveDevice& active = container.read(activeDeviceProvider);
    EXPECT_EQ(active.value(), std::nullopt);
    QSignalSpy spy(&active, &Notifier::changed);
    finishScan();
    EXPECT_EQ(active.value()->id, "a");
    container.read(selectedDeviceProvider).select("i");
    EXPECT_EQ(active.value()->id, "i");
    container.read(selectedDeviceProvider).select("i");  // same value: no announcement
    // One announcement for the arrival of the list, from none to "a", and one for the selection,
    // from "a" to "i".
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DevicesFixture, UsbmuxdAttachAndDetachEachCauseARescan) {
    QTemporaryDir dir;
    QLocalServer usbmuxd;
    ASSERT_TRUE(usbmuxd.listen(dir.path() + "/usbmuxd"));
    QLocalSocket* client = nullptr;
    QObject::connect(&usbmuxd, &QLocalServer::newConnection, [&] { client = usbmuxd.nextPendingConnection(); });
    DeviceWatcherSettings settings = ManualWatcher::quiet();
    settings.usbmuxPath = dir.path() + "/usbmuxd";
    DeviceWatcher real(scheduler, settings);
    Devices devices(scanner, real, scheduler);
    finishScan();
    ASSERT_TRUE(waitUntil([&] { return client != nullptr; }));
    int expected = 1;
    for (const char* type : {"Attached", "Detached"}) {
        // The sixteen bytes before the plist are filler; what differs between the two messages is
        // the MessageType text.
        client->write(QByteArray(16, '\1') + "<plist><dict><key>MessageType</key><string>" + type +
                      "</string></dict></plist>");
        client->flush();
        // The message travels over a real socket, so the clock must stand still until the rescan
        // is scheduled. An advance made earlier would not count towards its second.
        ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == 1; })) << type;
        scheduler.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return scanner.scans == expected + 1; })) << type;
        finishScan();
        ++expected;
    }
}

TEST_F(DevicesFixture, WithNothingToWatchTheFallbackTimerRescans) {
    DeviceWatcherSettings settings = ManualWatcher::quiet();
    settings.fallbackPeriod = 10s;
    DeviceWatcher real(scheduler, settings);
    Devices devices(scanner, real, scheduler);
    finishScan();
    // finishScan has already used 100 ms, so this brings the clock to exactly 10 s. The fallback
    // then acts like a change and waits the usual second, which puts the scan at 11 s.
    scheduler.advance(10s - scanner.took);
    scheduler.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return scanner.scans == 2; }));
    finishScan();
}

// On Linux usbmuxd runs only while an Apple device is plugged in: udev starts it and `usbmuxd -x`
// ends it at the last unplug (Debian's 39-usbmuxd.rules). An iPhone plugged in after the start
// is listed without anyone pressing Check again, with adb watched all the while.
TEST(DevicesWithFakeUsbmuxd, AnIphoneWhoseUsbmuxdAppearsAfterTheStartIsListedOnItsOwn) {
    testing_support::FakeTools fake({"pymobiledevice3"});
    // What the real tool answers while usbmuxd does not run (ConnectionFailedToUsbmuxdError).
    fake.respond(
        "pymobiledevice3", "usbmux-list", "",
        testing_support::FakeTools::pmd3ErrorRecord("Failed to connect to usbmuxd socket. Make sure it's running."), 1);
    QTemporaryDir dir;
    const QString path = dir.path() + "/usbmuxd";
    ManualScheduler scheduler;
    SystemProcessRunner runner;
    DeviceWatcherSettings settings;
    settings.usbmuxPath = path;
    settings.adbPort = closedPort();
    settings.findAdb = [] { return std::optional<QString>("/usr/bin/adb"); };
    DeviceWatcher watcher(scheduler, settings);
    DeviceScanner scanner(runner);
    Devices devices(scanner, watcher, scheduler);
    // The real scanner runs a process and does not wait on the manual clock, so no advance is
    // needed. An unreachable usbmuxd gives an empty list, not an error.
    ASSERT_TRUE(waitUntil([&] { return devices.state().hasValue(); }));
    EXPECT_TRUE(devices.state().valueOrNull()->isEmpty());
    // Counts only calls with exactly these arguments, so other uses of the tool do not disturb the
    // number.
    const auto listings = [&] { return fake.calls("pymobiledevice3").count(QStringList{"usbmux", "list"}); };
    EXPECT_EQ(listings(), 1);

    // The phone is plugged in: udev starts usbmuxd, which tells a listener of the phones it has.
    QLocalServer usbmuxd;
    ASSERT_TRUE(usbmuxd.listen(path));
    bool told = false;
    QObject::connect(&usbmuxd, &QLocalServer::newConnection, [&] {
        QLocalSocket* client = usbmuxd.nextPendingConnection();
        client->write(QByteArray(16, '\1') +
                      "<plist><dict><key>MessageType</key><string>Attached</string></dict></plist>");
        client->flush();
        told = true;
    });
    // Set before the clock moves, so that the rescan finds the phone and not the earlier failure.
    fake.setUsbmuxList(R"([{"UniqueDeviceID": "00008030-001A2B3C4D5E802E", "DeviceName": "Ana's iPhone",
                          "ProductVersion": "17.4", "ConnectionType": "USB"}])");
    // The socket is tried again after the reconnect wait; the change is scanned a second later.
    scheduler.advance(settings.reconnectWait);
    ASSERT_TRUE(waitUntil([&] { return told; })) << "the socket was not tried again";
    // A second listener, told after the first: once it has heard of the phone, so has the first,
    // and the clock need not race a loaded machine's sockets.
    auto later = watcher.changes();
    QSignalSpy heard(later.get(), &DeviceWatch::changed);
    ASSERT_TRUE(waitUntil([&] { return heard.count() >= 1; }));
    // Gives the holder time to hear the change and start its one-second wait before the clock goes
    // on.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    scheduler.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return listings() >= 2; }));
    EXPECT_LT(scheduler.now(), 10s) << "the phone waited for the fallback timer";
    // A call is counted before its answer has been taken in, so the list is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !devices.state().valueOrNull()->isEmpty(); }));
    EXPECT_EQ(devices.state().valueOrNull()->value(0).name, "Ana's iPhone");
}

// While usbmuxd cannot be reached, the fallback timer rescans even where adb is watched.
TEST(DevicesWithFakeUsbmuxd, WhileUsbmuxdIsAwayTheFallbackRescans) {
    testing_support::FakeTools fake({"pymobiledevice3"});
    ManualScheduler scheduler;
    SystemProcessRunner runner;
    DeviceWatcherSettings settings;
    settings.usbmuxPath = "/nonexistent/usbmuxd";
    settings.adbPort = closedPort();
    settings.findAdb = [] { return std::optional<QString>("/usr/bin/adb"); };
    DeviceWatcher watcher(scheduler, settings);
    DeviceScanner scanner(runner);
    Devices devices(scanner, watcher, scheduler);
    ASSERT_TRUE(waitUntil([&] { return devices.state().hasValue(); }));
    const auto listings = [&] { return fake.calls("pymobiledevice3").count(QStringList{"usbmux", "list"}); };
    EXPECT_EQ(listings(), 1);
    scheduler.advance(settings.fallbackPeriod);
    // The fallback's change has to reach the holder first; only then does the next second count as
    // its wait.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    scheduler.advance(1s);
    EXPECT_TRUE(waitUntil([&] { return listings() == 2; }));
}

// The real watcher on a fake adb server, the real scanner on the fake adb.
TEST(DevicesWithFakeAdb, ChangeFramesFromTheServerCauseOneRescanASecondLater) {
    testing_support::FakeTools fake({"adb"});
    fake.setAdbDevices({"R58N123 device model:Galaxy_A52"});
    fake.setAdbPackages("R58N123", {"app.vepra.companion"});
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> clients;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { clients << server.nextPendingConnection(); });
    // Must be set before fromEnvironment reads it below, so the watcher connects to this server
    // and not to an adb of the machine.
    testing_support::ScopedEnv port("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.serverPort()));

    ManualScheduler scheduler;
    SystemProcessRunner runner;
    DeviceWatcherSettings settings = DeviceWatcherSettings::fromEnvironment();
    // Only adb is watched here.
    settings.usbmuxPath.clear();
    settings.usbmuxPort.reset();
    DeviceWatcher watcher(scheduler, settings);
    DeviceScannerSettings scan = DeviceScanner::defaultSettings();
    // The same package the fake phone reports as installed, so the phone is listed as ready.
    scan.companionPackage = "app.vepra.companion";
    DeviceScanner scanner(runner, scan);
    Devices devices(scanner, watcher, scheduler);
    // The scan and the watcher's connection finish in either order, and `clients[0]` is used
    // below, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return devices.state().hasValue() && !clients.isEmpty(); }));
    EXPECT_EQ(devices.state().valueOrNull()->value(0).state, DeviceState::ready);
    const auto listings = [&] { return fake.calls("adb").count(QStringList{"devices", "-l"}); };
    EXPECT_EQ(listings(), 1);

    clients[0]->write("OKAY0012R58N123\tdevice\n");
    clients[0]->write("0013R58N123\toffline\n");
    clients[0]->flush();
    ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == 1; }));
    // Lets the rest of the written data arrive before the clock moves, since a change noticed
    // later would start the second again.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    scheduler.advance(999ms);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(listings(), 1);
    // The list is emptied only for the last millisecond: a scan made too early would still find
    // the phone. Two listings in all show that both writes led to one rescan.
    fake.setAdbDevices({});
    scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return devices.state().valueOrNull()->isEmpty(); }));
    EXPECT_EQ(listings(), 2);
}

}  // namespace
}  // namespace vepra
