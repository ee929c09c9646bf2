#include "features/phone/application/iphone_session.h"
#include "features/phone/application/phone_sessions.h"
#include "features/places/application/place_joystick.h"
#include "features/toolchain/domain/pmd3_route.h"
#include "foundation/core/number_text.h"
#include "place_hold_fixture.h"

#include <QDateTime>
#include <QSignalSpy>

#include <signal.h>

namespace vepra {
namespace {

// The place hold over the fake iPhone helper: a point, a step of the stick and a clear are each
// one request on the helper's open channel.
class HelperHoldTest : public PlaceHoldTest {
protected:
    void SetUp() override {
        VEPRA_NEEDS_SHELL_FAKES();
        PlaceHoldTest::SetUp();
        tools_.install("vepra_location");
        const QString helper = tools_.toolPath("vepra_location");
        container_.override(helperLauncherProvider, [helper](ProviderContainer&) {
            return std::make_unique<HelperLauncher>([helper] {
                return std::optional<ToolCommand>(ToolCommand{helper, {}});
            });
        });
    }

    QList<QStringList> told(const QString& udid = kUdid) {
        QList<QStringList> words;
        for (const auto& record : tools_.helperTold(udid)) words << record.words;
        return words;
    }

    static QStringList setWords(const GeoPoint& p) {
        return {"set", foundation::numberText(p.lat), foundation::numberText(p.lng)};
    }
};

TEST_F(HelperHoldTest, EachPointAndTheClearAreOneRequestToOneHelperStartedInThePhonesForm) {
    struct Case {
        QString version;
        QString form;
    } cases[] = {{"16.7.2", "lockdown"}, {"17.2", "tunneld"}, {"17.4", "userspace"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        // One phone per case: each has a session, and a helper, of its own.
        Device phone = iphone(c.version);
        phone.id = kUdid + "-" + c.form;
        const GeoPoint point = at(52.3731234, 4.8928765);
        ASSERT_EQ(holdAt(phone, point, QStringLiteral("Dam")), std::nullopt);
        // Confirmed by the phone before the hold says so.
        EXPECT_EQ(told(phone.id), QList<QStringList>{setWords(point)});
        runTask(hold().move(90, 100, 1.4));
        const GeoPoint moved = route_core::destination(point, 90, 100);
        runTask(hold().moveTo(at(52.1, 4.1), 45, 0));
        runTask(hold().stop());
        EXPECT_EQ(told(phone.id),
                  (QList<QStringList>{setWords(point), setWords(moved), setWords(at(52.1, 4.1)), {"clear"}}));
        EXPECT_EQ(pmd3Calls("set").size(), 0) << "the tool's own set ran beside the helper";
        EXPECT_EQ(pmd3Calls("auto-mount").size(), 0) << "the helper mounts as it connects";
        EXPECT_EQ(tools_.helperStarts(phone.id), QStringList{c.form});
        // The next hold on the same phone asks the helper that is open.
        ASSERT_EQ(holdAt(phone, point), std::nullopt);
        EXPECT_EQ(tools_.helperStarts(phone.id).size(), 1);
        runTask(hold().stop());
    }
    EXPECT_TRUE(errors_.reports().isEmpty()) << errors_.reports().join("\n").toStdString();
}

TEST_F(HelperHoldTest, EveryStepOfASixSecondGestureIsOneRequestAndTheLastReachesThePhone) {
    tools_.setOption("helper.delay", "0.05");
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    // The stick's seconds pass here, each once the phone has its step: the pace of a real
    // gesture (a second between steps, far more than an answer takes), however slowly a loaded
    // machine runs the helper.
    testing_support::ManualScheduler stickClock;
    GeoPoint last;
    {
        PlaceJoystick stick(hold(), stickClock, [] { return 18.0; });
        stick.changed(JoystickValue{90, 1});
        for (int second = 0; second < 6; ++second) {
            ASSERT_TRUE(waitUntil([&] { return told().size() >= second + 2; })) << "the step at second " << second;
            stickClock.advance(1s);
        }
        ASSERT_TRUE(waitUntil([&] { return told().size() >= 8; })) << "the step at second 6";
        stick.changed(std::nullopt);
        stickClock.advance(1s);
        // The hold's point is the phone's once the phone confirmed the last step.
        ASSERT_TRUE(waitUntil([&] { return hold().state() && told().back() == setWords(hold().state()->point); }));
        last = hold().state()->point;
    }
    EXPECT_EQ(told().back(), setWords(last));
    const QList<QStringList> given = told();
    // The hold, then a step at once and one every second: none dropped, none doubled, and the
    // released stick sends no more.
    ASSERT_EQ(given.size(), 8);
    for (int i = 1; i < given.size(); ++i) {
        EXPECT_GT(given[i][2].toDouble(), given[i - 1][2].toDouble()) << "the phone went back at " << i;
    }
    EXPECT_EQ(tools_.helperStarts(kUdid).size(), 1);
    EXPECT_EQ(pmd3Calls("set").size(), 0);
    runTask(hold().stop());
    EXPECT_EQ(told().back(), QStringList{"clear"});
}

// The helper's failures are sentences of their own in the interface's language: never the tool's
// traceback or a URL.
TEST_F(HelperHoldTest, AHelperThatCannotConnectFailsTheHoldWithItsSentence) {
    struct Case {
        const char* kind;
        QString sentence;
    } cases[] = {
        {"image_offline", "The iPhone's developer image could not be downloaded: this computer is offline"},
        {"developer_mode_off", "Developer Mode is off on the iPhone."},
        {"no_usbmuxd", "The iPhone service (usbmuxd) is not running on this computer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        tools_.setOption("helper.fail", c.kind);
        EXPECT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), c.sentence);
        EXPECT_EQ(hold().state(), std::nullopt);
        EXPECT_EQ(pmd3Calls("set").size(), 0) << "a phone's refusal is no reason to try the tool instead";
    }
}

// A helper that cannot work here (an older pymobiledevice3 in the environment: it ends before
// it says anything) leaves the phone to the tool's own commands.
TEST_F(HelperHoldTest, AHelperThatEndsBeforeItIsReadyLeavesThePhoneToTheTool) {
    container_.override(helperLauncherProvider, [](ProviderContainer&) {
        return std::make_unique<HelperLauncher>([] {
            return std::optional<ToolCommand>(ToolCommand{"/bin/sh", {"-c", "exit 1", "helper"}});
        });
    });
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    EXPECT_EQ(pmd3Calls("set", 1).size(), 1);
    runTask(hold().stop());
}

// The tunnel went while a point was on its way: a new helper, once, and the point is given.
TEST_F(HelperHoldTest, ALostTunnelStartsTheHelperOnceMoreAndSendsThePointAgain) {
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    tools_.setOption("helper.error.set.once", "tunnel_lost");
    runTask(hold().move(90, 10, 2.8));
    ASSERT_TRUE(hold().state());
    const GeoPoint moved = route_core::destination(at(52.0, 4.0), 90, 10);
    EXPECT_EQ(told().back(), setWords(moved));
    EXPECT_EQ(tools_.helperStarts(kUdid).size(), 2);
    EXPECT_FALSE(hold().lastEnd());
}

// From iOS 17 the helper holds the phone by living: when it dies, it is started once more with
// the held point, and when that one dies too the hold ends.
TEST_F(HelperHoldTest, AHelperThatDiesIsStartedOnceMoreThenTheHoldEnds) {
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    auto* session = qobject_cast<IphoneSession*>(container_.read(phoneSessionsProvider).find(kUdid));
    ASSERT_NE(session, nullptr);
    const qint64 first = session->helperPid();
    ASSERT_GT(first, 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return session->helperPid() != 0 && session->helperPid() != first; }));
    ASSERT_TRUE(waitUntil([&] { return told().size() == 2; }));
    EXPECT_EQ(told().back(), setWords(at(52.0, 4.0)));
    ASSERT_TRUE(hold().state());

    QSignalSpy ended(&hold(), &DesktopPlaceHold::endedOnItsOwn);
    ::kill(static_cast<pid_t>(session->helperPid()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_EQ(ended.at(0).at(0).toString(), "The phone stopped holding the place: The iPhone helper ended.");
}

// Unplugged while it holds: the hold ends on its own with the phone's sentence, and the helper
// goes with the session.
TEST_F(HelperHoldTest, AnUnpluggedPhoneEndsTheHoldAndItsHelper) {
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    PhoneSessions& phones = container_.read(phoneSessionsProvider);
    auto* session = qobject_cast<IphoneSession*>(phones.find(kUdid));
    ASSERT_NE(session, nullptr);
    const qint64 helper = session->helperPid();
    QSignalSpy ended(&hold(), &DesktopPlaceHold::endedOnItsOwn);
    phones.listed({}, true, true);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toString(), "The phone stopped holding the place: The iPhone is not connected.");
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(helper); }));
    runTask(hold().stop());
    EXPECT_EQ(told(), QList<QStringList>{setWords(at(52.0, 4.0))}) << "nothing is sent to a phone that went";
}

// A route that plays takes the phone over on the helper's own channel: the helper stays open for
// the run, and nothing clears the phone in between.
TEST_F(HelperHoldTest, ARouteThatPlaysTakesThePhoneOverOnTheHelpersChannelWithoutAClear) {
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    auto* session = qobject_cast<IphoneSession*>(container_.read(phoneSessionsProvider).find(kUdid));
    ASSERT_NE(session, nullptr);
    const qint64 helper = session->helperPid();
    runTask(hold().forget());
    EXPECT_EQ(hold().state(), std::nullopt);
    hold().handedOver();
    EXPECT_TRUE(processAlive(helper)) << "the run's channel went with the hold";
    EXPECT_EQ(session->helperPid(), helper);
    EXPECT_EQ(told(), QList<QStringList>{setWords(at(52.0, 4.0))});
}

}  // namespace
}  // namespace vepra
