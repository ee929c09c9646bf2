#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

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
    EXPECT_THROW(runTask(runner.run(fake.toolPath("pymobiledevice3"), {"version"}, testing_support::kHangLimit)),
                 ProcessTimeoutException);
    ASSERT_TRUE(fake.hangingChild("pymobiledevice3"));
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(*fake.hangingChild("pymobiledevice3")); }));
}

TEST(SystemProcessRunner, KillEndsTheWholeTree) {
    testing_support::FakeTools fake;
    SystemProcessRunner runner;
    auto process = runTask(runner.start(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, true, 1, 2)));
    QByteArray out;
    QObject::connect(process.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    // The prompt comes after the helper child started: once it is streamed, the tree is whole.
    ASSERT_TRUE(waitUntil([&] { return out.contains("Press ENTER to exit>"); }));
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
    auto process = runTask(runner.start(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, false, 1, 2)));
    ASSERT_TRUE(waitUntil([&] { return fake.hangingChild("pymobiledevice3").has_value(); }));
    const qint64 child = *fake.hangingChild("pymobiledevice3");
    const qint64 leader = process->pid();
    process.reset();
    EXPECT_TRUE(waitUntil([&] {
        return !testing_support::processAlive(child) && !testing_support::processAlive(leader);
    }));
}

TEST(SystemProcessRunner, StartedChildrenKeepAnOpenInputAwaitedOnesGetNone) {
    testing_support::FakeTools fake;
    SystemProcessRunner runner;
    // The location command waits for input: awaited, it ends at once.
    const ProcessResult awaited = runTask(runner.run(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, false, 1, 2),
                                                     testing_support::kPatience));
    EXPECT_EQ(awaited.exitCode, 0);
    auto started = runTask(runner.start(fake.toolPath("pymobiledevice3"), Pmd3::set(kUdid, false, 1, 2)));
    EXPECT_EQ(runTask(started->waitForExit(std::chrono::milliseconds(300))), std::nullopt);
    started->kill();
    runTask(started->waitForExit());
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

}  // namespace
}  // namespace vepra
