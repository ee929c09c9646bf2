// The player against the fake pymobiledevice3: real child processes, a manual one-second tick
// and a clock that moves with it.
#include "features/phone/application/phone_sessions.h"
#include "features/playback/application/desktop_playback.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/monotonic_clock.h"
#include "features/common/application/provider_container.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/core/number_text.h"
#include "foundation/events/app_events.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>

#include "testing/scheduler_clock.h"
#include <chrono>
#include <cmath>
#include <tuple>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using foundation::Micros;
using route_core::GeoPoint;
using route_core::GeoRoute;
using route_core::PlaybackRepeat;
using testing_support::FakeTools;
using testing_support::processAlive;
using testing_support::waitUntil;

// The one phone id of these tests: iphone() hands it to the player, the expected argument lists
// repeat it, and the debug log test searches every line for it.
const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E802E");

GeoPoint point(double lat, double lng) {
    GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// The cast drops whatever is left below a microsecond. The tests pass whole seconds, so the result
// is exact and can be compared with ==: sec(5) is 5,000,000.
Micros sec(double s) { return Micros(static_cast<long long>(s * 1e6)); }

using testing_support::SchedulerClock;

// Keeps the event names in order and drops their details. The fixture installs it before the
// player is first read, so a test can compare the whole list and notice an extra event as well as
// one that is absent.
class RecordingEvents final : public foundation::AppEventSink {
public:
    void log(foundation::AppEvent event, const QVariantMap&) override {
        events.append(foundation::appEventName(event));
    }
    QStringList events;
};

// Only the version differs between the tests, and it picks the command form they expect. With
// 16.7.2 it is "developer simulate-location" plus a number after the file; with 17.4.1 it is
// "developer dvt simulate-location" with "--userspace" and nothing after the file.
Device iphone(const QString& version) {
    Device d;
    d.id = kUdid;
    d.name = QStringLiteral("Test iPhone");
    d.platform = DevicePlatform::ios;
    d.osVersion = version;
    d.connection = QStringLiteral("USB");
    d.state = DeviceState::ready;
    return d;
}

// A straight line of `metres` to the north; at 36 km/h each metre of it takes 0.1 s.
GeoRoute line(double metres, const QString& name = QStringLiteral("Canal walk")) {
    GeoRoute r;
    r.name = name;
    const GeoPoint start = point(52.37, 4.89);
    // Two points are enough, because the samples between them come from the timeline. At 10 m/s a
    // 50 m line gives six samples, at 0 to 5 s.
    r.points = {start, route_core::destination(start, 0, metres)};
    return r;
}

// Latitudes and times of a timed track.
struct Track {
    // The two lists belong together by index but are filled by separate searches, so a test that
    // uses both checks both sizes first.
    QList<double> lats;
    QList<foundation::DateTime> times;
};

// A text search, not an XML parse: `lat` has to be the first attribute of `trkpt`, written with
// one space and double quotes, or the point is not found. Longitude is not read, since the lines
// under test run north and latitude alone tells their samples apart.
Track readTrack(const QByteArray& gpx) {
    Track t;
    // Inside this function the name hides the helper point() above.
    static const QRegularExpression point(QStringLiteral("<trkpt lat=\"([-0-9.]+)\""));
    static const QRegularExpression time(QStringLiteral("<time>([^<]+)</time>"));
    const QString text = QString::fromUtf8(gpx);
    for (auto m = point.globalMatch(text); m.hasNext();) t.lats << m.next().captured(1).toDouble();
    for (auto m = time.globalMatch(text); m.hasNext();)
        t.times << *foundation::DateTime::parseIso8601(m.next().captured(1));
    return t;
}

// Keeps every worker thread busy, so a timeline build waits until `release`.
class BusyWorkers {
public:
    // Puts one blocked job on each thread of the global pool. The semaphore starts with no
    // permits, so with 8 threads 8 jobs stop in acquire(), and anything queued on that pool
    // afterwards has no thread to run on.
    BusyWorkers() : count_(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < count_; ++i) {
            futures_.push_back(QtConcurrent::run([this] { gate_.acquire(); }));
        }
        // A job counts as active once it has a thread. The constructor waits for the full count so
        // that the caller's next job is not the one that gets the last free thread.
        waitUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() >= count_; });
    }
    // Also covers an ASSERT that leaves the test early. The jobs use `gate_` through `this`, so
    // they have to be over before the members are destroyed.
    ~BusyWorkers() { release(); }
    // Hands out one permit for each blocked job and then waits until all of them have returned.
    // The flag makes a second call do nothing, which matters because the destructor calls it again
    // after a test has released by hand.
    void release() {
        if (released_) return;
        released_ = true;
        gate_.release(count_);
        for (auto& f : futures_) f.waitForFinished();
    }

private:
    int count_;
    QSemaphore gate_;
    std::vector<QFuture<void>> futures_;
    bool released_ = false;
};

// Two kinds of time meet in this fixture. The run moves only when a test advances `scheduler_`,
// while the tool is a real process that starts and ends in its own time. What the run does can
// therefore be checked right after a tick, and what a process does has to be awaited with
// waitUntil.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is global, not part of the container, so TearDown has to take it out again or
        // the next test's events would land in this list.
        foundation::AppEvents::setSink(events_);
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        container_.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        // The real tool by default; tests that want the plain argument lists say so.
        tools_.setOption("play.mode", "no-exit");
        // With "gate" a play stays alive until the test calls releasePlay for it or the player
        // ends it. That leaves the moment and the exit code in the test's hands.
        tools_.setOption("play.seconds", "gate");
    }
    void TearDown() override { foundation::AppEvents::setSink(nullptr); }

    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    DesktopPlayerSettings& settings() { return container_.read(desktopPlayerSettingsProvider); }
    // Refers to the player's current state, not a snapshot. A test that wants to compare before
    // and after has to store a copy first.
    const DesktopPlaybackState& state() { return player().state(); }

    // 36 km/h is 10 m/s, which makes the numbers easy: line(50) lasts 5 s once and 10 s as a
    // cycle. Call it before play(), which reads the settings as it starts.
    void settingsFor(PlaybackRepeat repeat) {
        settings().setSpeed(route_core::SpeedProfile::custom(36));
        settings().setRepeat(repeat);
    }

    // Returns when the start has run to its end, whether it worked or not. The child process may
    // not have reached the tool by then, so tests call playCall() before they look at arguments or
    // tracks. No saved route is passed, which an Android start would need.
    void play(const Device& device, const GeoRoute& route) {
        testing_support::runTask(player().play(device, route, std::nullopt));
    }

    // Goes one second at a time rather than in one jump, so each one-second tick falls due in its
    // own step.
    void tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) scheduler_.advance(1s);
    }

    // Waits for play n to reach the tool and gives its arguments.
    QStringList playCall(int n) {
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // nothing. After a timeout the function goes on and returns what it has.
        EXPECT_TRUE(waitUntil([&] { return tools_.playCount() >= n; })) << "play " << n << " never reached the tool";
        QList<QStringList> plays;
        for (const QStringList& call : tools_.calls("pymobiledevice3")) {
            if (call.contains("play")) plays << call;
        }
        // `n` counts from 1, like the numbers that releasePlay, playPid and playedGpx take. If the
        // call never came the list is empty, and the caller's size check fails instead of an index
        // going out of range.
        return plays.size() >= n ? plays[n - 1] : QStringList();
    }

    // Compares whole arguments, not parts of them, so "play" does not match a longer word or a
    // path that contains it.
    QList<QStringList> callsWith(const QString& verb) {
        QList<QStringList> found;
        for (const QStringList& call : tools_.calls("pymobiledevice3")) {
            if (call.contains(verb)) found << call;
        }
        return found;
    }

    // False when play n never had a process, and also when the process outlives the wait. The wait
    // runs in real time; ticks do not shorten it.
    bool ended(int n) {
        const auto pid = tools_.playPid(n);
        return pid && waitUntil([&] { return !processAlive(*pid); });
    }

    // TMPDIR points into `tmp_`, so these are the folders this test's runs made. An empty list
    // means each track folder has been removed.
    QStringList trackFolders() { return QDir(tmp_.path()).entryList({"vepra_*"}, QDir::Dirs); }

    QTemporaryDir support_;
    QTemporaryDir tmp_;
    // Needs the path of `tmp_`, so it has to be declared after it. That order also means the
    // variable's override ends before the folder it names is deleted.
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    FakeTools tools_{{"pymobiledevice3"}};
    testing_support::ScopedErrorSink errors_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    testing_support::ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    // Declared last so that it is destroyed first: the player and its timers go while the
    // scheduler, the clock and the fake tools they use still exist.
    ProviderContainer container_;
};

TEST_F(PlayerTest, OnceRunPlaysTheTimedTrackAndFinishesAtTheLastSample) {
    settingsFor(PlaybackRepeat::once);
    play(iphone("16.7.2"), line(50));  // samples at 0..4 s and the end sample at 5 s

    EXPECT_EQ(events_->events, QStringList{"playbackStarted"});
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    ASSERT_TRUE(state().timeline);
    const auto& samples = state().timeline->samples();
    // 50 m at 10 m/s: one sample for each second from 0 to 4, and the end at 5 s.
    ASSERT_EQ(samples.size(), 6u);

    // Before iOS 17 the real tool wants a timing-randomness number after the file.
    const QStringList args = playCall(1);
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args.mid(0, 5), (QStringList{"developer", "simulate-location", "play", "--udid", kUdid}));
    EXPECT_EQ(args[6], "0");
    const QFileInfo file(args[5]);
    EXPECT_EQ(file.fileName(), "route.gpx");
    EXPECT_TRUE(file.absolutePath().startsWith(tmp_.path() + "/vepra_")) << args[5].toStdString();
    // The folder name has to go on after the prefix, so the track does not sit in one fixed
    // folder.
    EXPECT_NE(file.absolutePath(), tmp_.path() + "/vepra_");

    const Track track = readTrack(tools_.playedGpx(1));
    ASSERT_EQ(track.lats.size(), 6);
    ASSERT_EQ(track.times.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // The file holds decimal text, so the values are compared with a margin: 1e-7 degrees of
        // latitude is about one centimetre.
        EXPECT_NEAR(track.lats[i], samples[i].lat, 1e-7);
        // Only the distance from the first time counts. The absolute start time of the track is
        // not checked.
        EXPECT_EQ(track.times[i].difference(track.times[0]), samples[i].offset);
    }

    // A tick moves the progress only: a long route's points, samples and metres are never copied.
    const auto shared = [this] {
        // Compares addresses, not contents: an equal copy would pass a comparison by value, and
        // copying on each tick is just what must not happen.
        return std::tuple(state().route.pointer(), state().timeline.pointer(), state().cumulativeMeters.pointer());
    };
    const auto played = shared();
    int last = state().index;
    for (int s = 1; s <= 4; ++s) {
        tick();
        // The samples are one second apart, so after s ticks the index is s.
        EXPECT_EQ(state().index, s);
        EXPECT_GE(state().index, last);
        EXPECT_EQ(state().elapsed, sec(s));
        EXPECT_EQ(shared(), played);
        last = state().index;
    }
    // Brings the run to 4.999 s. The last sample is not due yet, so the run must still be playing.
    scheduler_.advance(999ms);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    scheduler_.advance(1ms);  // the tick at 5.0 s
    EXPECT_EQ(state().status, DesktopPlaybackStatus::finished) << ::testing::PrintToString(state());
    EXPECT_EQ(shared(), played);
    EXPECT_EQ(state().index, 5);
    EXPECT_EQ(state().elapsed, sec(5));
    EXPECT_EQ(scheduler_.pending(), 0) << "the tick goes on after the end";

    // The tool ending afterwards changes nothing, and its track folder goes with it.
    const DesktopPlaybackState finished = state();
    // The child outlives the run here. Its exit comes after `finished` and must be taken neither
    // as a failure nor as a reason to start again.
    tools_.releasePlay(1);
    EXPECT_TRUE(ended(1));
    EXPECT_TRUE(waitUntil([&] { return trackFolders().isEmpty(); }));
    EXPECT_EQ(state(), finished);

    // A finished run is still cleared.
    testing_support::runTask(player().stop());
    EXPECT_EQ(callsWith("clear"), (QList<QStringList>{{"developer", "simulate-location", "clear", "--udid", kUdid}}));
    // After a stop the state equals a default one: no route, timeline or error of the old run is
    // left.
    EXPECT_EQ(state(), DesktopPlaybackState{});
    EXPECT_TRUE(errors_.reports().isEmpty()) << errors_.reports().join("\n").toStdString();
}

// Collects what the player and the tools log at debug level while it lives.
class DebugLog {
public:
    // Qt takes a plain function as its message handler, with no room for an object. The collected
    // lines are therefore static and shared, and only one DebugLog should live at a time.
    DebugLog() {
        QLoggingCategory::setFilterRules(QStringLiteral("vepra.playback.debug=true\nvepra.toolchain.debug=true"));
        previous_ = qInstallMessageHandler(&DebugLog::record);
    }
    // The old handler goes back in before the lines are emptied, so that messages logged from then
    // on no longer go to record(). The next DebugLog starts with an empty list.
    ~DebugLog() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        const QMutexLocker lock(&mutex());
        lines().clear();
    }
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on logging.
    QStringList taken() const {
        const QMutexLocker lock(&mutex());
        return lines();
    }

private:
    // Messages can come from any thread, and each one appends to the same list. Everything that
    // touches lines() has to hold this lock.
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    // Keeps debug messages with their category in front, so a test can tell the player's lines
    // from the tools' lines. Other messages are dropped while this handler is installed; they are
    // not passed on to the previous one.
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg) return;
        const QMutexLocker lock(&mutex());
        lines() << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    }
    QtMessageHandler previous_ = nullptr;
};

TEST_F(PlayerTest, ARunsStepsAndItsToolsAreLoggedAtDebugLevelWithoutThePhonesId) {
    DebugLog log;
    settingsFor(PlaybackRepeat::once);
    play(iphone("16.7.2"), line(50));
    playCall(1);
    tick(5);
    ASSERT_EQ(state().status, DesktopPlaybackStatus::finished) << ::testing::PrintToString(state());
    testing_support::runTask(player().stop());
    tools_.releasePlay(1);
    EXPECT_TRUE(ended(1));
    // The play and the clear are real processes, so their end is logged some time after the calls
    // that caused it. The lines are read only once two such ends are there.
    ASSERT_TRUE(waitUntil([&] { return log.taken().filter(QStringLiteral("ended with")).size() >= 2; }));

    const QStringList lines = log.taken();
    QStringList steps;
    for (const QString& l : lines) {
        // 16 is the length of "vepra.playback: ", so what stays is the step itself.
        if (l.startsWith(QStringLiteral("vepra.playback: "))) steps << l.mid(16);
    }
    EXPECT_EQ(steps, (QStringList{"playback idle -> starting ios 16.7.2", "playback starting -> playing ios 16.7.2",
                                  "playback playing -> finished ios 16.7.2", "playback finished -> idle no phone"}))
        << lines.join("\n").toStdString();
    EXPECT_FALSE(
        lines.filter(QRegularExpression(QStringLiteral("^vepra\\.toolchain: started pymobiledevice3 as process \\d+$")))
            .isEmpty())
        << lines.join("\n").toStdString();
    // Covers the lines of both categories. The tools get the id as an argument, so a log line with
    // the full command would fail here.
    for (const QString& l : lines) EXPECT_FALSE(l.contains(kUdid)) << "the phone's id is left out: " << l.toStdString();
}

TEST_F(PlayerTest, PauseEndsTheChildAndResumeStartsANewOneFromThePausedSample) {
    settingsFor(PlaybackRepeat::once);
    play(iphone("16.7.2"), line(80));
    playCall(1);
    tick(3);
    testing_support::runTask(player().pause());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::paused) << ::testing::PrintToString(state());
    EXPECT_EQ(state().index, 3);
    EXPECT_TRUE(ended(1));

    // Five seconds pass while the run is paused. Neither the index nor the elapsed time may move,
    // or the resumed run would skip part of the route.
    tick(5);
    EXPECT_EQ(state().index, 3);
    EXPECT_EQ(state().elapsed, sec(3));
    EXPECT_TRUE(callsWith("set").isEmpty()) << "before iOS 17 the phone keeps its point by itself";

    testing_support::runTask(player().resume());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    playCall(2);
    const Track track = readTrack(tools_.playedGpx(2));
    const auto& samples = state().timeline->samples();
    // 80 m gives nine samples, at 0 to 8 s. Paused at index 3, the new child gets the last six,
    // and its first point is the paused one.
    ASSERT_EQ(track.lats.size(), static_cast<int>(samples.size()) - 3);
    EXPECT_NEAR(track.lats[0], samples[3].lat, 1e-7);
    tick();
    EXPECT_EQ(state().index, 4);
    EXPECT_EQ(state().elapsed, sec(4));

    // Pausing or resuming in the wrong state does nothing.
    testing_support::runTask(player().resume());
    // The run is already playing, so this resume must not start a third child.
    EXPECT_EQ(tools_.playCount(), 2);
}

TEST_F(PlayerTest, RepeatingRunsRestartAtTheEndOfTheCycleTheChildStartedIn) {
    for (PlaybackRepeat repeat : {PlaybackRepeat::loop, PlaybackRepeat::pingPong}) {
        SCOPED_TRACE(route_core::playbackRepeatName(repeat).toStdString());
        settingsFor(repeat);
        // Both rounds share one set of fake tools, and its count goes on: the loop uses plays 1
        // and 2, ping-pong 3 and 4.
        const int first = tools_.playCount() + 1;
        play(iphone("16.7.2"), line(50));  // a 10 s cycle: out and back, or out and the closing leg
        playCall(first);
        ASSERT_EQ(state().timeline->cycleDuration(), sec(10));

        // The tool came up 1.5 s late, so its track ends 1.5 s into the next cycle.
        tick(11);
        // The clock now reads 11.5 s but the last tick was at 11 s, so the state shows 11 s and
        // index 1, one second into the second cycle.
        scheduler_.advance(500ms);
        EXPECT_EQ(state().index, 1);
        EXPECT_EQ(state().elapsed, sec(11));
        // The child was started for the cycle from 0 to 10 s. When it ends, the next one plays the
        // cycle that begins at 10 s, and the run's time goes back from 11 s to 10 s to match.
        // Going on from 11.5 s or waiting for 20 s would make the phone miss part of a cycle.
        tools_.releasePlay(first);

        playCall(first + 1);
        ASSERT_TRUE(waitUntil([&] { return state().elapsed == sec(10); }));
        EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
        EXPECT_EQ(state().index, 0);
        const Track track = readTrack(tools_.playedGpx(first + 1));
        // A 10 s cycle is written as ten points, at 0 to 9 s. The point at 10 s is the start of
        // the next cycle and belongs to the next child.
        ASSERT_EQ(track.lats.size(), 10);
        EXPECT_NEAR(track.lats[0], state().timeline->samples()[0].lat, 1e-7);
        tick();
        EXPECT_EQ(state().elapsed, sec(11));
        EXPECT_EQ(state().index, 1);
        EXPECT_EQ(state().cycleElapsed(), sec(1));
        testing_support::runTask(player().stop());
        EXPECT_TRUE(ended(first + 1));
    }
}

TEST_F(PlayerTest, AToolThatFailsEndsTheRunWithItsErrorOutput) {
    // Three ways to get the message: the error output without its surrounding blank space, a text
    // with the exit code when there is no output, and output outside ASCII, which has to be read
    // as UTF-8.
    struct Case {
        int code;
        QByteArray err;
        QString message;
    } cases[] = {
        {1, "  \nERROR: Device is locked, unlock it first\n\n", "ERROR: Device is locked, unlock it first"},
        {1, "", "pymobiledevice3 exited with 1"},
        {3, "\xd8\xaa\xd9\x84\xd9\x81\xd9\x86", QString::fromUtf8("\xd8\xaa\xd9\x84\xd9\x81\xd9\x86")},
    };
    // The number of the newest play. The cases share one fixture, so it is also the total number
    // of plays expected so far.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        settingsFor(PlaybackRepeat::loop);
        play(iphone("16.7.2"), line(50));
        playCall(++n);
        tick(2);
        tools_.releasePlay(n, c.code, c.err);
        ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
        EXPECT_EQ(state().error, c.message);
        EXPECT_EQ(state().index, 2) << "the failed run stays visible";
        EXPECT_EQ(scheduler_.pending(), 0);
        // Three more seconds give a restart the chance to show itself.
        tick(3);
        EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
        EXPECT_EQ(tools_.playCount(), n) << "no restart after a failure";
    }
    EXPECT_TRUE(errors_.reports().isEmpty());
}

// pymobiledevice3 catches the failures it knows, logs them at ERROR level and exits 0.
TEST_F(PlayerTest, AToolThatLogsAnErrorAndExitsZeroFailsTheRunAfterOneStart) {
    int n = 0;
    for (PlaybackRepeat repeat : {PlaybackRepeat::loop, PlaybackRepeat::once}) {
        SCOPED_TRACE(route_core::playbackRepeatName(repeat).toStdString());
        settingsFor(repeat);
        play(iphone("16.7.2"), line(50));
        playCall(++n);
        tick(2);
        // Exit code 0 alone would look like a finished track. The ERROR record in the output is
        // what makes it a failure, and its text becomes the message.
        tools_.releasePlay(n, 0, FakeTools::pmd3ErrorRecord("Device was disconnected"));
        ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
        EXPECT_EQ(state().error, QString("Device was disconnected"));
        // 25 s is longer than two cycles of the loop, so a restart that waits for the end of a
        // cycle would have shown by now.
        tick(25);
        EXPECT_EQ(tools_.playCount(), n) << "a failed cycle is not started again";
        EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    }
}

TEST_F(PlayerTest, ACleanExitLongBeforeTheTracksEndFailsTheRun) {
    int n = 0;
    for (PlaybackRepeat repeat : {PlaybackRepeat::loop, PlaybackRepeat::once}) {
        SCOPED_TRACE(route_core::playbackRepeatName(repeat).toStdString());
        settingsFor(repeat);
        play(iphone("16.7.2"), line(50));  // a 5 s track once, 10 s in a loop
        playCall(++n);
        tick(1);
        // One second into a track of 5 or 10 s, with code 0 and no output. Nothing but the time
        // tells that the route was not played, so the player has to compare it with the track's
        // length.
        tools_.releasePlay(n, 0);
        ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
        EXPECT_EQ(state().error, QString("pymobiledevice3 ended before the route was played"));
        tick(12);
        EXPECT_EQ(tools_.playCount(), n);
    }
}

TEST_F(PlayerTest, ALoopCycleNeverRestartsSoonerThanItsLengthAfterTheLastStart) {
    settingsFor(PlaybackRepeat::loop);
    play(iphone("16.7.2"), line(50));  // a 10 s cycle
    playCall(1);
    tick(9);
    // The tool let go of the cycle a second early: the next one still starts at 10 s.
    tools_.releasePlay(1, 0);
    ASSERT_TRUE(ended(1));
    // An exit at 9 s of a 10 s cycle is close enough to its end to count as played, unlike the
    // exit at 1 s in the test before. The player does not start the next child at once; it sets a
    // timer for the second that is left.
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() == 2; })) << "the restart waits beside the tick";
    EXPECT_EQ(tools_.playCount(), 1);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    EXPECT_EQ(state().elapsed, sec(9));
    // Reaches 10 s, where the waiting restart is due.
    tick();
    playCall(2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    EXPECT_EQ(state().elapsed, sec(10));
    EXPECT_EQ(readTrack(tools_.playedGpx(2)).lats.size(), 10);
    // The early exit must lead to one restart only, not to one from the timer and another from the
    // tick.
    tick(3);
    EXPECT_EQ(tools_.playCount(), 2);
}

TEST_F(PlayerTest, TheErrorTextIsTheToolsErrorRecordsOrItsLastLinesNeverTheWholeLog) {
    // Two INFO records for each of 20000 points before the end: about 2 MB of log.
    tools_.setOption("play.noise", "20000");
    struct Case {
        int code;
        QByteArray err;
        QString message;
    } cases[] = {
        {0, FakeTools::pmd3ErrorRecord("Device is not connected"), "Device is not connected"},
        {1, "Traceback (most recent call last):\nConnectionResetError: [Errno 104] Connection reset by peer\n",
         "Traceback (most recent call last):\nConnectionResetError: [Errno 104] Connection reset by peer"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        settingsFor(PlaybackRepeat::loop);
        play(iphone("16.7.2"), line(50));
        playCall(++n);
        tools_.releasePlay(n, c.code, c.err);
        ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
        ASSERT_TRUE(state().error);
        // The limit holds for the shown text however much the tool has written. The noise comes
        // before the error, so the text has to be taken from the end of the output or from its
        // error records.
        EXPECT_LE(state().error->size(), 400);
        EXPECT_EQ(state().error, c.message) << "the error records, or the last lines that are not progress";
    }
}

TEST_F(PlayerTest, TheDiskImageIsMountedBeforeTheRunsFirstDeveloperCommand) {
    // After a restart the phone refuses developer services until the image is mounted again.
    tools_.restartPhone(kUdid);
    settingsFor(PlaybackRepeat::loop);
    play(iphone("17.4.1"), line(50));
    playCall(1);
    // The order matters, not just the presence: the mount has to be the first call and the play
    // the second.
    const QList<QStringList> calls = tools_.calls("pymobiledevice3");
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls[0], (QStringList{"mounter", "auto-mount", "--userspace", "--udid", kUdid}));
    EXPECT_EQ(calls[1].mid(0, 4), (QStringList{"developer", "dvt", "simulate-location", "play"}));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());

    // A phone whose image is already there (older releases log that as an error) plays on.
    play(iphone("17.4.1"), line(50));
    playCall(2);
    // The second run mounts again. That the first run did so is not remembered, since the phone
    // may have restarted in between.
    EXPECT_EQ(callsWith("auto-mount").size(), 2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());

    // A mount that fails is the run's error, and nothing is played.
    tools_.respond("pymobiledevice3", "mount-" + kUdid, "",
                   FakeTools::pmd3ErrorRecord("Unable to find the correct DeveloperDiskImage"));
    play(iphone("17.4.1"), line(50));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    EXPECT_EQ(state().error, QString("Unable to find the correct DeveloperDiskImage"));
    EXPECT_EQ(tools_.playCount(), 2);
    // The third mount was tried and failed, while the number of plays stayed at 2: the run ended
    // before any play was started.
    EXPECT_EQ(callsWith("auto-mount").size(), 3);
}

TEST_F(PlayerTest, Ios17PauseAndResumeHandThePhoneOverWithoutAGap) {
    // With "0" the plays hold their last point and do not end by themselves, so whatever ends a
    // child in this test is the player.
    tools_.setOption("play.seconds", "0");
    settingsFor(PlaybackRepeat::once);
    play(iphone("17.4.1"), line(80));
    playCall(1);
    tick(3);
    testing_support::runTask(player().pause());
    // There is one entry for each change of the process that holds the phone's place. On the pause
    // the set process takes over from the play.
    ASSERT_TRUE(waitUntil([&] { return tools_.setHandovers(kUdid).size() == 1; }));
    EXPECT_EQ(tools_.setHandovers(kUdid), QStringList{"overlap"}) << "the paused point came before the play ended";
    EXPECT_TRUE(ended(1));
    testing_support::runTask(player().resume());
    playCall(2);
    // The resume is the same change the other way round: the new play is there before the set
    // process ends. If the old process ended first, nothing would hold the phone's place for a
    // moment.
    ASSERT_TRUE(waitUntil([&] { return tools_.setHandovers(kUdid).size() == 2; }));
    EXPECT_EQ(tools_.setHandovers(kUdid), (QStringList{"overlap", "overlap"}));
    testing_support::runTask(player().stop());
}

TEST_F(PlayerTest, AClearThatLogsAnErrorIsReportedAndTheStopCompletes) {
    settingsFor(PlaybackRepeat::loop);
    play(iphone("16.7.2"), line(50));
    playCall(1);
    // Exit code 0 with an ERROR record, as in the failing plays above, but for the clear.
    tools_.respond("pymobiledevice3", "clear-" + kUdid, "", FakeTools::pmd3ErrorRecord("Device is not connected"));
    testing_support::runTask(player().stop());
    // A failed clear does not keep the run open. The state is reset all the same, and the failure
    // goes to the error sink instead of `state().error`.
    EXPECT_EQ(state(), DesktopPlaybackState{});
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].contains("Could not clear the location: Device is not connected"))
        << errors_.reports()[0].toStdString();
}

TEST_F(PlayerTest, AMissingToolFailsTheStartAndIsReported) {
    tools_.remove("pymobiledevice3");
    settingsFor(PlaybackRepeat::once);
    play(iphone("16.7.2"), line(50));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    ASSERT_TRUE(state().error);
    EXPECT_TRUE(state().error->startsWith("Could not start pymobiledevice3: ")) << state().error->toStdString();
    // Some reason has to follow the prefix. Its wording is not checked, because it comes from the
    // attempt to start the process.
    EXPECT_GT(state().error->size(), QString("Could not start pymobiledevice3: ").size());
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith("playback: "));
    EXPECT_EQ(scheduler_.pending(), 0);
    // The failed start must not leave its track folder behind either.
    EXPECT_TRUE(waitUntil([&] { return trackFolders().isEmpty(); }));
}

TEST_F(PlayerTest, StartsThatCannotBeBuiltOrWrittenEndInError) {
    settingsFor(PlaybackRepeat::once);
    GeoRoute onePoint = line(50);
    // One point makes no line to move along, so the timeline cannot be built.
    onePoint.points.resize(1);
    play(iphone("16.7.2"), onePoint);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    EXPECT_TRUE(state().error && state().error->startsWith("Could not build the timeline: "));

    {
        // A temporary "folder" that is a file: no folder can be made in it.
        const QString notAFolder = tmp_.path() + "/not-a-folder";
        QFile(notAFolder).open(QIODevice::WriteOnly);
        // Takes the place of the fixture's TMPDIR until the end of this block, so the play has to
        // run inside it.
        testing_support::ScopedEnv blocked("TMPDIR", notAFolder.toUtf8());
        play(iphone("16.7.2"), line(50));
    }
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    EXPECT_TRUE(state().error && state().error->startsWith("Could not write the track for pymobiledevice3: "))
        << state().error.value_or("").toStdString();
    EXPECT_EQ(tools_.playCount(), 0);
    // Both failures are reported as well as shown in the state, one report for each start.
    EXPECT_EQ(errors_.reports().size(), 2);
}

TEST_F(PlayerTest, StopClearsTheLocationOnlyWhenSomethingRan) {
    // No run has touched the phone yet, so there is nothing to clear and the tool is not called.
    testing_support::runTask(player().stop());
    EXPECT_TRUE(callsWith("clear").isEmpty());

    settingsFor(PlaybackRepeat::loop);
    play(iphone("17.4.1"), line(50));
    playCall(1);
    tick();
    testing_support::runTask(player().stop());
    EXPECT_EQ(state(), DesktopPlaybackState{});
    EXPECT_TRUE(ended(1));
    EXPECT_EQ(callsWith("clear"),
              (QList<QStringList>{{"developer", "dvt", "simulate-location", "clear", "--userspace", "--udid", kUdid}}));
    EXPECT_EQ(scheduler_.pending(), 0);
    EXPECT_TRUE(waitUntil([&] { return trackFolders().isEmpty(); }));
}

TEST_F(PlayerTest, AStopOrASecondPlayDuringAStartLeavesNothingOfThatStart) {
    settingsFor(PlaybackRepeat::once);
    // With each worker blocked the start cannot get past its timeline build, which leaves the test
    // time to step in between.
    auto workers = std::make_unique<BusyWorkers>();
    // The call runs up to its first wait before it returns, so the state is `starting` at once.
    // The task is kept, because the rest of the start still has to run.
    auto starting = player().play(iphone("16.7.2"), line(50), std::nullopt);
    ASSERT_EQ(state().status, DesktopPlaybackStatus::starting) << ::testing::PrintToString(state());
    // The stop completes although the build is still waiting.
    testing_support::runTask(player().stop());
    workers->release();
    // Now the old start goes on with its finished timeline. It has to notice that it was stopped
    // and leave the idle state alone, or it would bring the run back.
    testing_support::runTask(std::move(starting));
    EXPECT_EQ(state(), DesktopPlaybackState{});
    EXPECT_EQ(tools_.playCount(), 0);
    EXPECT_TRUE(callsWith("play").isEmpty());

    // The new object is built before the old one is destroyed. That works because the old one has
    // already been released; otherwise the new jobs would wait for threads the old jobs still
    // hold.
    workers = std::make_unique<BusyWorkers>();
    auto first = player().play(iphone("16.7.2"), line(50, "First"), std::nullopt);
    auto second = player().play(iphone("16.7.2"), line(70, "Second"), std::nullopt);
    ASSERT_EQ(state().status, DesktopPlaybackStatus::starting) << ::testing::PrintToString(state());
    workers->release();
    testing_support::runTask(std::move(first));
    // Both tasks run to their end before anything is checked, so a late step of the first one
    // would show.
    testing_support::runTask(std::move(second));
    playCall(1);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    EXPECT_EQ(state().route->name, "Second");
    EXPECT_EQ(callsWith("play").size(), 1);
    // 70 m gives eight samples and 50 m only six, so the length of the track also shows which
    // route reached the phone.
    EXPECT_EQ(readTrack(tools_.playedGpx(1)).lats.size(), static_cast<int>(state().timeline->samples().size()));
}

TEST_F(PlayerTest, ADetourTakenNowRestartsTheChildOnTheNewRouteAtTheSameTime) {
    settingsFor(PlaybackRepeat::once);
    const GeoRoute base = line(100);
    play(iphone("16.7.2"), base);
    playCall(1);
    tick(2);

    // 20 m done: a detour that starts beside the 60 m mark is 40 m ahead.
    const auto ahead = route_core::makeDetour(
        QStringLiteral("Ahead"), {route_core::destination(route_core::destination(base.points[0], 0, 60), 90, 10),
                                  route_core::destination(base.points[0], 0, 90)});
    // The detour begins 10 m to the side of the line, but the distance is measured along the
    // route: 60 m minus the 20 m already done.
    EXPECT_NEAR(player().metersToStart(ahead), 40, 0.01);

    // 40 m east of the start, so the detour runs beside the line and not on it.
    const GeoPoint aside = route_core::destination(base.points[0], 90, 40);
    auto detour = route_core::makeDetour(QStringLiteral("Around"), {aside, route_core::destination(aside, 0, 60)});
    // The result is the reason for a refusal; nothing means the detour was taken.
    EXPECT_EQ(testing_support::runTask(player().detourNow(detour)), std::nullopt);
    ASSERT_TRUE(state().detour);
    EXPECT_EQ(state().detour->detour->points(), detour->points());
    EXPECT_NEAR(state().detour->leaveAtMeters, 20, 1e-6) << "taken now: it leaves where the position is";
    EXPECT_EQ(state().route, state().detour->route);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    // Time goes on from 2 s instead of starting at 0. The new timeline covers the first 20 m too,
    // so the same time is still the same place.
    EXPECT_EQ(state().elapsed, sec(2));
    EXPECT_TRUE(ended(1));

    playCall(2);
    const Track track = readTrack(tools_.playedGpx(2));
    const auto& samples = state().timeline->samples();
    // The two samples already passed are left out, and the child starts at sample 2, where the
    // phone is now.
    ASSERT_EQ(track.lats.size(), static_cast<int>(samples.size()) - 2);
    EXPECT_NEAR(track.lats[0], samples[2].lat, 1e-7);
    EXPECT_NEAR(state().doneMeters(), 20, 1e-6);
}

TEST_F(PlayerTest, ADetourBuiltForAnOlderRunOrRouteIsNotApplied) {
    settingsFor(PlaybackRepeat::once);
    const GeoRoute base = line(100);
    const GeoPoint aside = route_core::destination(base.points[0], 90, 40);
    const auto detour =
        route_core::makeDetour(QStringLiteral("Around"), {aside, route_core::destination(aside, 0, 60)});

    // Taken while the run starts: the start goes on with the detoured route.
    auto workers = std::make_unique<BusyWorkers>();
    auto starting = player().play(iphone("16.7.2"), base, std::nullopt);
    // Asked for while the start still waits for its timeline, so neither piece of work can finish
    // before the workers are released.
    auto taking = player().detourNow(detour);
    workers->release();
    testing_support::runTask(std::move(starting));
    EXPECT_EQ(testing_support::runTask(std::move(taking)), std::nullopt);
    ASSERT_TRUE(state().detour);
    EXPECT_EQ(state().route, state().detour->route);
    // The detour may come before or after the first child was started, so one or two plays are
    // both right. What has to hold is that the newest play has the whole detoured route and that
    // earlier ones are over.
    const int plays = tools_.playCount();
    playCall(1);
    // No tick has passed, so the full track is expected, from sample 0. The newest play is looked
    // up again on each try, since it can still change.
    ASSERT_TRUE(waitUntil([&] {
        return readTrack(tools_.playedGpx(tools_.playCount())).lats.size() ==
               static_cast<int>(state().timeline->samples().size());
    }));
    for (int n = 1; n < std::max(plays, 1); ++n) EXPECT_TRUE(ended(n));

    // Built while the run was stopped: dropped.
    workers = std::make_unique<BusyWorkers>();
    auto late = player().detourNow(detour);
    // The stop comes while the detour is being built. When the build ends there is no run to apply
    // it to, and the caller is told so.
    testing_support::runTask(player().stop());
    workers->release();
    EXPECT_EQ(testing_support::runTask(std::move(late)), QString("Nothing is playing"));
    EXPECT_EQ(state(), DesktopPlaybackState{});
}

TEST_F(PlayerTest, DetoursAreRefusedInPingPongAndWhenNothingPlays) {
    auto detour = route_core::makeDetour(QStringLiteral("Around"), {point(52.3701, 4.8901), point(52.3705, 4.8905)});
    EXPECT_EQ(testing_support::runTask(player().detourNow(detour)), QString("Nothing is playing"));
    EXPECT_EQ(player().metersToStart(detour), 0);

    settingsFor(PlaybackRepeat::pingPong);
    play(iphone("16.7.2"), line(50));
    playCall(1);
    // A copy, so that the comparison below shows the refused detour left no trace in the state.
    const DesktopPlaybackState before = state();
    EXPECT_EQ(player().detourRefusal(), QString("Live detours work with Once and Loop, not Ping-pong"));
    EXPECT_EQ(testing_support::runTask(player().detourNow(detour)),
              QString("Live detours work with Once and Loop, not Ping-pong"));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(tools_.playCount(), 1);
}

TEST_F(PlayerTest, Ios17OnceRunKeepsItsChildHoldingTheLastPointUntilStop) {
    settingsFor(PlaybackRepeat::once);
    play(iphone("17.4.1"), line(50));
    const QStringList args = playCall(1);
    EXPECT_EQ(args.mid(0, 7),
              (QStringList{"developer", "dvt", "simulate-location", "play", "--userspace", "--udid", kUdid}));
    // The seven arguments above and the file: from iOS 17 no number follows it.
    EXPECT_EQ(args.size(), 8);
    tools_.setOption("play.seconds", "0");  // later plays hang as the real tool does
    tick(5);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::finished) << ::testing::PrintToString(state());
    const auto pid = tools_.playPid(1);
    ASSERT_TRUE(pid);
    // The run is finished but its child lives on, because from iOS 17 the phone keeps the place
    // only as long as a process holds it. Ending the child here would let the place go before the
    // user stops.
    EXPECT_TRUE(processAlive(*pid));
    testing_support::runTask(player().stop());
    EXPECT_TRUE(ended(1));
}

TEST_F(PlayerTest, Ios17LoopRunEndsEachCyclesChildItself) {
    tools_.setOption("play.seconds", "0");  // the tool holds the last point and never ends
    settingsFor(PlaybackRepeat::loop);
    play(iphone("17.4.1"), line(50));
    playCall(1);
    tick(9);
    EXPECT_EQ(tools_.playCount(), 1);
    // The tick that completes the cycle. This tool never exits, so the player cannot wait for its
    // end as it does before iOS 17; it has to end the child and start the next one itself.
    tick();
    EXPECT_TRUE(ended(1));
    playCall(2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    EXPECT_EQ(state().elapsed, sec(10));
    EXPECT_EQ(state().index, 0);
    EXPECT_EQ(readTrack(tools_.playedGpx(2)).lats.size(), 10);
    // A second full cycle shows that the change repeats and that the times do not drift: the third
    // child starts at exactly 20 s.
    tick(10);
    EXPECT_TRUE(ended(2));
    playCall(3);
    EXPECT_EQ(state().elapsed, sec(20));
    EXPECT_TRUE(errors_.reports().isEmpty());
}

TEST_F(PlayerTest, Ios17PauseHoldsThePausedPointUntilResume) {
    tools_.setOption("play.seconds", "0");
    settingsFor(PlaybackRepeat::once);
    play(iphone("17.4.1"), line(80));
    playCall(1);
    ASSERT_TRUE(waitUntil([&] { return tools_.hangingChild("pymobiledevice3").has_value(); }));
    // Remembered so that the set process can be told from the play, as both are found by the same
    // tool name.
    const qint64 playing = *tools_.hangingChild("pymobiledevice3");
    tick(3);
    testing_support::runTask(player().pause());
    EXPECT_TRUE(ended(1));
    const auto sample = *state().sample();
    ASSERT_TRUE(waitUntil([&] { return !callsWith("set").isEmpty(); }));
    // The "--" ends the options, so a negative latitude or longitude is not read as one. The
    // numbers go through numberText, because the text has to match exactly.
    EXPECT_EQ(callsWith("set")[0],
              (QStringList{"developer", "dvt", "simulate-location", "set", "--userspace", "--udid", kUdid, "--",
                           foundation::numberText(sample.lat), foundation::numberText(sample.lng)}));
    // For a moment the old play may still be the one reported, so the test waits for a different
    // process.
    ASSERT_TRUE(waitUntil([&] {
        const auto c = tools_.hangingChild("pymobiledevice3");
        return c && *c != playing;
    }));
    const qint64 holding = *tools_.hangingChild("pymobiledevice3");
    EXPECT_TRUE(processAlive(holding));
    tick(4);
    EXPECT_TRUE(processAlive(holding));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::paused) << ::testing::PrintToString(state());

    testing_support::runTask(player().resume());
    // Resuming has to end the holding process, or two processes would set the phone's place at
    // once.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(holding); }));
    playCall(2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
}

// The tool's text when its connection to the phone was cut (ConnectionTerminatedError): the run
// goes on from where it is with a new child, once; lost again soon after, the run fails.
TEST_F(PlayerTest, APlayWhoseConnectionIsLostStartsOnceMoreFromWhereTheRunIs) {
    const QByteArray lost = FakeTools::pmd3ErrorRecord("Connection was terminated abruptly.");
    settingsFor(PlaybackRepeat::once);
    play(iphone("16.7.2"), line(1000));  // 100 s
    playCall(1);
    tick(3);
    tools_.releasePlay(1, 1, lost);
    playCall(2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    // value(0) gives 0 for an empty track, so a track without points fails the comparison instead
    // of crashing the test.
    EXPECT_NEAR(readTrack(tools_.playedGpx(2)).lats.value(0), state().timeline->samples()[3].lat, 1e-7)
        << "the new child starts at the run's own sample";

    // Long after that new start, a second loss is worth a new child too.
    tick(31);
    tools_.releasePlay(2, 1, lost);
    playCall(3);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << ::testing::PrintToString(state());
    EXPECT_NEAR(readTrack(tools_.playedGpx(3)).lats.value(0), state().timeline->samples()[34].lat, 1e-7);

    // Lost again at once: the run ends with the tool's text.
    tick(2);
    tools_.releasePlay(3, 1, lost);
    ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
    EXPECT_EQ(state().error, "Connection was terminated abruptly.");
    tick(3);
    EXPECT_EQ(tools_.playCount(), 3);
}

// From iOS 17 a paused run's point lives as long as its set process: when that ends on its own
// the run fails with the tool's text.
TEST_F(PlayerTest, Ios17APausedPointWhoseSetEndsOnItsOwnFailsTheRun) {
    tools_.setOption("play.seconds", "0");
    settingsFor(PlaybackRepeat::once);
    play(iphone("17.4.1"), line(80));
    playCall(1);
    tick(2);
    // Set only after the play has started, so the set process of the pause is the first one that
    // can die.
    tools_.setOption("set.dies.after", "1");
    tools_.setOption("set.dies.text", "Device is not connected.");
    testing_support::runTask(player().pause());
    // The pause itself succeeds. The error comes later, from the process that ends while the run
    // is already paused.
    ASSERT_EQ(state().status, DesktopPlaybackStatus::paused) << ::testing::PrintToString(state());
    ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
    EXPECT_EQ(state().error, "Device is not connected.");
    EXPECT_EQ(callsWith("set").size(), 1) << "a refusal is not tried again";
}

// On the real clock and timers, with a tool that takes 1.5 s to reach the phone and then plays
// the track to its last point: each cycle's child ends half a second into the next cycle.
// The player on the real clock and timers, with the fake tool as the real one runs it.
class RealTimePlayer {
public:
    // The scheduler and the clock are left as the container provides them, so timers run in real
    // time. Only the support folder is replaced, which keeps the test away from the user's own
    // settings.
    RealTimePlayer() {
        tools.setOption("play.mode", "no-exit");
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
    }

private:
    QTemporaryDir tmp_;
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    QTemporaryDir support_;
    ProviderContainer container_;

public:
    FakeTools tools{{"pymobiledevice3"}};
    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    DesktopPlayerSettings& settings() { return container_.read(desktopPlayerSettingsProvider); }
};

TEST(PlayerRealTime, ALateToolNeverSkipsACycle) {
    RealTimePlayer run;
    FakeTools& tools = run.tools;
    DesktopPlayback& player = run.player();
    tools.setOption("play.delay", "1.5");
    tools.setOption("play.seconds", "track");
    auto& settings = run.settings();
    // 72 km/h is 20 m/s. The 2 s cycle has its last written point at 1 s, so a tool that needs 1.5
    // s to begin ends at 2.5 s.
    settings.setSpeed(route_core::SpeedProfile::custom(72));
    settings.setRepeat(PlaybackRepeat::loop);

    QList<Micros> restarts;
    // Runs on each signal and picks out the restarts by their time. An ordinary tick on the real
    // clock hardly ever falls on a whole second to the microsecond.
    const auto noteRestart = [&] {
        // Only a start sets `elapsed` to a whole number of microseconds that is a cycle's end.
        const auto& st = player.state();
        if (st.status == DesktopPlaybackStatus::playing && st.elapsed.count() % 1'000'000 == 0 &&
            st.elapsed.count() > 0)
            restarts << st.elapsed;
    };
    // Where the run is comes with `progressed`, the rest with `changed`.
    QObject::connect(&player, &Notifier::changed, noteRestart);
    QObject::connect(&player, &DesktopPlayback::progressed, noteRestart);
    // Both signals are connected before this, so the first restart cannot be missed.
    testing_support::runTask(player.play(iphone("16.7.2"), line(20), std::nullopt));
    ASSERT_EQ(player.state().timeline->cycleDuration(), sec(2));  // 20 m out and 20 m back at 20 m/s
    ASSERT_TRUE(waitUntil([&] { return tools.playCount() >= 3; }));
    EXPECT_EQ(player.state().status, DesktopPlaybackStatus::playing);
    // Only the first two are compared, as more may follow before the test gets here. If a cycle
    // were skipped, the second one would be 6 s instead of 4 s.
    EXPECT_EQ(restarts.mid(0, 2), (QList<Micros>{sec(2), sec(4)}));
    testing_support::runTask(player.stop());
}

// On the real clock, with a tool whose sets take two seconds each before iOS 17: the tool sleeps
// each point's time on top of that, so it falls behind the run. Once it is far enough behind, a new
// child plays on from the run's own point; a tool that keeps its pace is left alone to the end.
TEST(PlayerRealTime, AToolThatFallsBehindItsTrackIsStartedAgainFromWhereTheRunIs) {
    RealTimePlayer run;
    FakeTools& tools = run.tools;
    DesktopPlayback& player = run.player();
    tools.setOption("play.seconds", "paced");
    tools.setOption("play.set.seconds", "2");
    auto& settings = run.settings();
    settings.setSpeed(route_core::SpeedProfile::custom(36));
    settings.setRepeat(PlaybackRepeat::once);
    // Remembers that an error was seen at any time, so that both waits below end early instead of
    // running out.
    bool failed = false;
    QObject::connect(&player, &Notifier::changed,
                     [&] { failed = failed || player.state().status == DesktopPlaybackStatus::error; });
    testing_support::runTask(player.play(iphone("16.7.2"), line(120), std::nullopt));  // 12 s

    // Any of the three outcomes ends the wait; the checks after it say which one it was.
    ASSERT_TRUE(waitUntil(
        [&] { return tools.playCount() >= 2 || failed || player.state().status == DesktopPlaybackStatus::finished; }));
    ASSERT_FALSE(failed) << player.state().error.value_or(QString()).toStdString();
    ASSERT_EQ(tools.playCount(), 2) << "the late tool played the route to its end";
    // From now on the sets take no time: the new child keeps its pace.
    tools.setOption("play.set.seconds", "0");
    const int indexAtRestart = player.state().index;
    const auto& samples = player.state().timeline->samples();
    const double firstLat = readTrack(tools.playedGpx(2)).lats.value(0);
    // Stays at -1 when no sample matches, and then the lower bound below fails.
    int restartedAt = -1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Each latitude occurs once on a straight run to the north. Neighbouring samples are 10 m
        // apart, about 9e-5 degrees, so this margin cannot match two of them.
        if (std::abs(samples[i].lat - firstLat) < 1e-7) restartedAt = static_cast<int>(i);
    }
    // The late tool had set about one point in three; the new one starts at the run's point. The
    // run goes on while the new child starts and this test notices it (seconds on a loaded
    // machine), so the run's point then is only bounded: past half of where the run is now, far
    // ahead of the late tool's third.
    EXPECT_GE(restartedAt, 4);
    EXPECT_LE(restartedAt, indexAtRestart);
    // If the run is at index 8 by now, the new child must have started at 5 or later. A child that
    // went on from the late tool's own point, near index 2 or 3, fails here.
    EXPECT_GT(2 * restartedAt, indexAtRestart);
    std::printf("[ figures  ] the late child was replaced %d s into the run\n", restartedAt);

    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::finished || failed; }));
    EXPECT_EQ(tools.playCount(), 2) << "a tool in pace was started again";
    testing_support::runTask(player.stop());
}

TEST_F(PlayerTest, PlayDropsAHeldPlaceOnceAfterItsStopAndBeforeReadingTheSettings) {
    QList<DesktopPlaybackStatus> seen;
    // -1 shows that the handler never ran, which 0 clears could not.
    int clearsSeen = -1;
    int calls = 0;
    // The phones' sessions drop what holds a place, and say so before they do.
    QObject::connect(&container_.read(phoneSessionsProvider), &PhoneSessions::holdsForgotten, [&] {
        ++calls;
        seen << state().status;
        clearsSeen = callsWith("clear").size();
        settings().setSpeed(route_core::SpeedProfile::custom(72));
    });
    settingsFor(PlaybackRepeat::once);
    play(iphone("16.7.2"), line(100));
    EXPECT_EQ(calls, 1);
    play(iphone("16.7.2"), line(100));
    EXPECT_EQ(calls, 2);
    // The second play begins while the first run is still playing, yet the handler sees `idle`:
    // the old run has been stopped completely by then, and the new one is not `starting` yet.
    EXPECT_EQ(seen, (QList<DesktopPlaybackStatus>{DesktopPlaybackStatus::idle, DesktopPlaybackStatus::idle}));
    // Each call overwrites the number, so this is what the second play saw.
    EXPECT_EQ(clearsSeen, 1) << "the second play's stop had cleared the phone before the hold was dropped";
    // 100 m at 72 km/h: the speed set while the hold was dropped is the one played.
    EXPECT_EQ(state().timeline->cycleDuration(), sec(5));
}

TEST_F(PlayerTest, AndroidStartsBuildTheTimelineBeforeTheyNeedASavedRouteAndTheCompanionLink) {
    Device android;
    android.id = QStringLiteral("R58N123");
    android.name = QStringLiteral("Galaxy A52");
    android.platform = DevicePlatform::android;
    android.osVersion = QStringLiteral("14");
    android.connection = QStringLiteral("adb");
    settingsFor(PlaybackRepeat::once);
    play(android, line(50));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    EXPECT_EQ(state().error, QString("Pick a saved route to play on Android"));
    // The timeline is there despite the error, so the build came before the check for a saved
    // route and the route can still be shown.
    EXPECT_TRUE(state().timeline);

    route_core::SavedRoute saved;
    saved.id = QStringLiteral("gqll7vatq8");
    saved.name = QStringLiteral("Canal walk");
    // With a saved route the start gets past that check and fails at the next step, the link to
    // the phone.
    testing_support::runTask(player().play(android, line(50), saved));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error) << ::testing::PrintToString(state());
    ASSERT_TRUE(state().error);
    EXPECT_TRUE(state().error->startsWith("Could not talk to Galaxy A52: ")) << "no adb here";
    EXPECT_TRUE(state().timeline);
    EXPECT_EQ(state().routeId, saved.id);
    // Playing a saved route also makes it the selected one, and that stays so although the start
    // failed.
    EXPECT_EQ(container_.read(selectedRouteProvider).state(), std::optional<QString>(saved.id));
    EXPECT_TRUE(callsWith("clear").isEmpty()) << "an Android run is not cleared through pymobiledevice3";
}

}  // namespace
}  // namespace vepra
