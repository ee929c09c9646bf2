#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace vepra {
namespace {

using testing_support::runTask;
using testing_support::waitUntil;

const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");

TEST(SystemProcessRunner, RunCollectsExitCodeAndBothOutputs) {
    testing_support::FakeTools fake;
    fake.respond("python3", "version", "out text\n", "err text\n", 3);
    SystemProcessRunner runner;
    const ProcessResult r = runTask(runner.run(fake.toolPath("python3"), {"--version"}));
    EXPECT_EQ(r, (ProcessResult{3, "out text\n", "err text\n"}));
    ASSERT_EQ(fake.calls().size(), 1);
    EXPECT_EQ(fake.calls()[0].args, QStringList{"--version"});
}

TEST(SystemProcessRunner, ArgumentsReachTheChildUnsplit) {
    testing_support::FakeTools fake;
    SystemProcessRunner runner;
    const QStringList args{"a b", "$(id)", "`x`", "'q'", "*", "--", ""};
    runTask(runner.run(fake.toolPath("adb"), args));
    EXPECT_EQ(fake.calls("adb"), QList<QStringList>{args});
}

TEST(SystemProcessRunner, MissingProgramFailsWithProcessStartException) {
    SystemProcessRunner runner;
    for (const QString& exe : {QStringLiteral("/nonexistent/pymobiledevice3"), QStringLiteral("no-such-tool-vepra")}) {
        try {
            runTask(runner.run(exe, {"version"}));
            FAIL() << "no failure";
        } catch (const ProcessStartException& e) {
            EXPECT_EQ(e.executable(), exe);
            EXPECT_EQ(e.arguments(), QStringList{"version"});
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_THROW(runTask(runner.start(exe, {})), ProcessStartException);
    }
}

TEST(SystemProcessRunner, ATimeOutKillsTheChildAndFails) {
    testing_support::FakeTools fake;
    fake.hang("pymobiledevice3", "version");
    SystemProcessRunner runner;
    // The kill of the child is only seen once the fake got as far as starting it, which a loaded
    // machine can delay past any fixed limit: a run that timed out before that is made again with
    // twice the limit.
    for (auto limit = testing_support::kHangLimit;; limit *= 2) {
        EXPECT_THROW(runTask(runner.run(fake.toolPath("pymobiledevice3"), {"version"}, limit)),
                     ProcessTimeoutException);
        if (fake.hangingChild("pymobiledevice3") || limit >= testing_support::kPatience) break;
    }
    ASSERT_TRUE(fake.hangingChild("pymobiledevice3"));
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(*fake.hangingChild("pymobiledevice3")); }));
}

TEST(SystemProcessRunner, KillEndsTheWholeTree) {
    testing_support::FakeTools fake;
    SystemProcessRunner runner;
    auto process =
        runTask(runner.start(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, Pmd3Route::userspace, 1, 2)));
    QByteArray out;
    QObject::connect(process.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    // The prompt comes after the helper child started: once it is streamed, the tree is whole.
    // Python prints it into a pipe at once only because the runner's children run unbuffered.
    ASSERT_TRUE(waitUntil([&] { return out.contains("Press Ctrl+C to send a SIGINT"); }));
    ASSERT_TRUE(fake.hangingChild("pymobiledevice3").has_value());
    const qint64 child = *fake.hangingChild("pymobiledevice3");
    ASSERT_TRUE(testing_support::processAlive(child));
    EXPECT_FALSE(process->hasExited());
    process->kill();
    EXPECT_EQ(runTask(process->waitForExit()), -1);
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(child); }));
}

TEST(SystemProcessRunner, DroppingARunningProcessEndsItsTree) {
    testing_support::FakeTools fake;
    SystemProcessRunner runner;
    // From iOS 17 the set waits, with a helper of its own.
    auto process =
        runTask(runner.start(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, Pmd3Route::userspace, 1, 2)));
    ASSERT_TRUE(waitUntil([&] { return fake.hangingChild("pymobiledevice3").has_value(); }));
    const qint64 child = *fake.hangingChild("pymobiledevice3");
    const qint64 leader = process->pid();
    process.reset();
    EXPECT_TRUE(
        waitUntil([&] { return !testing_support::processAlive(child) && !testing_support::processAlive(leader); }));
}

TEST(SystemProcessRunner, StartedChildrenKeepAnOpenInputAwaitedOnesGetNone) {
    testing_support::FakeTools fake;
    // The Windows tool's set from iOS 17 waits for a line of input: awaited, it ends at once.
    fake.setOption("pmd3.os", "windows");
    SystemProcessRunner runner;
    const ProcessResult awaited = runTask(runner.run(
        fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, Pmd3Route::userspace, 1, 2), testing_support::kPatience));
    EXPECT_EQ(awaited.exitCode, 0);
    auto started =
        runTask(runner.start(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, Pmd3Route::userspace, 1, 2)));
    EXPECT_EQ(runTask(started->waitForExit(std::chrono::milliseconds(300))), std::nullopt);
    started->kill();
    runTask(started->waitForExit());
}

// A tool that ends but leaves a helper of its own running, and says the helper's pid; and one
// that says its own pid and its helper's and then waits for the helper.
#ifdef Q_OS_WIN
const QStringList kLeavesAHelper = {"--fake-leave-helper"};
const QStringList kHoldsAHelper = {"--fake-hold-helper"};
#else
const QStringList kLeavesAHelper = {"-c", "sleep 100000 >/dev/null 2>&1 & echo $!"};
const QStringList kHoldsAHelper = {"-c", "sleep 100000 >/dev/null 2>&1 & echo $$ $!; wait"};
#endif

// The program those are for: the shell, or on Windows the stand-in, whose helper is a sleeping
// copy of itself.
class ToolWithAHelper {
public:
    QString program() const {
#ifdef Q_OS_WIN
        return fake_.toolPath("tool");
#else
        return QStringLiteral("/bin/sh");
#endif
    }
    bool alive(qint64 pid) const {
#ifdef Q_OS_WIN
        return fake_.runsHere(pid);
#else
        return testing_support::processAlive(pid);
#endif
    }

private:
#ifdef Q_OS_WIN
    testing_support::FakeTools fake_{QStringList{"tool"}};
#endif
};

TEST(SystemProcessRunner, HelpersEndWithTheToolThatStartedThem) {
    const ToolWithAHelper tool;
    SystemProcessRunner runner;
    const ProcessResult result = runTask(runner.run(tool.program(), kLeavesAHelper, testing_support::kPatience));
    EXPECT_EQ(result.exitCode, 0);
    const qint64 helper = result.stdoutText.trimmed().toLongLong();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(waitUntil([&] { return !tool.alive(helper); })) << "the helper outlived its tool";

    auto started = runTask(runner.start(tool.program(), kLeavesAHelper));
    QByteArray out;
    QObject::connect(started.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    EXPECT_EQ(runTask(started->waitForExit()), 0);
    ASSERT_TRUE(waitUntil([&] { return !out.trimmed().isEmpty(); }));
    const qint64 second = out.trimmed().toLongLong();
    ASSERT_GT(second, 0);
    EXPECT_TRUE(waitUntil([&] { return !tool.alive(second); }));
}

// Run only as the child of the test below: holds the tool it is given (with a helper) until it
// is killed.
TEST(ProcessTreeHelper, HoldsAToolUntilKilled) {
    if (!qEnvironmentVariableIsSet("VEPRA_TREE_HELPER")) GTEST_SKIP() << "started by ChildrenDieWithAKilledApplication";
    SystemProcessRunner runner;
    auto tool = runTask(runner.start(qEnvironmentVariable("VEPRA_TREE_HELPER"), kHoldsAHelper));
    QByteArray out;
    QObject::connect(tool.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    ASSERT_TRUE(waitUntil([&] { return out.contains('\n'); }));
    std::printf("pids %s\n", out.trimmed().constData());
    std::fflush(stdout);
    waitUntil([] { return false; }, std::chrono::hours(1));
}

TEST(SystemProcessRunner, ChildrenDieWithAKilledApplication) {
    // The application's own environment, before the tool's fakes take PATH over.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const ToolWithAHelper tool;
    QProcess app;
    env.insert("VEPRA_TREE_HELPER", tool.program());
    app.setProcessEnvironment(env);
    app.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProcessTreeHelper.HoldsAToolUntilKilled"});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray out;
    QList<QByteArray> pids;
    ASSERT_TRUE(waitUntil([&] {
        out += app.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("pids ")) pids = line.mid(5).trimmed().split(' ');
        }
        return pids.size() == 2;
    })) << out.toStdString();
    const qint64 leader = pids[0].toLongLong();
    const qint64 helper = pids[1].toLongLong();
    ASSERT_TRUE(tool.alive(leader));
    ASSERT_TRUE(tool.alive(helper));
    app.kill();  // SIGKILL, or TerminateProcess: no chance to end anything itself
    ASSERT_TRUE(app.waitForFinished());
    EXPECT_TRUE(waitUntil([&] { return !tool.alive(leader); })) << "the tool outlived the app";
    EXPECT_TRUE(waitUntil([&] { return !tool.alive(helper); })) << "its helper outlived the app";
}

TEST(SystemProcessRunner, StartStreamsOutputAndReportsTheExit) {
    testing_support::FakeTools fake;
    SystemProcessRunner runner;
    auto process = runTask(runner.start(fake.toolPath("adb"), {"version"}));
    QByteArray out;
    QObject::connect(process.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    QSignalSpy exited(process.get(), &RunningProcess::exited);
    EXPECT_EQ(runTask(process->waitForExit()), 0);
    EXPECT_TRUE(out.startsWith("Android Debug Bridge version 1.0.41\n"));
    EXPECT_EQ(exited.count(), 1);
    process->kill();  // no effect after the end
    EXPECT_EQ(process->exitCode(), 0);
}

// Output on both streams and the end can all come in one pass of the event loop: the waiter is
// resumed once, and the deliveries after it find nothing to resume.
TEST(SystemProcessRunner, AWaitResumesOnceWhenOutputAndTheEndComeTogether) {
    SystemProcessRunner runner;
#ifdef Q_OS_WIN
    // A tool that says a line on each stream and ends.
    testing_support::FakeTools fake({"adb"});
    fake.respond("adb", "version", "out\n", "err\n");
    const QString program = fake.toolPath("adb");
    const QStringList arguments{"version"};
#else
    const QString program = QStringLiteral("/bin/sh");
    const QStringList arguments{"-c", "echo out; echo err >&2"};
#endif
    for (int round = 0; round < 20; ++round) {
        auto process = runTask(runner.start(program, arguments));
        int resumed = 0;
        auto wait = [&]() -> QCoro::Task<void> {
            co_await process->waitForOutputOrExit(std::chrono::seconds(30));
            ++resumed;
        };
        auto task = wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the child ends meanwhile
        ASSERT_TRUE(waitUntil([&] { return process->exitCode().has_value() && resumed > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(resumed, 1);
    }
}

}  // namespace
}  // namespace vepra
