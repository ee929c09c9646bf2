// The player over the fake iPhone helper: a play, the paused point, each cycle and the stop are
// each one request on the session's open channel, and the run holds no process of its own.
#include "features/phone/application/iphone_session.h"
#include "features/phone/application/phone_sessions.h"
#include "features/playback/application/desktop_playback.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/monotonic_clock.h"
#include "features/common/application/provider_container.h"
#include "features/routes/application/desktop_player_settings.h"
#include "foundation/core/number_text.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"
#include "testing/scheduler_clock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

namespace vepra {
namespace helper_play {
namespace {

using namespace std::chrono_literals;
using route_core::GeoPoint;
using route_core::GeoRoute;
using route_core::PlaybackRepeat;
using testing_support::FakeTools;
using testing_support::processAlive;
using testing_support::runTask;
using testing_support::waitUntil;

const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E802E");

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
GeoRoute line(double metres) {
    GeoRoute r;
    r.name = QStringLiteral("Canal walk");
    GeoPoint start;
    start.lat = 52.37;
    start.lng = 4.89;
    r.points = {start, route_core::destination(start, 0, metres)};
    return r;
}

QList<double> trackLats(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<double> lats;
    static const QRegularExpression point(QStringLiteral("<trkpt lat=\"([-0-9.]+)\""));
    for (auto m = point.globalMatch(QString::fromUtf8(f.readAll())); m.hasNext();)
        lats << m.next().captured(1).toDouble();
    return lats;
}

class HelperPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VEPRA_NEEDS_SHELL_FAKES();
        tools_.install("vepra_location");
        const QString helper = tools_.toolPath("vepra_location");
        container_.override(helperLauncherProvider, [helper](ProviderContainer&) {
            return std::make_unique<HelperLauncher>([helper] {
                return std::optional<ToolCommand>(ToolCommand{helper, {}});
            });
        });
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        container_.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        settings().setSpeed(route_core::SpeedProfile::custom(36));
    }

    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    DesktopPlayerSettings& settings() { return container_.read(desktopPlayerSettingsProvider); }
    PhoneSessions& phones() { return container_.read(phoneSessionsProvider); }
    const DesktopPlaybackState& state() { return player().state(); }
    void tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) scheduler_.advance(1s);
    }

    QList<QStringList> told() {
        QList<QStringList> words;
        for (const auto& record : tools_.helperTold(kUdid)) words << record.words;
        return words;
    }
    QList<QStringList> toldOf(const QString& op) {
        QList<QStringList> found;
        for (const QStringList& w : told()) {
            if (w.value(0) == op) found << w;
        }
        return found;
    }
    QStringList setWordsOf(const route_core::TimelineSample& sample) {
        return {"set", foundation::numberText(sample.lat), foundation::numberText(sample.lng)};
    }
    IphoneSession* session() { return qobject_cast<IphoneSession*>(phones().find(kUdid)); }
    void unplugDuringARun(bool byHelper);

    QTemporaryDir support_;
    QTemporaryDir tmp_;
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    FakeTools tools_{{"pymobiledevice3"}};
    testing_support::ScopedErrorSink errors_;
    testing_support::ManualScheduler scheduler_;
    testing_support::SchedulerClock clock_{scheduler_};
    ProviderContainer container_;
};

// Play, pause, resume and stop in each connect form: the helper is asked, the tool never.
TEST_F(HelperPlayerTest, PlayPauseResumeAndStopAreEachOneRequestToTheSessionsHelper) {
    struct Case {
        QString version;
        QString form;
    } cases[] = {{"16.7.2", "lockdown"}, {"17.2", "tunneld"}, {"17.4", "userspace"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        tools_.clearCalls();
        QFile::remove(tools_.stateDir() + "/helper.log." + kUdid);
        QFile::remove(tools_.stateDir() + "/helper.starts." + kUdid);
        settings().setRepeat(PlaybackRepeat::once);
        runTask(player().play(iphone(c.version), line(80), std::nullopt));
        ASSERT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
        ASSERT_EQ(toldOf("play").size(), 1);
        const QString firstTrack = toldOf("play")[0].value(1);
        EXPECT_EQ(toldOf("play")[0].value(2), "0") << "the track starts at the run's index";
        EXPECT_EQ(trackLats(firstTrack).size(), static_cast<int>(state().timeline->samples().size()));
        tick(3);
        runTask(player().pause());
        ASSERT_EQ(state().status, DesktopPlaybackStatus::paused);
        const bool holdsByLiving = c.version != "16.7.2";
        if (holdsByLiving) {
            // From iOS 17 the paused point is held on the channel; the set ends the play there.
            EXPECT_EQ(told().last(), setWordsOf(*state().sample()));
        } else {
            // Before, the phone keeps the point by itself: the play only stops.
            ASSERT_TRUE(waitUntil([&] { return told().last() == QStringList{"stop"}; }))
                << told().last().join(' ').toStdString();
        }
        runTask(player().resume());
        ASSERT_EQ(state().status, DesktopPlaybackStatus::playing);
        ASSERT_EQ(toldOf("play").size(), 2);
        const QList<double> resumed = trackLats(toldOf("play")[1].value(1));
        ASSERT_FALSE(resumed.isEmpty());
        EXPECT_NEAR(resumed[0], state().timeline->samples()[3].lat, 1e-7) << "from the paused sample";
        runTask(player().stop());
        EXPECT_EQ(state().status, DesktopPlaybackStatus::idle);
        EXPECT_EQ(told().last(), QStringList{"clear"});
        EXPECT_EQ(toldOf("stop").size(), holdsByLiving ? 0 : 1) << "nothing asks the phone twice";
        EXPECT_EQ(tools_.helperStarts(kUdid), QStringList{c.form});
        EXPECT_TRUE(tools_.calls("pymobiledevice3").isEmpty())
            << "the tool ran beside the helper: " << tools_.calls("pymobiledevice3").value(0).join(' ').toStdString();
        EXPECT_TRUE(waitUntil([&] {
            // What the program's own loop does between two events.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !QFile::exists(firstTrack);
        })) << "a track outlived its play";
        // One phone per session: the next case is another phone version on a fresh session.
        phones().end(kUdid);
    }
    EXPECT_TRUE(errors_.reports().isEmpty()) << errors_.reports().join("\n").toStdString();
}

// From iOS 17 each cycle of a loop is a new play on the same channel: the phone is never
// cleared in between.
TEST_F(HelperPlayerTest, Ios17LoopCyclesArePlaysOnTheOpenChannelWithoutAClear) {
    settings().setRepeat(PlaybackRepeat::loop);
    runTask(player().play(iphone("17.4"), line(30), std::nullopt));
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
    const auto cycle = std::chrono::duration_cast<std::chrono::seconds>(state().timeline->samples().back().offset);
    tick(static_cast<int>(cycle.count()) + 1);
    ASSERT_TRUE(waitUntil([&] { return toldOf("play").size() == 2; })) << ::testing::PrintToString(state());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    EXPECT_TRUE(toldOf("clear").isEmpty());
    EXPECT_TRUE(toldOf("stop").isEmpty()) << "the next play ends the last one there";
    runTask(player().stop());
    EXPECT_EQ(told().last(), QStringList{"clear"});
}

// The helper died under a play: the run goes on once from where it is over a new helper.
TEST_F(HelperPlayerTest, AHelperThatDiesUnderAPlayIsStartedOnceMoreFromWhereTheRunIs) {
    settings().setRepeat(PlaybackRepeat::once);
    runTask(player().play(iphone("17.4"), line(1000), std::nullopt));
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing);
    tick(5);
    const qint64 first = session()->helperPid();
    ASSERT_GT(first, 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return toldOf("play").size() == 2; }));
    EXPECT_EQ(tools_.helperStarts(kUdid).size(), 2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
    const QList<double> again = trackLats(toldOf("play")[1].value(1));
    ASSERT_FALSE(again.isEmpty());
    EXPECT_NEAR(again[0], state().timeline->samples()[5].lat, 1e-7);
    runTask(player().stop());
}

// A play the helper could not go on with: a lost tunnel is worth one new start over a new helper
// from where the run is; any other failure ends the run with the helper's sentence.
TEST_F(HelperPlayerTest, APlayThatFailsOnTheHelperStartsOnceMoreOnlyWhenTheTunnelWent) {
    settings().setRepeat(PlaybackRepeat::once);
    tools_.setOption("helper.play.seconds", "0.2");
    tools_.setOption("helper.play.fails", "tunnel_lost");
    runTask(player().play(iphone("17.4"), line(1000), std::nullopt));
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
    // Read as the first play came: the next one plays on.
    tools_.setOption("helper.play.fails", "");
    ASSERT_TRUE(waitUntil([&] { return toldOf("play").size() == 2; }));
    EXPECT_EQ(tools_.helperStarts(kUdid).size(), 2);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
    runTask(player().stop());

    tools_.setOption("helper.play.fails", "internal");
    runTask(player().play(iphone("17.4"), line(1000), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return state().status == DesktopPlaybackStatus::error; }));
    EXPECT_EQ(state().error, "The iPhone helper failed: the play failed");
    EXPECT_EQ(toldOf("play").size(), 3) << "a refusal is not tried again";
    runTask(player().stop());
    EXPECT_EQ(told().last(), QStringList{"clear"});
}

// Unplugged while a route plays: the phone's session ends and takes whatever held the phone with
// it; the run fails with the phone's sentence instead of pointing at a session that is gone, and
// Stop still ends it.
void HelperPlayerTest::unplugDuringARun(bool byHelper) {
    if (!byHelper) {
        container_.override(helperLauncherProvider,
                            [](ProviderContainer&) { return std::make_unique<HelperLauncher>(); });
        tools_.setOption("play.mode", "no-exit");
        tools_.setOption("play.seconds", "gate");
    }
    settings().setRepeat(PlaybackRepeat::once);
    runTask(player().play(iphone("17.4"), line(1000), std::nullopt));
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
    qint64 holder = 0;
    if (byHelper) {
        holder = session()->helperPid();
    } else {
        ASSERT_TRUE(waitUntil([&] { return tools_.playPid(1).has_value(); }));
        holder = *tools_.playPid(1);
    }
    ASSERT_GT(holder, 0);
    tick(2);
    phones().listed({}, true, true);
    EXPECT_EQ(phones().find(kUdid), nullptr);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error);
    EXPECT_EQ(state().error, "The iPhone is not connected.");
    EXPECT_TRUE(waitUntil([&] { return !processAlive(holder); })) << "a holder outlived its session";
    // The run's ticks find nothing to point at.
    tick(3);
    runTask(player().stop());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::idle);

    // A list that may be missing iPhones ends no iPhone's session.
    runTask(player().play(iphone("17.4"), line(1000), std::nullopt));
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing) << state().error.value_or("").toStdString();
    phones().listed({}, false, true);
    EXPECT_NE(phones().find(kUdid), nullptr);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    runTask(player().stop());
}

TEST_F(HelperPlayerTest, AnUnpluggedPhoneEndsItsSessionAndTheRunFailsHoldingNothing) { unplugDuringARun(true); }

TEST_F(HelperPlayerTest, AnUnpluggedPhoneEndsTheToolsPlayWithItsSession) { unplugDuringARun(false); }

// What the phone fakes is its session's to say, from before the first point until the clear.
TEST_F(HelperPlayerTest, TheSessionSaysWhatThePhoneFakesUntilTheClearIsConfirmed) {
    settings().setRepeat(PlaybackRepeat::once);
    int changes = 0;
    QObject::connect(&phones(), &PhoneSessions::fakingChanged, [&] { ++changes; });
    runTask(player().play(iphone("17.4"), line(80), std::nullopt));
    ASSERT_EQ(phones().faking().size(), 1u);
    EXPECT_EQ(phones().faking()[0].second, Faking::route);
    EXPECT_EQ(changes, 1);
    tools_.setOption("helper.error.clear", "tunnel_lost");
    runTask(player().stop());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::idle);
    ASSERT_EQ(phones().faking().size(), 1u) << "a clear that did not reach the phone leaves it faking";
    tools_.setOption("helper.error.clear", "");
    EXPECT_EQ(runTask(phones().giveBack(iphone("17.4"))), std::nullopt);
    EXPECT_TRUE(phones().faking().empty());
    EXPECT_EQ(told().last(), QStringList{"clear"});
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace helper_play
}  // namespace vepra
