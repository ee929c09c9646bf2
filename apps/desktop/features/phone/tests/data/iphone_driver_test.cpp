/*
 * Runs the iPhone driver against a fake pymobiledevice3 and checks the command line it builds for
 * an iOS version and how long the started process lives. Before iOS 17 the calls go to
 * `simulate-location` with `--udid`; 17.0 to 17.3 go to `dvt` with `--tunnel`, and from 17.4 on to
 * `dvt` with `--userspace`. `set` and `playGpx` hand back a running process that the caller kills
 * or waits for, while `clear` runs the tool to its end and keeps its failures to itself. The
 * fake's records appear a little after a process starts, so several checks poll for them.
 */
#include "features/phone/data/iphone_driver.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::FakeTools;
using testing_support::runTask;
using testing_support::waitUntil;

// Only the version varies between the tests, so it alone decides which form of the command the
// driver picks.
Device iphone(const QString& version) {
    return Device{"00008110-001A2B3C4D5E6F70", "iPhone", DevicePlatform::ios, version, "USB", DeviceState::ready};
}

// The file is closed when `f` leaves scope, so its content is on disk before the tool opens the
// path. It is deleted with `dir`, which must outlive the run that plays it.
QString gpxFile(const QTemporaryDir& dir) {
    const QString path = dir.path() + "/route.gpx";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Vepra\"><trk><trkseg>"
        "<trkpt lat=\"52.0000000\" lon=\"4.0000000\"><time>2025-01-01T00:00:00Z</time></trkpt>"
        "</trkseg></trk></gpx>\n");
    return path;
}

// The driver is built on the runner, so it stands after it and is destroyed first.
struct DriverFixture : ::testing::Test {
    FakeTools fake{QStringList{"pymobiledevice3"}};
    SystemProcessRunner runner;
    IphoneDriver driver{runner, testing_support::kHangLimit};
    QTemporaryDir dir;
};

TEST_F(DriverFixture, SetKeepsTheToolRunningUntilTheCallerKillsIt) {
    route_core::GeoPoint point;
    point.lat = -33.8688;
    point.lng = 151.2093;
    // iOS 17.0 to 17.3 go through the tunnel service, which has a tunnel to this phone.
    fake.serveTunnel({"00008110-001A2B3C4D5E6F70"});
    auto process = runTask(driver.set(iphone("17.2"), point));
    // Waits for the child the fake starts; a kill before that would show nothing about what
    // happens to the child.
    ASSERT_TRUE(waitUntil([&] { return fake.hangingChild("pymobiledevice3").has_value(); }));
    // The `--` ends the options. Without it the tool would read the negative latitude -33.8688 as
    // an option.
    EXPECT_EQ(fake.calls("pymobiledevice3"),
              (QList<QStringList>{{"developer", "dvt", "simulate-location", "set", "--tunnel",
                                   "00008110-001A2B3C4D5E6F70", "--", "-33.8688", "151.2093"}}));
    EXPECT_FALSE(process->hasExited());
    const qint64 child = *fake.hangingChild("pymobiledevice3");
    // Killing the process must also take down the child it started. The child's id is read
    // beforehand and its end is polled for, as it may lag behind the exit of the tool.
    process->kill();
    runTask(process->waitForExit());
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(child); }));
}

TEST_F(DriverFixture, PlayBeforeIos17PassesTheTimingNumberTheCurrentToolNeeds) {
    const QString gpx = gpxFile(dir);
    struct Case {
        const char* mode;
        int exitCode;
        const char* error;
    } cases[] = {
        {"needs-timing", 0, ""},
        // A tool that takes no timing number refuses the extra item.
        {"part", 2, "Got unexpected extra argument(s) (0)"},
    };
    for (const Case& c : cases) {
        fake.setOption("play.mode", c.mode);
        // The driver passes the same arguments in both cases; only the fake's reading of them
        // differs, which gives exit code 0 and then 2.
        auto process = runTask(driver.playGpx(iphone("16.7.2"), gpx));
        QByteArray err;
        QObject::connect(process.get(), &RunningProcess::standardError, [&](const QByteArray& d) { err += d; });
        EXPECT_EQ(runTask(process->waitForExit()), c.exitCode) << c.mode;
        EXPECT_TRUE(err.contains(c.error)) << err.toStdString();
    }
    // The last item, "0", is the timing number.
    EXPECT_EQ(fake.calls("pymobiledevice3").first(),
              (QStringList{"developer", "simulate-location", "play", "--udid", "00008110-001A2B3C4D5E6F70", gpx, "0"}));
    QFile played(fake.stateDir() + "/played.gpx");
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    QFile original(gpx);
    original.open(QIODevice::ReadOnly);
    // The fake keeps a copy of what it played, so equal bytes show that the route reached the tool
    // unchanged.
    EXPECT_EQ(played.readAll(), original.readAll());
}

TEST_F(DriverFixture, PlayFromIos17UsesTheTunnelAndMayNotExitAfterTheLastPoint) {
    const QString gpx = gpxFile(dir);
    // This mode refuses an extra item with exit code 2, as the test above shows, so the exit code
    // 0 below also proves that no timing number is passed from iOS 17 on.
    fake.setOption("play.mode", "part");
    fake.serveTunnel({"00008110-001A2B3C4D5E6F70"});
    auto done = runTask(driver.playGpx(iphone("17.0.1"), gpx));
    EXPECT_EQ(runTask(done->waitForExit()), 0);
    EXPECT_EQ(fake.calls("pymobiledevice3").first(), (QStringList{"developer", "dvt", "simulate-location", "play",
                                                                  "--tunnel", "00008110-001A2B3C4D5E6F70", gpx}));

    fake.setOption("play.mode", "no-exit");
    auto lingering = runTask(driver.playGpx(iphone("18.1"), gpx));
    // The start returns once the process runs; the fake writes its call a moment later.
    ASSERT_TRUE(waitUntil([&] { return fake.calls("pymobiledevice3").size() == 2; }));
    // The tunnel service still serves this phone, yet 18.1 gets `--userspace`: the version
    // decides, not whether a tunnel is there.
    EXPECT_EQ(fake.calls("pymobiledevice3").last(),
              (QStringList{"developer", "dvt", "simulate-location", "play", "--userspace", "--udid",
                           "00008110-001A2B3C4D5E6F70", gpx}));
    ASSERT_TRUE(waitUntil([&] { return fake.hangingChild("pymobiledevice3").has_value(); }));
    EXPECT_FALSE(lingering->hasExited());
    lingering->kill();
    // A killed process reports -1, which sets it apart from the 0 of a play that ended by itself.
    EXPECT_EQ(runTask(lingering->waitForExit()), -1);
}

TEST_F(DriverFixture, ClearCompletesWhateverTheToolDoes) {
    fake.respond("pymobiledevice3", "clear-00008110-001A2B3C4D5E6F70", "", "ERROR Device is not connected\n", 1);
    // A failure that got out of `clear` would throw here and fail the test, although the tool
    // exits with code 1.
    runTask(driver.clear(iphone("16.1")));
    EXPECT_EQ(fake.calls("pymobiledevice3").last(),
              (QStringList{"developer", "simulate-location", "clear", "--udid", "00008110-001A2B3C4D5E6F70"}));

    fake.hang("pymobiledevice3", "clear-00008110-001A2B3C4D5E6F70");
    fake.serveTunnel({"00008110-001A2B3C4D5E6F70"});
    // The kill of the tool's child is only seen once the fake got as far as starting it, which a
    // loaded machine can delay past any fixed limit: a clear that ended before that is made again
    // with twice the limit.
    for (auto limit = testing_support::kHangLimit;; limit *= 2) {
        // The limit is fixed when a driver is built, so each round needs a new one.
        IphoneDriver limited{runner, limit};
        QElapsedTimer clock;
        clock.start();
        runTask(limited.clear(iphone("17.3")));
        EXPECT_LT(clock.elapsed(), testing_support::kPatience.count());
        // Stops once the child was seen or the limit has grown to the full patience; the assertion
        // below then decides which it was.
        if (fake.hangingChild("pymobiledevice3") || limit >= testing_support::kPatience) break;
    }
    ASSERT_TRUE(fake.hangingChild("pymobiledevice3"));
    // Running into the limit must end the tool's child as well, not just the wait for it.
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(*fake.hangingChild("pymobiledevice3")); }));
    EXPECT_EQ(fake.calls("pymobiledevice3").last(),
              (QStringList{"developer", "dvt", "simulate-location", "clear", "--tunnel", "00008110-001A2B3C4D5E6F70"}));
}

// From iOS 17.4 the tool builds its own tunnel: no tunnel service, no administrator rights.
TEST_F(DriverFixture, FromIos174TheToolsOwnTunnelHoldsThePositionWithoutTheTunnelService) {
    route_core::GeoPoint point;
    point.lat = 52.37;
    point.lng = 4.89;
    fake.setIos("00008110-001A2B3C4D5E6F70", "17.4.1");
    auto process = runTask(driver.set(iphone("17.4.1"), point));
    EXPECT_EQ(fake.calls("pymobiledevice3").last(),
              (QStringList{"developer", "dvt", "simulate-location", "set", "--userspace", "--udid",
                           "00008110-001A2B3C4D5E6F70", "--", "52.37", "4.89"}));
    EXPECT_FALSE(process->hasExited());
    // The position is held by the very process handed to the caller, so it is this process that
    // has to stay alive.
    EXPECT_EQ(fake.setHolder("00008110-001A2B3C4D5E6F70"), process->pid());
    process->kill();
    runTask(process->waitForExit());

    // The same form for a phone on 17.0 to 17.3 fails as the tool does; the tunnel service's form
    // without the service says to start one.
    fake.setIos("00008110-001A2B3C4D5E6F70", "17.2");
    try {
        // The refusal comes out of `set` itself as the tool's own message, so the caller gets no
        // process to look after.
        runTask(driver.set(iphone("17.2"), point));
        FAIL() << "a set without the tunnel service held";
    } catch (const ToolFailure& e) {
        EXPECT_TRUE(e.message().startsWith("Unable to connect to tunneld.")) << e.message().toStdString();
    }
}

TEST_F(DriverFixture, AMissingToolFailsSetAndPlayButNotClear) {
    fake.remove("pymobiledevice3");
    EXPECT_THROW(runTask(driver.set(iphone("17.0"), route_core::GeoPoint{})), ProcessStartException);
    // The path need not exist: the start fails before the file matters.
    EXPECT_THROW(runTask(driver.playGpx(iphone("15.0"), "/tmp/x.gpx")), ProcessStartException);
    EXPECT_NO_THROW(runTask(driver.clear(iphone("17.0"))));
    // Installed while the program runs: found at the next call.
    fake.install("pymobiledevice3", fake.homeDir() + "/.local/bin");
    runTask(driver.clear(iphone("17.0")));
    // Only the last `clear` reached the tool. The three calls before it had nothing to start, and
    // their failed search does not stick.
    EXPECT_EQ(fake.calls("pymobiledevice3").size(), 1);
}

}  // namespace
}  // namespace vepra
