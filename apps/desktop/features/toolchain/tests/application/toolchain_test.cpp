/*
 * Drives a Toolchain with a probe that answers from a queue and a clock that moves only by hand,
 * so loading, refreshing, starting the tunnel and installing are tested without running a tool. A
 * Toolchain checks once when it is built and again after later actions, and each check takes one
 * step off the queue, so a test must queue a step for each check it causes. The usual order is to
 * start the work, advance the clock, then wait until the result arrives. The last test builds the
 * Toolchain through the provider container instead.
 */
#include "features/toolchain/application/toolchain_providers.h"
#include "testing/manual_scheduler.h"
#include "testing/no_process_runner.h"
#include "testing/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <deque>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::ManualScheduler;
using testing_support::NoRunner;
using testing_support::runTask;
using testing_support::waitUntil;

// The version serves as a label that tells one queued status from another.
ToolchainStatus statusWithAdb(const QString& version) {
    return ToolchainStatus{}.withAdb(ToolInfo{"/usr/bin/adb", version});
}

// Each check answers the next queued status after the queued delay on the manual scheduler.
class ScriptedProbe : public ToolchainProbe {
public:
    ScriptedProbe(ProcessRunner& r, ManualScheduler& s) : ToolchainProbe(r), scheduler(s) {}
    // The step is taken before the wait, so overlapping checks get their steps in the order they
    // were called, not the order they finish. A step of 0ms ends without touching the clock, and a
    // failing step throws only after its delay. The queue must not be empty here, since front() on
    // an empty deque is undefined.
    QCoro::Task<ToolchainStatus> check() override {
        ++checks;
        auto [after, status, fail] = script.front();
        script.pop_front();
        if (after.count() > 0) co_await delay(scheduler, after);
        if (fail) throw foundation::StateError("probe broke");
        co_return status;
    }
    QCoro::Task<ProcessResult> startTunnel() override {
        ++tunnels;
        // Thrown inside a coroutine, so the exception is stored in the task and reaches the caller
        // when it awaits the result, as a failed process start would. The call is already counted
        // by then.
        if (noElevator) throw ProcessStartException("/usr/bin/pkexec", {}, "No such file or directory", 0);
        co_return ProcessResult(tunnelResult);
    }
    // A fixed text, because the expected messages below repeat it word for word.
    QString manualTunnelCommand() const override { return "sudo /v/bin/python -m pymobiledevice3 remote tunneld"; }
    QCoro::Task<ProcessResult> installPymobiledevice3() override {
        ++installs;
        co_return ProcessResult(installResult);
    }
    QCoro::Task<bool> shutdownTunnel() override {
        ++shutdowns;
        co_return true;
    }
    // One answer to a check: how long it takes on the manual clock, what it returns, and whether
    // it throws instead.
    struct Step {
        std::chrono::milliseconds after;
        ToolchainStatus status;
        bool fail = false;
    };
    ManualScheduler& scheduler;
    std::deque<Step> script;
    int checks = 0, tunnels = 0, installs = 0, shutdowns = 0;
    bool noElevator = false;
    ProcessResult tunnelResult, installResult;
};

// The probe keeps references to the runner and the scheduler, so it is declared after them and
// destroyed before them.
struct ToolchainFixture : ::testing::Test {
    NoRunner runner;
    ManualScheduler scheduler;
    ScriptedProbe probe{runner, scheduler};
};

TEST_F(ToolchainFixture, StartsLoadingThenHoldsTheCheckAndKeepsItDuringARefresh) {
    probe.script = {{10ms, statusWithAdb("1.0.41")}, {10ms, statusWithAdb("1.0.42")}, {10ms, {}, true}};
    Toolchain toolchain(probe, scheduler);
    // The first step needs 10ms and the clock has not moved, so there is no value yet.
    EXPECT_TRUE(toolchain.state().isLoading());
    scheduler.advance(10ms);
    ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));
    EXPECT_EQ(*toolchain.state().valueOrNull(), statusWithAdb("1.0.41"));

    auto refresh = toolchain.refresh();
    // The refresh is still waiting for its 10ms, and the earlier value must stay readable
    // meanwhile instead of falling back to loading.
    EXPECT_EQ(*toolchain.state().valueOrNull(), statusWithAdb("1.0.41"));
    scheduler.advance(10ms);
    runTask(std::move(refresh));
    EXPECT_EQ(*toolchain.state().valueOrNull(), statusWithAdb("1.0.42"));

    auto failing = toolchain.refresh();
    scheduler.advance(10ms);
    runTask(std::move(failing));
    // An exception from the probe becomes the error state; it does not escape from the refresh
    // task.
    EXPECT_EQ(toolchain.state().errorText(), "Bad state: probe broke");
}

// The slow refresh starts first and would end at 50ms with "old"; the fast one starts second and
// ends at 10ms with "new". Applying results in order of arrival would leave the outdated status in
// place.
TEST_F(ToolchainFixture, OnlyTheNewestOfOverlappingChecksIsApplied) {
    probe.script = {{0ms, statusWithAdb("1")}, {50ms, statusWithAdb("old")}, {10ms, statusWithAdb("new")}};
    Toolchain toolchain(probe, scheduler);
    scheduler.advance(0ms);
    ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));
    // Created after the first load, so that the signal for that load is not counted.
    QSignalSpy spy(&toolchain, &Notifier::changed);
    auto slow = toolchain.refresh();
    auto fast = toolchain.refresh();
    scheduler.advance(10ms);
    runTask(std::move(fast));
    EXPECT_EQ(*toolchain.state().valueOrNull(), statusWithAdb("new"));
    // 10ms have passed already, so this reaches the 50ms at which the slow check ends.
    scheduler.advance(40ms);
    runTask(std::move(slow));
    EXPECT_EQ(*toolchain.state().valueOrNull(), statusWithAdb("new"));
    // One signal, for "new": neither starting the refreshes nor dropping the late result may
    // notify.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ToolchainFixture, StartTunnelRefreshesTwoSecondsAfterTheStarterEnds) {
    probe.script = {{0ms, {}}, {0ms, ToolchainStatus{}.withTunnelRunning(true)}};
    probe.tunnelResult = {1, "", "  The operation was canceled by the user.\r\n"};
    Toolchain toolchain(probe, scheduler);
    scheduler.advance(0ms);
    ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));

    // The outer optional tells whether the task has finished, the inner one whether it gave a
    // message. A single optional could not tell "still running" from "no message".
    std::optional<std::optional<QString>> message;
    // The lambda needs a name that outlives the task: a coroutine reaches its captures through the
    // lambda object, and a temporary one would be gone while the task is still suspended.
    auto taskBody = [&]() -> QCoro::Task<void> { message = co_await toolchain.startTunnel(); };
    auto task = taskBody();
    EXPECT_TRUE(waitUntil([&] { return probe.tunnels == 1; }));
    // One millisecond short of the two seconds: the only check so far must be the one made at
    // construction.
    scheduler.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.checks, 1);
    scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return message.has_value(); }));
    EXPECT_EQ(probe.checks, 2);
    EXPECT_TRUE(toolchain.state().valueOrNull()->tunnelRunning);
    // The starter's exit code 1 still gives its error text, trimmed of spaces and line end,
    // although the second check found the tunnel running.
    EXPECT_EQ(*message, std::optional<QString>("The operation was canceled by the user."));
}

// An exit code of 0 from the starter is not taken as success. The status is checked again every
// two seconds, up to kTunnelChecks times, until the service answers; if it never does, the message
// points to the manual command.
TEST_F(ToolchainFixture, AStartThePowerShellCallReportsDoneCountsOnlyOnceTheServiceAnswers) {
    struct Case {
        int answersAtCheck;  // 0: never
        std::optional<QString> message;
        int checks;
    } cases[] = {
        {2, std::nullopt, 2},
        // It says how to see why, not to allow a prompt the user already allowed.
        {0,
         QString("The tunnel service stopped right after it started. To see why, run in a terminal: "
                 "sudo /v/bin/python -m pymobiledevice3 remote tunneld"),
         Toolchain::kTunnelChecks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answersAtCheck);
        ManualScheduler clock;
        ScriptedProbe scripted(runner, clock);
        // This step is for the check at construction; the loop adds one for each check that may
        // follow the start.
        scripted.script = {{0ms, {}}};
        for (int i = 1; i <= Toolchain::kTunnelChecks; ++i) {
            // Counting starts at 1, so 0 matches no step and the service never answers. With 2,
            // the first check after the start finds nothing and the second finds it running.
            scripted.script.push_back({0ms, ToolchainStatus{}.withTunnelRunning(i == c.answersAtCheck)});
        }
        // The elevated process was launched, so PowerShell exits 0 whether tunneld lives or not.
        scripted.tunnelResult = {0, "", ""};
        Toolchain toolchain(scripted, clock);
        clock.advance(0ms);
        ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));
        std::optional<std::optional<QString>> message;
        auto taskBody = [&]() -> QCoro::Task<void> { message = co_await toolchain.startTunnel(); };
        auto task = taskBody();
        for (int i = 0; i < Toolchain::kTunnelChecks && !message; ++i) {
            // The next pause must be on the clock before it is advanced; time moved earlier would
            // not count towards it. A finished message ends the wait too, because then no further
            // pause comes.
            ASSERT_TRUE(waitUntil([&] { return clock.pending() > 0 || message.has_value(); }));
            clock.advance(2s);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return message.has_value(); }));
        EXPECT_EQ(*message, c.message);
        // The added 1 is the check at construction: with an answer at check 2 the total is 3.
        EXPECT_EQ(scripted.checks, 1 + c.checks);
        // Only the service this run started is ended with it, and once.
        const bool started = !c.message.has_value();
        EXPECT_EQ(toolchain.startedTunnel(), started);
        // Called twice on purpose: the first call clears the started mark, so the second must not
        // send another shutdown. In the case that never answered, neither call sends one.
        runTask(toolchain.endStartedTunnel());
        runTask(toolchain.endStartedTunnel());
        EXPECT_EQ(scripted.shutdowns, started ? 1 : 0);
        EXPECT_FALSE(toolchain.startedTunnel());
    }
}

// PowerShell can write its errors as CLIXML, with the text inside XML elements and the line end
// written as _x000D__x000A_. The header line, the markup and that escaped line end must all be
// gone from the message.
TEST_F(ToolchainFixture, ARefusedPromptGivesPowerShellsMessageWithoutItsClixml) {
    probe.script = {{0ms, {}}, {0ms, {}}};
    probe.tunnelResult = {
        1, "",
        "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
        "<S S=\"Error\">The operation was canceled by the user._x000D__x000A_</S></Objs>"};
    Toolchain toolchain(probe, scheduler);
    scheduler.advance(0ms);
    ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));
    std::optional<std::optional<QString>> message;
    auto taskBody = [&]() -> QCoro::Task<void> { message = co_await toolchain.startTunnel(); };
    auto task = taskBody();
    ASSERT_TRUE(waitUntil([&] { return scheduler.pending() > 0; }));
    scheduler.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return message.has_value(); }));
    EXPECT_EQ(*message, std::optional<QString>("The operation was canceled by the user."));
}

// Here the start throws instead of returning an exit code. Nothing advances the clock during the
// call, so a two-second pause on this path would never end.
TEST_F(ToolchainFixture, WithoutPkexecTheStartSaysWhatToDoInstead) {
    probe.script = {{0ms, {}}, {0ms, {}}};
    probe.noElevator = true;
    Toolchain toolchain(probe, scheduler);
    scheduler.advance(0ms);
    ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));
    // The failure is the message, never only a start failure on standard error; the status is
    // checked again at once.
    EXPECT_EQ(runTask(toolchain.startTunnel()),
              std::optional<QString>("pkexec, which asks for the administrator password, is not installed. Install it "
                                     "(sudo apt install pkexec) or run in a terminal: sudo /v/bin/python -m "
                                     "pymobiledevice3 remote tunneld"));
    EXPECT_EQ(probe.checks, 2);
}

// pkexec uses 126 for a dismissed prompt and 127 when authorization is not obtained, and those get
// sentences of their own. Any other code belongs to the tool. In the second case the blank line
// inside the error text is dropped; in the third the time, logger name and level in front of the
// error are removed.
TEST_F(ToolchainFixture, PkexecsOwnAnswersBecomeSentences) {
    struct Case {
        ProcessResult result;
        const char* message;
    } cases[] = {
        {{126, "", "Error executing command as another user: Request dismissed\n"},
         "The password prompt was closed, so the tunnel service did not start. Start it again and enter your password."},
        {{127, "", "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n"},
         "Administrator rights were not given: Error executing command as another user: Not authorized\nThis incident "
         "has been reported."},
        // The tool itself ran as root and failed: its own error.
        {{1, "", "2026-12-17 10:44:56 vm __main__[19010] ERROR Address already in use\n"}, "Address already in use"},
    };
    for (const Case& c : cases) {
        // A clock and a probe for each case, so no count, queued step or pending pause carries
        // over to the next.
        ManualScheduler clock;
        ScriptedProbe scripted(runner, clock);
        scripted.script = {{0ms, {}}, {0ms, {}}};
        scripted.tunnelResult = c.result;
        Toolchain toolchain(scripted, clock);
        clock.advance(0ms);
        ASSERT_TRUE(waitUntil([&] { return toolchain.state().hasValue(); }));
        std::optional<std::optional<QString>> message;
        auto taskBody = [&]() -> QCoro::Task<void> { message = co_await toolchain.startTunnel(); };
        auto task = taskBody();
        ASSERT_TRUE(waitUntil([&] { return clock.pending() > 0; }));
        clock.advance(2s);
        ASSERT_TRUE(waitUntil([&] { return message.has_value(); }));
        EXPECT_EQ(*message, std::optional<QString>(c.message)) << c.result.exitCode;
    }
}

TEST_F(ToolchainFixture, InstallRefreshesAtOnceAndGivesTheLinesThatSayWhatFailed) {
    // One step for the check at construction and one for each of the three installs.
    probe.script = {{0ms, {}}, {0ms, {}}, {0ms, {}}, {0ms, {}}};
    Toolchain toolchain(probe, scheduler);
    probe.installResult = {0, "Successfully installed\n", ""};
    EXPECT_EQ(runTask(toolchain.install()), std::nullopt);
    // The check at construction plus the one after the install, with the clock never advanced.
    EXPECT_EQ(probe.checks, 2);
    // Offline pip: four retries before the two lines that say what failed.
    QString offline;
    // Counts down so that the retry totals read 3, 2, 1, 0.
    for (int i = 4; i > 0; --i) {
        offline += QString(
                       "WARNING: Retrying (Retry(total=%1, connect=None, read=None, redirect=None, status=None)) "
                       "after connection broken by 'NewConnectionError('<pip._vendor.urllib3.connection."
                       "HTTPSConnection object at 0x7f>: Failed to establish a new connection: [Errno -3] Temporary "
                       "failure in name resolution')': /simple/pymobiledevice3/\n")
                       .arg(i - 1);
    }
    offline +=
        "ERROR: Could not find a version that satisfies the requirement pymobiledevice3==11.45.0 (from "
        "versions: none)\nERROR: No matching distribution found for pymobiledevice3==11.45.0\n";
    probe.installResult = {1, "", offline};
    // Only the two ERROR lines are kept; the four warnings before them would bury the cause.
    EXPECT_EQ(runTask(toolchain.install()),
              std::optional<QString>("ERROR: Could not find a version that satisfies the requirement pymobiledevice3=="
                                     "11.45.0 (from versions: none)\nERROR: No matching distribution found for "
                                     "pymobiledevice3==11.45.0"));
    // A failed install is followed by a check as well.
    EXPECT_EQ(probe.checks, 3);
    // No ERROR line (venv's own failure is on standard output): the last lines.
    probe.installResult = {1, "one\ntwo\nthree\nfour\nFailing command: /d/pymobiledevice3/bin/python\n", ""};
    // Standard error is empty, so the text comes from standard output: the last three of its five
    // lines, with "one" and "two" left out.
    EXPECT_EQ(runTask(toolchain.install()),
              std::optional<QString>("three\nfour\nFailing command: /d/pymobiledevice3/bin/python"));
}

TEST(ToolchainProviders, TheContainerMakesOneOfEach) {
    ProviderContainer container;
    ManualScheduler scheduler;
    NoRunner runner;
    // Both overrides come before the first read, because that read builds the Toolchain from them.
    container.overrideWithValue<Scheduler>(schedulerProvider, scheduler);
    container.overrideWithValue<ProcessRunner>(processRunnerProvider, runner);
    Toolchain& toolchain = container.read(toolchainProvider);
    // Compares addresses: a second read must give the same object, not an equal one.
    EXPECT_EQ(&toolchain, &container.read(toolchainProvider));
    // With no tool startable everything is missing, which is a status, not a failure.
    ASSERT_TRUE(waitUntil([&] { return !toolchain.state().isLoading(); }));
    ASSERT_TRUE(toolchain.state().hasValue());
    EXPECT_FALSE(toolchain.state().valueOrNull()->adb.version.has_value());
}

}  // namespace
}  // namespace vepra
