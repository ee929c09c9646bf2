/*
 * Checks the probe that finds Python, pymobiledevice3 and adb, reads their versions, asks the
 * tunnel service what it serves, and installs pymobiledevice3 or starts the tunnel. FakeTools puts
 * scripted programs on the search path and records their calls, SystemProcessRunner starts them as
 * processes, and runTask drives a coroutine to its result. The network tests use a local
 * QTcpServer or the fake's own service. Fakes, settings and runner are set up before the probe is
 * asked, and the runner has to outlive the task that uses it.
 */
#include "features/toolchain/data/toolchain_probe.h"
#include "features/toolchain/data/tunnel_command.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace vepra {
namespace {

using testing_support::FakeTools;
using testing_support::runTask;

// A port nothing listens on.
quint16 closedPort() {
    // Port 0 lets the system choose a free port. The number has to be read before close(), after
    // which serverPort() gives 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Only a case with a hanging tool sets the limit short.
ToolchainProbeSettings quickSettings(std::chrono::milliseconds toolLimit = testing_support::kPatience) {
    // A closed port keeps a tunnel service that happens to run on the machine out of the results;
    // tests that want one put their own port in afterwards.
    ToolchainProbeSettings s;
    s.tunnelPort = closedPort();
    s.toolTimeout = toolLimit;
    return s;
}

TEST(ToolchainProbe, FindsEachToolWithItsVersion) {
    FakeTools fake;
    SystemProcessRunner runner;
    ToolchainProbe probe(runner, quickSettings());
    const ToolchainStatus status = runTask(probe.check());
    // Python names itself: the path is its sys.executable.
    EXPECT_EQ(status.python, (ToolInfo{fake.toolPath("python3"), "3.12.4"}));
    EXPECT_FALSE(status.pythonIsStoreAlias);
    EXPECT_EQ(status.pymobiledevice3, (ToolInfo{fake.toolPath("pymobiledevice3"), "4.14.6"}));
    EXPECT_FALSE(status.pymobiledevice3IsPrivate);
    // adb's first line carries the protocol version.
    EXPECT_EQ(status.adb, (ToolInfo{fake.toolPath("adb"), "1.0.41"}));
    EXPECT_FALSE(status.tunnelRunning);
    EXPECT_TRUE(status.tunnelDevices.isEmpty());
    // The calls are compared without regard to order, so the probe is free to run the tools side
    // by side; a size of 3 shows that each was started once.
    QList<QStringList> calls;
    for (const auto& c : fake.calls()) calls << (QStringList{c.tool} + c.args);
    EXPECT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls.contains(QStringList({"python3", "-c", pythonQueryScript()})));
    EXPECT_TRUE(calls.contains(QStringList({"pymobiledevice3", "version"})));
    EXPECT_TRUE(calls.contains(QStringList({"adb", "version"})));
}

TEST(ToolchainProbe, PythonIsWhatItSaysItIs) {
    struct Case {
        const char* what;
        // Standard output of the query script. Only the JSON object counts: in the second case the
        // line hello before it is skipped.
        QByteArray answer;
        int rc;
        std::optional<QString> path;  // none: the launcher's own path
        std::optional<QString> version;
    } cases[] = {
        {"a shim in front of the interpreter names the interpreter",
         R"({"executable": "/opt/py/bin/python3.12", "version": "3.12.4", "venv": true, "userScripts": ""})", 0,
         "/opt/py/bin/python3.12", "3.12.4"},
        {"a site hook printing first", "hello\n{\"executable\": \"/usr/bin/python3\", \"version\": \"3.11.2\"}\n", 0,
         "/usr/bin/python3", "3.11.2"},
        {"an old Python answers too", R"({"executable": "/usr/bin/python2.7", "version": "2.7.18"})", 0,
         "/usr/bin/python2.7", "2.7.18"},
        {"no answer: found, without a version", "Traceback (most recent call last):\n", 1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeTools fake({"python3"});
        fake.respond("python3", "query", c.answer, "", c.rc);
        SystemProcessRunner runner;
        ToolchainProbe probe(runner, quickSettings());
        const ToolchainStatus s = runTask(probe.check());
        // With exit code 1 and no JSON, both values fall back: the path to the launcher that was
        // found, the version to none.
        EXPECT_EQ(s.python, (ToolInfo{c.path.value_or(fake.toolPath("python3")), c.version})) << c.what;
    }
}

TEST(ToolchainProbe, TheStoresPythonIsPassedOver) {
    FakeTools fake({"python3"});
    // What the Store's Python reports behind its alias.
    fake.setOption("python.executable",
                   "C:\\Users\\Ana\\AppData\\Local\\Microsoft\\WindowsApps\\PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0\\python.exe");
    SystemProcessRunner runner;
    ToolchainProbe probe(runner, quickSettings());
    const ToolchainStatus s = runTask(probe.check());
    // The launcher counts as found but gets no version, so the Store's interpreter is not taken
    // for a usable one.
    EXPECT_EQ(s.python, (ToolInfo{fake.toolPath("python3"), std::nullopt}));
    // Two separate answers: nothing to install with, and the reason why. The refusal below names
    // the alias rather than saying that no Python was found.
    const PythonSearch search = runTask(probe.findPython());
    EXPECT_FALSE(search.install.has_value());
    EXPECT_TRUE(search.sawStoreAlias);
    const ProcessResult refused = runTask(probe.installPymobiledevice3());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.stderrText.startsWith("Only the Microsoft Store's python alias was found"))
        << refused.stderrText.toStdString();
    // Judged from the text of the path alone, with either slash and in any case, so it can be
    // checked on any system.
    EXPECT_TRUE(isStoreAlias("C:\\Users\\Ana\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe"));
    EXPECT_TRUE(isStoreAlias("c:/users/ana/appdata/local/microsoft/windowsapps/python3.exe"));
    EXPECT_FALSE(isStoreAlias("C:\\Users\\Ana\\AppData\\Local\\Programs\\Python\\Python314\\python.exe"));
}

TEST(ToolchainProbe, WhereEachVersionIsLookedFor) {
    struct Case {
        const char* what;
        QString tool;
        // The version is read from standard output only, and the exit code does not matter: 4.2.0
        // counts although the tool exits with 1, while 4.1.2 on standard error does not.
        QByteArray out, err;
        int rc;
        std::optional<QString> version;
    } cases[] = {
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
        const ToolInfo& info = c.tool == "adb" ? s.adb : s.pymobiledevice3;
        EXPECT_EQ(info, (ToolInfo{fake.toolPath(c.tool), c.version})) << c.what;
    }
}

TEST(ToolchainProbe, MissingAndHungTools) {
    FakeTools fake({"pymobiledevice3", "adb"});
    fake.hang("adb", "version");
    SystemProcessRunner runner;
    // The tree kill is only seen if the fake got as far as starting its child before the time-out,
    // which a loaded machine can delay past any fixed limit: a check that timed out before that is
    // made again with twice the limit.
    ToolchainStatus s;
    // The loop ends at the first check in which the fake recorded its child, or once the limit has
    // reached kPatience; without a child the ASSERT on hangingChild below then reports the
    // failure. What s holds afterwards is from the last check.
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
    // Killing only adb itself would leave its child running. The wait is there because a killed
    // process can take a moment to disappear.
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
    // Long, because a successful connection does not use it up; the short answer limit below is
    // the one that has to run out.
    settings.tunnelTimeout = testing_support::kPatience;
    // A peer that never answers the listing: running, with no phone.
    settings.tunnelAnswerTimeout = std::chrono::milliseconds(100);
    // The temporary probe lives to the end of the full expression, so it outlasts the task that
    // runTask completes.
    const ToolchainStatus silent = runTask(ToolchainProbe(runner, settings).check());
    EXPECT_TRUE(silent.tunnelRunning);
    EXPECT_TRUE(silent.tunnelDevices.isEmpty());
    EXPECT_TRUE(testing_support::waitUntil([&] { return tunnel.hasPendingConnections(); }));

    // A refused connection answers at once: it never waits for the time-out.
    ToolchainProbeSettings refused = quickSettings();
    refused.tunnelTimeout = testing_support::kPatience;
    QElapsedTimer clock;
    clock.start();
    // runTask gets twice the time, so a probe that waited for its whole time-out would still
    // return and be caught by the clock instead of ending the test here.
    EXPECT_FALSE(runTask(ToolchainProbe(runner, refused).check(), 2 * testing_support::kPatience).tunnelRunning);
    EXPECT_LT(clock.elapsed(), testing_support::kPatience.count());
    EXPECT_EQ(ToolchainProbeSettings{}.tunnelPort, 49151);
    EXPECT_EQ(ToolchainProbeSettings{}.tunnelTimeout, std::chrono::milliseconds(300));
}

// The service's own way to end (GET /shutdown, answered before it stops), needing none of the
// rights it runs with; a service that is not there answers nothing.
TEST(ToolchainProbe, ShutdownAsksTheTunnelServiceToEnd) {
    SystemProcessRunner runner;
    QTcpServer tunnel;
    ASSERT_TRUE(tunnel.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    QObject::connect(&tunnel, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = tunnel.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&request, peer] {
            request += peer->readAll();
            // TCP may deliver the request in pieces; the blank line marks its end, and answering
            // earlier could leave request incomplete for the check below.
            if (!request.contains("\r\n\r\n")) return;
            peer->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n"
                        R"({"operation": "shutdown", "data": true, "message": "Server shutting down..."})");
            // The reply carries no content-length, so closing the connection is what tells the
            // client that the body is complete. Pending data is still sent first.
            peer->disconnectFromHost();
        });
    });
    ToolchainProbeSettings settings = quickSettings();
    settings.tunnelPort = tunnel.serverPort();
    settings.tunnelTimeout = testing_support::kPatience;
    settings.tunnelAnswerTimeout = testing_support::kPatience;
    EXPECT_TRUE(runTask(ToolchainProbe(runner, settings).shutdownTunnel()));
    EXPECT_TRUE(request.startsWith("GET /shutdown HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_FALSE(runTask(ToolchainProbe(runner, quickSettings()).shutdownTunnel()));
}

TEST(ToolchainProbe, TheTunnelServicesListingSaysWhichPhonesItReaches) {
    FakeTools fake({"pymobiledevice3"});
    // Chosen in the test and handed to both sides, the fake service and the probe, so the two meet
    // without the default port.
    const quint16 port = closedPort();
    fake.setOption("tunneld.port", QByteArray::number(port));
    fake.setTunnelServes({"00008110-001A2B3C4D5E6F70", "00008030-000A1B2C3D4E5F60"});
    SystemProcessRunner runner;
    // In the foreground it stays up and answers until it is killed.
    auto service = runTask(runner.start(fake.toolPath("pymobiledevice3"), {"remote", "tunneld"}));
    ToolchainProbeSettings settings = quickSettings();
    settings.tunnelPort = port;
    settings.tunnelAnswerTimeout = testing_support::kPatience;
    ToolchainProbe probe(runner, settings);
    TunnelListing listing;
    // The service needs a moment before it listens, and until then the listing has no devices.
    // listing keeps the last answer for the checks below.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        listing = runTask(probe.tunnelListing());
        return !listing.devices.isEmpty();
    }));
    EXPECT_TRUE(listing.answers);
    EXPECT_EQ(QSet<QString>(listing.devices.begin(), listing.devices.end()),
              (QSet<QString>{"00008110-001A2B3C4D5E6F70", "00008030-000A1B2C3D4E5F60"}));
    const ToolchainStatus s = runTask(probe.check());
    EXPECT_TRUE(s.tunnelServes("00008110-001A2B3C4D5E6F70"));
    EXPECT_FALSE(s.tunnelServes("00008120-0011AA22BB33"));
    EXPECT_FALSE(service->hasExited());
    service->kill();
    runTask(service->waitForExit());

    struct Case {
        QByteArray json;
        // None means that the answer is no listing at all, which is different from a listing
        // without phones: {} gives an empty list, [] gives none. A phone with an empty tunnel list
        // is left out, so A-1 stays and B-2 goes.
        std::optional<QStringList> devices;
    } cases[] = {
        // What the pinned release answers with no phone (testing/pmd3/transcripts/tunneld-listing.out).
        {"{}", QStringList{}},
        {R"({"A-1": [{"tunnel-address": "fd7b::1", "tunnel-port": 61234, "interface": "utun4",
             "auxiliary-metadata": {}, "origin": null}], "B-2": []})",
         QStringList{"A-1"}},
        {"[]", std::nullopt},
        {"<html>", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolchainProbe::parseTunnelListing(c.json), c.devices) << c.json.toStdString();
}

TEST(ToolchainProbe, FirstVersion) {
    struct Case {
        QString text;
        // The first number with a dot and more digits after it. In the fifth text 2. has no digit
        // behind its dot, so 3.1 is taken; v10 has no dot and gives none. In adb's output 1.0.41
        // comes before 35.0.2 and wins.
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

TEST(ToolchainProbe, InstallMakesTheApplicationsOwnEnvironmentAndTheNextCheckRunsItFromThere) {
    FakeTools fake({"python3", "adb", "pymobiledevice3"});
    QTemporaryDir data;
    // Tied to the temporary folder, so the install lands there and not in the user's own data.
    const Pmd3Locator locator(foundation::fixedPath(data.path()));
    SystemProcessRunner runner;
    ToolchainProbe probe(runner, quickSettings(), locator);
    // Before: the launcher on the search path.
    EXPECT_EQ(runTask(probe.check()).pymobiledevice3, (ToolInfo{fake.toolPath("pymobiledevice3"), "4.14.6"}));
    fake.clearCalls();
    const ProcessResult result = runTask(probe.installPymobiledevice3());
    EXPECT_EQ(result.exitCode, 0) << result.stderrText.toStdString();
    const QString venv = data.path() + "/pymobiledevice3";
    const QList<testing_support::FakeTools::Call> calls = fake.calls();
    // An ASSERT, as the lines below index the list: ask Python who it is, make the environment,
    // then have pip install exactly the pinned release.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].args.first(), "-c");
    EXPECT_EQ(calls[1].args, (QStringList{"-m", "venv", venv}));
    EXPECT_EQ(calls[2].args, (QStringList{"-m", "pip", "install", "--disable-pip-version-check", "--no-input",
                                          "pymobiledevice3==" + pinnedPymobiledevice3()}));
    EXPECT_TRUE(locator.hasPrivateInstall());
    // After: the environment's interpreter runs the package, whatever the search path holds.
    const ToolchainStatus after = runTask(probe.check());
#ifdef Q_OS_WIN
    const QString envPython = QDir::toNativeSeparators(venv + "/Scripts/python.exe");
#else
    const QString envPython = venv + "/bin/python";
#endif
    EXPECT_EQ(after.pymobiledevice3, (ToolInfo{envPython, pinnedPymobiledevice3()}));
    EXPECT_TRUE(after.pymobiledevice3IsPrivate);
    EXPECT_EQ(locator.find(), (ToolCommand{envPython, {"-m", "pymobiledevice3"}, true}));
    EXPECT_EQ(fake.calls("pymobiledevice3").last(), QStringList{"version"});
}

TEST(ToolchainProbe, InstallSaysWhatStandsInTheWay) {
    struct Case {
        const char* what;
        // Breaks one step of the install each time, from finding Python and its version to the
        // virtual environment and pip.
        std::function<void(FakeTools&)> arrange;
        const char* starts;
    } cases[] = {
        {"no Python", [](FakeTools& f) { f.remove("python3"); }, "No Python 3 was found."},
        {"a Python too old", [](FakeTools& f) { f.setOption("python.version", "3.8.10"); },
         "Python 3.8.10 is too old for pymobiledevice3"},
        {"Debian without python3-venv", [](FakeTools& f) { f.setOption("python.venv", "no"); },
         currentHostPlatform() == HostPlatform::windows
             ? "This Python cannot make a virtual environment. Install Python 3 from python.org"
             : "This Python cannot make a virtual environment. Install python3-venv"},
        // pip's own words, for the caller to show.
        {"pip failing", [](FakeTools& f) {
             f.respond("python3", "pip-install", "", "ERROR: No matching distribution found for pymobiledevice3\n", 1);
         }, "ERROR: No matching distribution found"},
    };
    for (const Case& c : cases) {
        FakeTools fake({"python3"});
        c.arrange(fake);
        QTemporaryDir data;
        SystemProcessRunner runner;
        ToolchainProbe probe(runner, quickSettings(), Pmd3Locator(foundation::fixedPath(data.path())));
        const ProcessResult result = runTask(probe.installPymobiledevice3());
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_TRUE(result.stderrText.startsWith(c.starts)) << c.what << ": " << result.stderrText.toStdString();
        // A new locator looks at the same folder. This matters most when pip fails, which comes
        // after the environment step: an environment without the package must not count as an
        // install.
        EXPECT_FALSE(Pmd3Locator(foundation::fixedPath(data.path())).hasPrivateInstall()) << c.what;
    }
}

// Records what it was asked and answers with a fixed result.
class RecordingRunner : public ProcessRunner {
public:
    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString, QStringList) override {
        // Thrown inside a coroutine, which the co_return below makes of this function although it
        // is not reached, so the exception comes to whoever awaits the task and not straight out
        // of the call.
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
    FakeTools fake({"pymobiledevice3"});
    RecordingRunner runner;
    // A non-zero result, to show that startTunnel hands on what the starter returned without
    // change.
    runner.answer = {126, "", "Request dismissed\n"};
    ToolchainProbe probe(runner, quickSettings());
    EXPECT_EQ(runTask(probe.startTunnel()), runner.answer);
    ASSERT_EQ(runner.asked.size(), 1);
    // The expected command comes from tunnelStartCommand, so this checks which tool and platform
    // go in, not the text of the command.
    EXPECT_EQ(runner.asked[0], tunnelStartCommand(ToolCommand{fake.toolPath("pymobiledevice3")}, currentHostPlatform(),
                                                  systemWindowsFolder()));
    fake.remove("pymobiledevice3");
    // The tool is looked up afresh at each start: with the file gone the bare name is used in
    // place of the path, and the runner is still asked.
    runTask(probe.startTunnel());
    EXPECT_EQ(runner.asked[1],
              tunnelStartCommand(ToolCommand{"pymobiledevice3"}, currentHostPlatform(), systemWindowsFolder()));
}

}  // namespace
}  // namespace vepra
