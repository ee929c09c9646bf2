#include "features/toolchain/data/toolchain_probe.h"
#include "features/toolchain/data/tunnel_command.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::FakeTools;
using testing_support::runTask;

// A port nothing listens on.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Only a case with a hanging tool sets the limit short.
ToolchainProbeSettings quickSettings(std::chrono::milliseconds toolLimit = testing_support::kPatience) {
    ToolchainProbeSettings s;
    s.tunnelPort = closedPort();
    s.toolTimeout = toolLimit;
    return s;
}

TEST(ToolchainProbe, FindsEachToolWithItsVersion) {
    VEPRA_NEEDS_SHELL_FAKES();
    FakeTools fake;
    SystemProcessRunner runner;
    ToolchainProbe probe(runner, quickSettings());
    const ToolchainStatus status = runTask(probe.check());
    EXPECT_EQ(status.python, (ToolInfo{fake.toolPath("python3"), "3.12.4"}));
    EXPECT_EQ(status.pymobiledevice3, (ToolInfo{fake.toolPath("pymobiledevice3"), "4.14.6"}));
    // adb's first line carries the protocol version.
    EXPECT_EQ(status.adb, (ToolInfo{fake.toolPath("adb"), "1.0.41"}));
    EXPECT_FALSE(status.tunnelRunning);
    QList<QStringList> calls;
    for (const auto& c : fake.calls()) calls << (QStringList{c.tool} + c.args);
    EXPECT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls.contains(QStringList({"python3", "--version"})));
    EXPECT_TRUE(calls.contains(QStringList({"pymobiledevice3", "version"})));
    EXPECT_TRUE(calls.contains(QStringList({"adb", "version"})));
}

TEST(ToolchainProbe, WhereEachVersionIsLookedFor) {
    VEPRA_NEEDS_SHELL_FAKES();
    struct Case {
        const char* what;
        QString tool;
        QByteArray out, err;
        int rc;
        std::optional<QString> version;
    } cases[] = {
        {"python on standard error", "python3", "", "Python 2.7.18\n", 0, "2.7.18"},
        {"python, both outputs in order", "python3", "no number\n", "Python 3.9.1\n", 0, "3.9.1"},
        {"pymobiledevice3 on standard error only", "pymobiledevice3", "", "4.1.2\n", 0, std::nullopt},
        {"pymobiledevice3 failing but printing", "pymobiledevice3", "4.2.0\n", "Traceback\n", 1, "4.2.0"},
        {"adb without a dotted number", "adb", "Android Debug Bridge\n", "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeTools fake;
        fake.respond(c.tool, "version", c.out, c.err, c.rc);
        SystemProcessRunner runner;
        ToolchainProbe probe(runner, quickSettings());
        const ToolchainStatus s = runTask(probe.check());
        const ToolInfo& info = c.tool == "python3" ? s.python : c.tool == "adb" ? s.adb : s.pymobiledevice3;
        EXPECT_EQ(info, (ToolInfo{fake.toolPath(c.tool), c.version})) << c.what;
    }
}

TEST(ToolchainProbe, MissingAndHungTools) {
    VEPRA_NEEDS_SHELL_FAKES();
    FakeTools fake({"pymobiledevice3", "adb"});
    fake.hang("adb", "version");
    SystemProcessRunner runner;
    // The tree kill is only seen if the fake got as far as starting its child before the time-out,
    // which a loaded machine can delay past any fixed limit: a check that timed out before that is
    // made again with twice the limit.
    ToolchainStatus s;
    for (auto limit = testing_support::kHangLimit;; limit *= 2) {
        ToolchainProbe probe(runner, quickSettings(limit));
        s = runTask(probe.check());
        if (fake.hangingChild("adb") || limit >= testing_support::kPatience) break;
    }
    EXPECT_EQ(s.python, ToolInfo{});
    EXPECT_FALSE(s.python.found());
    // Killed after its time-out: found, without a version.
    EXPECT_EQ(s.adb, (ToolInfo{fake.toolPath("adb"), std::nullopt}));
    EXPECT_TRUE(s.adb.found());
    ASSERT_TRUE(fake.hangingChild("adb"));
    EXPECT_TRUE(testing_support::waitUntil([&] { return !testing_support::processAlive(*fake.hangingChild("adb")); }));
    EXPECT_TRUE(fake.calls("python3").isEmpty());
}

TEST(ToolchainProbe, TunnelTestConnectsToTheServicePort) {
    FakeTools fake(QStringList{});
    SystemProcessRunner runner;
    QTcpServer tunnel;
    ASSERT_TRUE(tunnel.listen(QHostAddress::LocalHost, 0));
    ToolchainProbeSettings settings = quickSettings();
    settings.tunnelPort = tunnel.serverPort();
    settings.tunnelTimeout = testing_support::kPatience;
    EXPECT_TRUE(runTask(ToolchainProbe(runner, settings).check()).tunnelRunning);
    EXPECT_TRUE(testing_support::waitUntil([&] { return tunnel.hasPendingConnections(); }));

    // A refused connection answers at once: it never waits for the time-out.
    ToolchainProbeSettings refused = quickSettings();
    refused.tunnelTimeout = testing_support::kPatience;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runTask(ToolchainProbe(runner, refused).check(), 2 * testing_support::kPatience).tunnelRunning);
    EXPECT_LT(clock.elapsed(), testing_support::kPatience.count());
    EXPECT_EQ(ToolchainProbeSettings{}.tunnelPort, 49151);
    EXPECT_EQ(ToolchainProbeSettings{}.tunnelTimeout, std::chrono::milliseconds(300));
}

TEST(ToolchainProbe, FirstVersion) {
    struct Case {
        QString text;
        std::optional<QString> version;
    } cases[] = {
        {"Python 3.12.4", "3.12.4"},
        {"Android Debug Bridge version 1.0.41\nVersion 35.0.2-12147458\n", "1.0.41"},
        {"v10", std::nullopt},
        {"4.14.6\n", "4.14.6"},
        {"release 2. then 3.1", "3.1"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolchainProbe::firstVersion(c.text), c.version) << c.text.toStdString();
}

TEST(ToolchainProbe, InstallRunsPipForTheUserAndTheNextCheckFindsTheTool) {
    VEPRA_NEEDS_SHELL_FAKES();
    FakeTools fake({"python3", "adb"});
    fake.makePipInstallPymobiledevice3();
    SystemProcessRunner runner;
    ToolchainProbe probe(runner, quickSettings());
    EXPECT_FALSE(runTask(probe.check()).pymobiledevice3.found());
    const ProcessResult result = runTask(probe.installPymobiledevice3());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(fake.calls("python3").last(),
              (QStringList{"-m", "pip", "install", "--user", "--upgrade", "pymobiledevice3"}));
    EXPECT_EQ(runTask(probe.check()).pymobiledevice3,
              (ToolInfo{fake.homeDir() + "/.local/bin/pymobiledevice3", "4.14.6"}));
}

TEST(ToolchainProbe, InstallFailuresReachTheCaller) {
    VEPRA_NEEDS_SHELL_FAKES();
    FakeTools fake({"python3"});
    fake.respond("python3", "pip-install", "", "ERROR: No matching distribution found\n", 1);
    SystemProcessRunner runner;
    ToolchainProbe probe(runner, quickSettings());
    EXPECT_EQ(runTask(probe.installPymobiledevice3()).stderrText, "ERROR: No matching distribution found\n");
    // With no Python at all the bare name is started, and its start failure passes on.
    fake.remove("python3");
    EXPECT_THROW(runTask(probe.installPymobiledevice3()), ProcessStartException);
}

// Records what it was asked and answers with a fixed result.
class RecordingRunner : public ProcessRunner {
public:
    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString, QStringList) override {
        throw ProcessStartException("x", {}, "not here", 0);
        co_return std::unique_ptr<RunningProcess>();
    }
    QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                                   std::optional<std::chrono::milliseconds>) override {
        asked << CommandLine{executable, arguments};
        co_return ProcessResult(answer);
    }
    QList<CommandLine> asked;
    ProcessResult answer;
};

TEST(ToolchainProbe, StartTunnelRunsTheElevatedStarterForTheFoundTool) {
    VEPRA_NEEDS_SHELL_FAKES();
    FakeTools fake({"pymobiledevice3"});
    RecordingRunner runner;
    runner.answer = {126, "", "Request dismissed\n"};
    ToolchainProbe probe(runner, quickSettings());
    EXPECT_EQ(runTask(probe.startTunnel()), runner.answer);
    ASSERT_EQ(runner.asked.size(), 1);
    EXPECT_EQ(runner.asked[0], tunnelStartCommand(fake.toolPath("pymobiledevice3"), currentHostPlatform(),
                                                  systemWindowsFolder()));
    fake.remove("pymobiledevice3");
    runTask(probe.startTunnel());
    EXPECT_EQ(runner.asked[1], tunnelStartCommand("pymobiledevice3", currentHostPlatform(), systemWindowsFolder()));
}

}  // namespace
}  // namespace vepra
