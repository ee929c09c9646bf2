// The Android driver against the fake adb: real child processes, the enable pauses on a manual
// scheduler.
#include "features/phone/data/android_driver.h"

#include "features/common/domain/companion_app.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/patience.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeTools;
using testing_support::runTask;
using testing_support::waitUntil;

// Stands both at the head of the fake's device line and behind each `-s` in the expected calls, so
// the phone that is listed and the phone that is asked for stay the same one.
const QString kSerial = QStringLiteral("R58N123");

Device galaxy() {
    Device d;
    d.id = kSerial;
    d.name = QStringLiteral("Galaxy A52");
    d.platform = DevicePlatform::android;
    d.osVersion = QStringLiteral("14");
    d.connection = QStringLiteral("adb");
    d.state = DeviceState::ready;
    return d;
}

// The fake adb answers at once, but a loaded machine can hold up one of its runs for seconds:
// here only a hang reaches a step's limit.
AndroidDriver::Options patient() {
    AndroidDriver::Options options;
    options.stepLimit = testing_support::kPatience;
    return options;
}

// The driver is declared last because it works through the runner and the scheduler: it is built
// after them and destroyed before them. The fake adb comes first, so it is in place before
// anything can run it.
class AndroidDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools_.setAdbDevices({kSerial + " device usb:1-1 product:a52q model:Galaxy_A52 device:a52q transport_id:3"});
        // The port the fake prints when asked to forward `tcp:0`. The link's local port, its
        // client's port and the `--remove tcp:41235` of the later checks all come from this value.
        tools_.setOption("adb.forward.port", "41235");
    }

    // Runs connect to its end, moving the manual clock through every enable pause.
    std::shared_ptr<AndroidLink> connect() {
        // Started without waiting for its end: the pauses run on the manual clock, which only this
        // loop moves, so waiting here would stall at the first pause.
        auto task = testing_support::startTask(driver_.connect(galaxy()));
        while (!task.finished()) {
            EXPECT_TRUE(waitUntil([&] { return task.finished() || scheduler_.pending() > 0; }))
                << "connect neither ended nor waited";
            // The step is as long as one enable pause, so `scheduler_.now()` divided by 250 ms
            // tells how many pauses connect took. The check comes again because the wait above
            // also ends when connect has finished with nothing pending.
            if (scheduler_.pending() > 0) scheduler_.advance(250ms);
        }
        // Throws what connect threw, which is why the tests put their try blocks around this
        // helper.
        return task.result();
    }

    QList<QStringList> adbCalls() { return tools_.calls("adb"); }
    int broadcasts() {
        int n = 0;
        // Compares whole arguments, so an action name that merely contained the word would not be
        // counted.
        for (const QStringList& c : adbCalls()) n += c.contains("broadcast") ? 1 : 0;
        return n;
    }

    FakeTools tools_{{"adb"}};
    SystemProcessRunner runner_;
    testing_support::ManualScheduler scheduler_;
    AndroidDriver driver_{runner_, scheduler_, patient()};
};

TEST_F(AndroidDriverTest, ConnectForwardsStartsAndEnablesTheAppThenDisconnectRemovesTheForward) {
    const auto link = connect();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->serial(), kSerial);
    EXPECT_EQ(link->localPort(), 41235) << "the port adb printed, line break and all";
    EXPECT_EQ(link->client().port(), 41235);
    EXPECT_EQ(link->client().timeout(), 10s);
    EXPECT_EQ(AndroidDriver::Options{}.stepLimit, 15s) << "the program's own limit of each adb step";
    // The list is compared whole, so an extra call or another order fails too. With `tcp:0` adb
    // picks a free port on the computer; 8765 is the port on the phone. `--ez` hands the app a
    // boolean extra.
    EXPECT_EQ(adbCalls(),
              (QList<QStringList>{
                  {"-s", kSerial, "forward", "tcp:0", "tcp:8765"},
                  {"-s", kSerial, "shell", "am", "start", "-n", companionActivity()},
                  {"-s", kSerial, "shell", "am", "broadcast", "-a", companionEnableAction(), "--ez", "enabled", "true"},
              }));
    EXPECT_EQ(scheduler_.now(), 0ms) << "no pause after an answer that listens";
    EXPECT_EQ(companionEnableAction(), companionPackage() + ".API");
    EXPECT_TRUE(companionActivity().startsWith(companionPackage() + "/"));

    // Without this the comparison below would also hold the three calls of connect.
    tools_.clearCalls();
    runTask(driver_.disconnect(link));
    EXPECT_EQ(adbCalls(), (QList<QStringList>{{"-s", kSerial, "forward", "--remove", "tcp:41235"}}));
}

TEST_F(AndroidDriverTest, AForwardThatFailsOrPrintsNoPortIsAnAdbCouldNotReachFailure) {
    struct Case {
        const char* what;
        QByteArray out;
        QByteArray err;
        int exitCode;
        QString message;
    } cases[] = {
        {"exit code 1", "", "error: device offline\n", 1, "adb could not reach Galaxy A52: error: device offline"},
        {"empty output", "", "", 0, "adb could not reach Galaxy A52: "},
        {"no number", "cannot bind listener\n", "  busy  ", 0, "adb could not reach Galaxy A52: busy"},
        {"port and failure", "41235\n", "error: more than one device\n", 1,
         "adb could not reach Galaxy A52: error: more than one device"},
    };
    for (const Case& c : cases) {
        // The answer is tied to the forward of this one serial. The cases show the order of
        // judgement: a port with exit code 1 still fails, output without a number fails although
        // the exit code is 0, and the message takes the trimmed error output ("  busy  " gives
        // "busy"), not the standard output.
        tools_.respond("adb", "forward-" + kSerial, c.out, c.err, c.exitCode);
        // One fake serves all four cases, so its record is emptied before each; otherwise the
        // second case would already count two calls.
        tools_.clearCalls();
        try {
            connect();
            ADD_FAILURE() << c.what << ": connected";
        } catch (const AndroidLinkException& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        EXPECT_EQ(adbCalls().size(), 1) << c.what << ": nothing runs after a failed forward";
    }
}

TEST_F(AndroidDriverTest, TheEnableBroadcastIsTriedAtMost48TimesWithAPauseBetween) {
    tools_.setOption("adb.companion.listening", "false");
    // The fake begins to answer at the 48th broadcast, the last one the driver makes.
    tools_.setOption("adb.companion.listening.after", "48");
    const auto link = connect();
    ASSERT_TRUE(link);
    EXPECT_EQ(broadcasts(), 48) << "an answer at the last attempt still opens the link";
    // Pauses lie only between attempts when the last one succeeds: 48 attempts give 47 pauses,
    // 11750 ms.
    EXPECT_EQ(scheduler_.now(), 47 * 250ms);
    // The open link still sends through the forward, so it has to survive the failed attempts
    // before it.
    for (const QStringList& c : adbCalls()) EXPECT_FALSE(c.contains("--remove"));
}

TEST_F(AndroidDriverTest, AnAppThatNeverAnswersRemovesTheForwardAndSaysSo) {
    tools_.setOption("adb.companion.listening", "false");
    try {
        connect();
        ADD_FAILURE() << "connected";
    } catch (const AndroidLinkException& e) {
        EXPECT_EQ(e.message(),
                  QString("Vepra on Galaxy A52 did not answer. Unlock the phone, open Vepra once, then try again."));
    }
    EXPECT_EQ(broadcasts(), 48) << "no 49th attempt";
    // One pause more than in the test above: the 48th attempt also fails and is followed by its
    // pause before the driver gives up, which makes 12000 ms.
    EXPECT_EQ(scheduler_.now(), 48 * 250ms);
    EXPECT_EQ(adbCalls().last(), (QStringList{"-s", kSerial, "forward", "--remove", "tcp:41235"}));
    EXPECT_EQ(adbCalls().size(), 1 + 1 + 48 + 1) << "forward, start, 48 broadcasts and one removal";
}

TEST_F(AndroidDriverTest, AdbThatCannotStartPassesThroughAndAMissingPhoneIsAnAdbFailure) {
    // adb itself still starts, but the forward finds no such phone, so its error text comes back
    // inside the driver's own sentence.
    tools_.setAdbDevices({});
    try {
        connect();
        ADD_FAILURE() << "connected";
    } catch (const AndroidLinkException& e) {
        EXPECT_EQ(e.message(), QString("adb could not reach Galaxy A52: adb: error: device 'R58N123' not found"));
    }

    // Now there is no executable to start. That error keeps its own type and is not turned into an
    // `AndroidLinkException`, so callers can tell a missing adb from a missing phone.
    tools_.remove("adb");
    EXPECT_THROW(connect(), ProcessStartException);
}

TEST_F(AndroidDriverTest, AConnectWhoseDriverGoesMeanwhileStopsWithoutTouchingAdbAgain) {
    // The program closing while a phone starts: the driver goes while connect waits between
    // enable attempts, and what it waited for comes later.
    tools_.setOption("adb.companion.listening", "false");
    // A driver of its own on the heap, so it can be destroyed while connect is suspended. The
    // runner and the scheduler belong to the fixture and outlive it.
    auto driver = std::make_unique<AndroidDriver>(runner_, scheduler_, patient());
    auto task = testing_support::startTask(driver->connect(galaxy()));
    ASSERT_TRUE(waitUntil([&] { return scheduler_.pending() > 0; })) << "connect never paused";
    // Counted once connect is pausing, so the calls before the first pause are already in the
    // record and any later one shows as a difference.
    const qsizetype before = adbCalls().size();
    driver.reset();
    // Fires the pause the suspended connect waits for. It resumes with its driver already gone and
    // has to end with an exception, without running adb and without hanging.
    scheduler_.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return task.finished(); }));
    EXPECT_THROW(task.result(), AndroidLinkException);
    EXPECT_EQ(adbCalls().size(), before) << "no adb call after the driver went";
}

}  // namespace
}  // namespace vepra
