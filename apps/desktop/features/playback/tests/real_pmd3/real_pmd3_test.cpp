// The application against the real pymobiledevice3 of the pinned release, with no phone: every
// argument list it builds must pass the tool's own parser, and what the tool answers without a
// phone, without usbmuxd and without the tunnel service must read as the application expects.
// The release comes from the environment the real_pmd3_environment test makes once per build
// folder; when the package index could not be reached, each test skips with that one line.
#include "features/devices/data/device_scanner.h"
#include "features/phone/data/iphone_driver.h"
#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/data/python_finder.h"
#include "features/toolchain/data/tool_log.h"
#include "features/toolchain/data/toolchain_probe.h"
#include "features/toolchain/data/tunnel_command.h"
#include "testing/free_port.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace vepra {
namespace {

using testing_support::freePort;
using testing_support::runTask;
using testing_support::waitUntil;

constexpr auto kToolPatience = std::chrono::minutes(3);
const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");

QString venv() { return QStringLiteral(VEPRA_PMD3_VENV); }
QString venvPython() { return Pmd3Locator::pythonIn(venv(), currentHostPlatform()); }

// Why the real tool cannot be run here, in one line; none when it can.
std::optional<QString> unavailable() {
    QFile why(venv() + QStringLiteral(".unavailable"));
    if (why.open(QIODevice::ReadOnly))
        return QStringLiteral("real_pmd3: ") + QString::fromUtf8(why.readAll()).trimmed();
    if (!QFileInfo(venvPython()).isExecutable()) {
        return QStringLiteral("real_pmd3: no environment at %1 (the real_pmd3_environment test makes it)").arg(venv());
    }
    return std::nullopt;
}

// The scans and probes here look for adb too, and the machine's adb would start its server, which
// outlives the test: the tests see the machine's tools without adb, and a home of their own.
class WithoutTheMachinesAdb final : public ::testing::Environment {
public:
    void SetUp() override {
        const QString tools = dir_.filePath(QStringLiteral("bin"));
        QDir().mkpath(tools);
        const QStringList path = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& folder : path) {
            const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Executable);
            for (const QFileInfo& entry : entries) {
                const QString link = tools + QLatin1Char('/') + entry.fileName();
                if (entry.fileName() != QLatin1String("adb") && !QFileInfo::exists(link)) {
                    QFile::link(entry.absoluteFilePath(), link);
                }
            }
        }
        const QString home = dir_.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("PATH", tools.toLocal8Bit());
        qputenv("HOME", home.toLocal8Bit());
    }

private:
    QTemporaryDir dir_;
};

[[maybe_unused]] ::testing::Environment* const withoutTheMachinesAdb =
    ::testing::AddGlobalTestEnvironment(new WithoutTheMachinesAdb);

#define REQUIRE_REAL_PMD3()                                                     \
    do {                                                                        \
        if (const auto why = unavailable()) GTEST_SKIP() << why->toStdString(); \
    } while (0)

// The system runner with some variables set for the child (through env, as the runner's own
// environment is made once for the whole program).
class EnvRunner final : public ProcessRunner {
public:
    explicit EnvRunner(QStringList assignments) : assignments_(std::move(assignments)) {}
    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString executable, QStringList arguments) override {
        return system_.start(QStringLiteral("/usr/bin/env"), assignments_ + QStringList{executable} + arguments);
    }
    QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                                   std::optional<std::chrono::milliseconds> limit) override {
        return system_.run(QStringLiteral("/usr/bin/env"), assignments_ + QStringList{executable} + arguments, limit);
    }

private:
    QStringList assignments_;
    SystemProcessRunner system_;
};

// No usbmuxd answers: its socket is a path where nothing is.
QString absentUsbmuxd() { return QDir::tempPath() + QStringLiteral("/vepra-real-pmd3-no-usbmuxd/usbmuxd"); }
EnvRunner noUsbmuxd() { return EnvRunner({QStringLiteral("USBMUXD_SOCKET_ADDRESS=") + absentUsbmuxd()}); }

// A data folder whose pymobiledevice3 environment is the pinned one, as Install leaves it.
struct DataFolder {
    QTemporaryDir dir;
    DataFolder() { QFile::link(venv(), dir.path() + QStringLiteral("/pymobiledevice3")); }
    Pmd3Locator locator() const { return Pmd3Locator(foundation::fixedPath(dir.path())); }
};

ToolCommand realTool() {
    return ToolCommand{venvPython(), {QStringLiteral("-m"), QStringLiteral("pymobiledevice3")}, true};
}

ProcessResult runReal(ProcessRunner& runner, const QStringList& command) {
    const ToolCommand tool = realTool();
    return runTask(runner.run(tool.program, tool.arguments(command), kToolPatience), kToolPatience);
}

QString gpxFile(const QTemporaryDir& dir) {
    const QString path = dir.path() + QStringLiteral("/track.gpx");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(R"(<?xml version="1.0"?><gpx version="1.1" creator="test"><trk><trkseg>)"
                R"(<trkpt lat="52.0" lon="4.5"><time>2024-01-01T00:00:00Z</time></trkpt>)"
                R"(<trkpt lat="52.001" lon="4.5"><time>2024-01-01T00:00:10Z</time></trkpt>)"
                R"(</trkseg></trk></gpx>)");
    }
    return path;
}

TEST(RealPmd3, TheEnvironmentHoldsThePinnedReleaseThatTheTranscriptsWereRecordedFrom) {
    REQUIRE_REAL_PMD3();
    EnvRunner runner = noUsbmuxd();
    const ProcessResult version = runReal(runner, Pmd3::version());
    EXPECT_EQ(version.exitCode, 0) << version.stderrText.toStdString();
    EXPECT_EQ(ToolchainProbe::firstVersion(version.stdoutText), std::optional<QString>(QStringLiteral(VEPRA_PMD3_PIN)));
    EXPECT_EQ(pinnedPymobiledevice3(), QStringLiteral(VEPRA_PMD3_PIN));
    QFile release(QStringLiteral(VEPRA_SOURCE_DIR) + QStringLiteral("/testing/pmd3/transcripts/RELEASE"));
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(release.readAll()).trimmed(), QStringLiteral(VEPRA_PMD3_PIN))
        << "re-record with testing/pmd3/record_transcripts.sh";
}

// One argument list the application builds, and what the real tool, which accepts it, answers
// without usbmuxd or without the tunnel service.
struct ArgumentCase {
    std::string name;
    std::function<QStringList(const QString& gpx)> arguments;
    // The tool's error as the application reads it; null: the command succeeds and prints usage.
    const char* error;
};

const char* const kNoUsbmuxd = "Failed to connect to usbmuxd socket. Make sure it's running.";
const char* const kNoTunneld =
    "Unable to connect to tunneld. Start one with `sudo python3 -m pymobiledevice3 remote tunneld`.";

const char* routeError(Pmd3Route route) { return route == Pmd3Route::tunneld ? kNoTunneld : kNoUsbmuxd; }

std::vector<ArgumentCase> argumentCases() {
    std::vector<ArgumentCase> cases;
    const std::pair<const char*, Pmd3Route> routes[] = {
        {"Lockdown", Pmd3Route::lockdown}, {"Userspace", Pmd3Route::userspace}, {"Tunneld", Pmd3Route::tunneld}};
    for (const auto& [name, route] : routes) {
        const Pmd3Route r = route;
        cases.push_back({std::string("Set") + name,
                         [r](const QString&) { return Pmd3::set(kUdid, r, 52.3731, 4.8922); }, routeError(r)});
        cases.push_back({std::string("SetSouthWest") + name,
                         [r](const QString&) { return Pmd3::set(kUdid, r, -33.8688, -151.2093); }, routeError(r)});
        cases.push_back({std::string("Play") + name, [r](const QString& gpx) { return Pmd3::playGpx(kUdid, gpx, r); },
                         routeError(r)});
        cases.push_back(
            {std::string("Clear") + name, [r](const QString&) { return Pmd3::clear(kUdid, r); }, routeError(r)});
        cases.push_back({std::string("AutoMount") + name, [r](const QString&) { return Pmd3::autoMount(kUdid, r); },
                         routeError(r)});
    }
    cases.push_back(
        {"DeveloperModeStatus", [](const QString&) { return Pmd3::developerModeStatus(kUdid); }, kNoUsbmuxd});
    cases.push_back({"UsbmuxList", [](const QString&) { return Pmd3::listDevices(); }, kNoUsbmuxd});
    // The tunnel service would start for real: its lists are parsed, and --help ends them there.
    cases.push_back({"TunnelServiceDaemonized",
                     [](const QString&) { return Pmd3::tunnelService(true) << QStringLiteral("--help"); }, nullptr});
    cases.push_back({"TunnelServiceForeground",
                     [](const QString&) { return Pmd3::tunnelService(false) << QStringLiteral("--help"); }, nullptr});
    cases.push_back({"ElevatedStartOnLinux",
                     [](const QString&) {
                         const CommandLine line = tunnelStartCommand(realTool(), HostPlatform::linuxOs, QString(),
                                                                     QStringLiteral("/usr/bin/pkexec"));
                         // pkexec, then the interpreter, then what it is given.
                         return line.arguments.mid(1 + realTool().leading.size()) << QStringLiteral("--help");
                     },
                     nullptr});
    return cases;
}

class RealPmd3Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(RealPmd3Arguments, TheRealParserAcceptsThemAndTheAnswerReadsAsExpected) {
    REQUIRE_REAL_PMD3();
    const ArgumentCase& c = GetParam();
    QTemporaryDir dir;
    EnvRunner runner = noUsbmuxd();
    const ProcessResult result = runReal(runner, c.arguments(gpxFile(dir)));
    const std::string output = (result.stdoutText + result.stderrText).toStdString();
    EXPECT_NE(result.exitCode, 2) << "a usage error: " << output;
    if (!c.error) {
        EXPECT_EQ(result.exitCode, 0) << output;
        EXPECT_TRUE(result.stdoutText.contains(QStringLiteral("Usage:"))) << output;
        return;
    }
    EXPECT_FALSE(result.stderrText.contains(QStringLiteral("Usage:"))) << output;
    EXPECT_EQ(pmd3Failure(result.exitCode, result.stderrText), std::optional<QString>(QString::fromUtf8(c.error)))
        << output;
    EXPECT_EQ(failureSummary(result.stdoutText + result.stderrText), QString::fromUtf8(c.error)) << output;
}

INSTANTIATE_TEST_SUITE_P(EachList, RealPmd3Arguments, ::testing::ValuesIn(argumentCases()),
                         [](const ::testing::TestParamInfo<ArgumentCase>& each) { return each.param.name; });

QCoro::Task<std::optional<QString>> playFailure(IphoneDriver& driver, Device phone, QString gpx) {
    auto starting = driver.playGpx(phone, gpx);
    std::unique_ptr<RunningProcess> play = co_await std::move(starting);
    auto log = std::make_shared<ToolLog>();
    QObject::connect(play.get(), &RunningProcess::standardError, [log](const QByteArray& data) { log->append(data); });
    auto ending = play->waitForExit();
    const int code = co_await std::move(ending);
    log->finish();
    co_return pmd3Failure(code, *log);
}

TEST(RealPmd3, TheDriverReportsTheRealToolsErrorsWithoutAPhone) {
    REQUIRE_REAL_PMD3();
    DataFolder data;
    EnvRunner runner = noUsbmuxd();
    IphoneDriver::Limits limits;
    limits.setReady = std::chrono::minutes(2);  // a loaded machine starts the tool slowly
    limits.clear = kToolPatience;
    limits.mount = kToolPatience;
    IphoneDriver driver(runner, limits, data.locator());
    QTemporaryDir dir;
    const QString gpx = gpxFile(dir);
    route_core::GeoPoint point;
    point.lat = 52.3731;
    point.lng = 4.8922;
    for (const char* version : {"16.7", "17.4", "17.2"}) {
        const Device phone{kUdid,
                           QStringLiteral("iPhone"),
                           DevicePlatform::ios,
                           QString::fromLatin1(version),
                           QStringLiteral("USB"),
                           DeviceState::ready};
        const QString expected = QString::fromUtf8(routeError(phone.pmd3Route()));
        try {
            runTask(driver.set(phone, point), kToolPatience);
            ADD_FAILURE() << version << ": set did not fail";
        } catch (const ToolFailure& e) {
            EXPECT_EQ(e.message(), expected) << version;
        }
        // A play is handed over running; its error is read from its log as the player reads it.
        EXPECT_EQ(runTask(playFailure(driver, phone, gpx), kToolPatience), std::optional<QString>(expected)) << version;
        EXPECT_EQ(runTask(driver.clear(phone), kToolPatience), std::optional<QString>(expected)) << version;
        EXPECT_EQ(runTask(driver.mount(phone), kToolPatience), std::optional<QString>(expected)) << version;
    }
}

TEST(RealPmd3, WithoutUsbmuxdTheScanFindsNoIphoneAndDoesNotFail) {
    REQUIRE_REAL_PMD3();
    DataFolder data;
    EnvRunner runner = noUsbmuxd();
    DeviceScannerSettings settings = DeviceScanner::defaultSettings();
    settings.toolTimeout = kToolPatience;
    DeviceScanner scanner(runner, settings, data.locator());
    const QList<Device> found = runTask(scanner.scan(), kToolPatience);
    for (const Device& d : found) EXPECT_NE(d.platform, DevicePlatform::ios) << d.id.toStdString();
    // The tool's words, which the devices page shows with what to do.
    EXPECT_EQ(scanner.iphoneServiceFailure(),
              std::optional<QString>("Failed to connect to usbmuxd socket. Make sure it's running."));
}

TEST(RealPmd3, TheProbeFindsThePrivateInstallAndDescribesTheRealPython) {
    REQUIRE_REAL_PMD3();
    DataFolder data;
    SystemProcessRunner runner;
    ToolchainProbeSettings settings;
    settings.tunnelPort = freePort();
    settings.toolTimeout = kToolPatience;
    ToolchainProbe probe(runner, settings, data.locator());
    const ToolchainStatus status = runTask(probe.check(), kToolPatience);
    EXPECT_EQ(status.pymobiledevice3.path, std::optional<QString>(data.locator().venvPython()));
    EXPECT_EQ(status.pymobiledevice3.version, std::optional<QString>(QStringLiteral(VEPRA_PMD3_PIN)));
    EXPECT_TRUE(status.pymobiledevice3IsPrivate);
    EXPECT_FALSE(status.tunnelRunning);

    // The query as the real interpreters answer it: the system's and the environment's own.
    const PythonSearch search = runTask(probe.findPython(), kToolPatience);
    ASSERT_TRUE(search.install.has_value()) << "no python3 on the search path";
    EXPECT_TRUE(QFileInfo(search.install->executable).isAbsolute()) << search.install->executable.toStdString();
    EXPECT_TRUE(QFileInfo::exists(search.install->executable)) << search.install->executable.toStdString();
    EXPECT_TRUE(isSupportedPython(search.install->version)) << search.install->version.toStdString();
    const ProcessResult own =
        runTask(runner.run(venvPython(), {QStringLiteral("-c"), pythonQueryScript()}, kToolPatience), kToolPatience);
    const std::optional<PythonInstall> answer = parsePythonAnswer(own.stdoutText);
    ASSERT_TRUE(answer.has_value()) << own.stdoutText.toStdString() << own.stderrText.toStdString();
    EXPECT_EQ(answer->version, search.install->version) << "the environment runs the interpreter it was made with";
    EXPECT_TRUE(answer->canMakeVenv);
}

// A process of the test's own, killed at the end.
struct Child {
    QProcess process;
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

bool isRoot() { return geteuid() == 0; }

TEST(RealPmd3, UsbmuxListAgainstARealUsbmuxdOnAPrivateSocket) {
    REQUIRE_REAL_PMD3();
    const QString usbmuxd =
        QStandardPaths::findExecutable(QStringLiteral("usbmuxd"), {"/usr/sbin", "/usr/bin", "/sbin"});
    if (usbmuxd.isEmpty()) GTEST_SKIP() << "real_pmd3: usbmuxd is not installed (scripts/setup.sh installs it)";
    // usbmuxd has its socket path built in (/run/usbmuxd): in a mount namespace of its own, a
    // folder of the test's is mounted over /run, so the socket appears there. Without root the
    // namespace comes with a user namespace, where the kernel allows that.
    QTemporaryDir run;
    Child daemon;
    QStringList unshare{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (!isRoot()) unshare.prepend(QStringLiteral("--map-root-user"));
    unshare << QStringLiteral("/bin/sh") << QStringLiteral("-c")
            << QStringLiteral("mount --bind \"$0\" /run && exec \"$1\" -f") << run.path() << usbmuxd;
    daemon.process.setProcessChannelMode(QProcess::MergedChannels);
    daemon.process.start(QStringLiteral("unshare"), unshare);
    const QString socket = run.path() + QStringLiteral("/usbmuxd");
    if (!waitUntil([&] { return QFileInfo::exists(socket) || daemon.process.state() == QProcess::NotRunning; },
                   std::chrono::seconds(60)) ||
        !QFileInfo::exists(socket)) {
        daemon.process.waitForFinished(1000);
        GTEST_SKIP() << "real_pmd3: usbmuxd could not run on a private socket here: "
                     << QString::fromUtf8(daemon.process.readAll()).simplified().toStdString();
    }
    EnvRunner runner({QStringLiteral("USBMUXD_SOCKET_ADDRESS=") + socket});
    const ProcessResult list = runReal(runner, Pmd3::listDevices());
    EXPECT_EQ(list.exitCode, 0) << list.stderrText.toStdString();
    EXPECT_EQ(list.stdoutText.trimmed(), "[]");
    EXPECT_EQ(pmd3Failure(list.exitCode, list.stderrText), std::nullopt);

    DataFolder data;
    DeviceScannerSettings settings = DeviceScanner::defaultSettings();
    settings.toolTimeout = kToolPatience;
    DeviceScanner scanner(runner, settings, data.locator());
    const QList<Device> found = runTask(scanner.scan(), kToolPatience);
    for (const Device& d : found) EXPECT_NE(d.platform, DevicePlatform::ios) << d.id.toStdString();
}

TEST(RealPmd3, TheTunnelServiceAnswersItsListingWithNoTunnels) {
    REQUIRE_REAL_PMD3();
    if (!isRoot()) GTEST_SKIP() << "real_pmd3: the tunnel service runs only as root, and this test does not";
    // On a port of the test's own on loopback: the default one may be another program's.
    const quint16 port = freePort();
    Child service;
    service.process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("USBMUXD_SOCKET_ADDRESS"), absentUsbmuxd());
    service.process.setProcessEnvironment(environment);
    const ToolCommand tool = realTool();
    service.process.start(tool.program, tool.arguments(Pmd3::tunnelService(false))
                                            << QStringLiteral("--host") << QStringLiteral("127.0.0.1")
                                            << QStringLiteral("--port") << QString::number(port));
    SystemProcessRunner runner;
    ToolchainProbeSettings settings;
    settings.tunnelPort = port;
    settings.toolTimeout = kToolPatience;
    DataFolder data;
    ToolchainProbe probe(runner, settings, data.locator());
    TunnelListing listing;
    const auto deadline = std::chrono::steady_clock::now() + kToolPatience;
    while (service.process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) {
        listing = runTask(probe.tunnelListing());
        if (listing.answers) break;
        service.process.waitForFinished(300);
    }
    ASSERT_TRUE(listing.answers) << QString::fromUtf8(service.process.readAll()).toStdString();
    EXPECT_EQ(listing.devices, QStringList());
    const ToolchainStatus status = runTask(probe.check(), kToolPatience);
    EXPECT_TRUE(status.tunnelRunning);
    EXPECT_EQ(status.tunnelDevices, QStringList());
}

// The one slow test: Install as the user starts it, into an empty data folder, from the wheels
// the environment was made from (so it needs no network a second time).
TEST(RealPmd3Install, InstallMakesTheAppsOwnEnvironmentWithAWorkingTool) {
    REQUIRE_REAL_PMD3();
    const QString wheels = venv() + QStringLiteral(".wheels");
    if (!QFileInfo(wheels).isDir()) GTEST_SKIP() << "real_pmd3: no wheels at " << wheels.toStdString();
    QTemporaryDir data;
    const Pmd3Locator locator(foundation::fixedPath(data.path()));
    EnvRunner runner({QStringLiteral("PIP_NO_INDEX=1"), QStringLiteral("PIP_FIND_LINKS=") + wheels});
    ToolchainProbeSettings settings;
    settings.tunnelPort = freePort();
    ToolchainProbe probe(runner, settings, locator);
    ASSERT_FALSE(locator.find().has_value() && locator.find()->isPrivate);
    const ProcessResult installed = runTask(probe.installPymobiledevice3(), std::chrono::minutes(14));
    ASSERT_EQ(installed.exitCode, 0) << failureSummary(installed.stdoutText + installed.stderrText).toStdString();
    EXPECT_TRUE(locator.hasPrivateInstall());
    const std::optional<ToolCommand> tool = locator.find();
    ASSERT_TRUE(tool.has_value());
    EXPECT_TRUE(tool->isPrivate);
    EXPECT_EQ(tool->program, data.path() + QStringLiteral("/pymobiledevice3/bin/python"));
    const ProcessResult version =
        runTask(runner.run(tool->program, tool->arguments(Pmd3::version()), kToolPatience), kToolPatience);
    EXPECT_EQ(version.stdoutText.trimmed(), QStringLiteral(VEPRA_PMD3_PIN)) << version.stderrText.toStdString();
}

}  // namespace
}  // namespace vepra
