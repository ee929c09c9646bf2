// Device discovery against the real pymobiledevice3 of the pinned release, with no phone and no
// usbmuxd: the commands the scan and the Developer Mode steps build must pass the tool's own
// parser, the sentences the scan reads must be the ones the tool writes, and the tool's device
// variables must not reach it. Skips with one line where the release could not be installed.
#include "features/devices/data/device_scanner.h"
#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"
#include "features/toolchain/data/tool_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace vepra {
namespace {

constexpr auto kToolPatience = std::chrono::minutes(3);
const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");

QString venv() { return QStringLiteral(VEPRA_PMD3_VENV); }
QString venvPython() { return Pmd3Locator::pythonIn(venv(), currentHostPlatform()); }

std::optional<QString> unavailable() {
    QFile why(venv() + QStringLiteral(".unavailable"));
    if (why.open(QIODevice::ReadOnly))
        return QStringLiteral("real_pmd3: ") + QString::fromUtf8(why.readAll()).trimmed();
    if (!QFileInfo(venvPython()).isExecutable()) {
        return QStringLiteral("real_pmd3: no environment at %1 (the real_pmd3_environment test makes it)").arg(venv());
    }
    return std::nullopt;
}

#define REQUIRE_REAL_PMD3()                                                     \
    do {                                                                        \
        if (const auto why = unavailable()) GTEST_SKIP() << why->toStdString(); \
    } while (0)

// The real tool run with exactly `environment`, no usbmuxd answering.
ProcessResult runReal(const QStringList& command, Environment environment) {
    environment.insert(QStringLiteral("USBMUXD_SOCKET_ADDRESS"),
                       QDir::tempPath() + QStringLiteral("/vepra-devices-real-pmd3-no-usbmuxd/usbmuxd"));
    QProcess process;
    QProcessEnvironment env;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(venvPython(), QStringList{QStringLiteral("-m"), QStringLiteral("pymobiledevice3")} + command);
    process.closeWriteChannel();
    if (!process.waitForFinished(int(std::chrono::milliseconds(kToolPatience).count()))) {
        process.kill();
        process.waitForFinished();
        return ProcessResult{-1, {}, QStringLiteral("did not end")};
    }
    return ProcessResult{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                         QString::fromUtf8(process.readAllStandardError())};
}

ProcessResult runReal(const QStringList& command) {
    return runReal(command, childEnvironmentFor(currentEnvironment()));
}

// Every command the scan and the Developer Mode steps give the tool is one it takes: without
// usbmuxd it gets as far as looking for it (exit 1, ConnectionFailedToUsbmuxdError), never the
// parser's refusal (exit 2).
TEST(DevicesRealPmd3, EveryCommandOfTheScanPassesTheToolsParser) {
    REQUIRE_REAL_PMD3();
    const QList<QStringList> commands{Pmd3::listDevices(),
                                      Pmd3::listDeviceIds(false),
                                      Pmd3::listDeviceIds(true),
                                      Pmd3::lockdownInfo(kUdid),
                                      Pmd3::developerModeStatus(kUdid),
                                      Pmd3::revealDeveloperMode(kUdid),
                                      Pmd3::enableDeveloperMode(kUdid)};
    for (const QStringList& command : commands) {
        const ProcessResult result = runReal(command);
        EXPECT_EQ(result.exitCode, 1) << command.join(' ').toStdString() << "\n" << result.stderrText.toStdString();
        EXPECT_EQ(pmd3Failure(result.exitCode, result.stderrText),
                  std::optional<QString>("Failed to connect to usbmuxd socket. Make sure it's running."))
            << command.join(' ').toStdString();
    }
}

// With PYMOBILEDEVICE3_USERSPACE or _TUNNEL in the user's environment the tool refuses every
// command that names its own way to the phone (exit 2, "mutually exclusive"); the children's
// environment leaves them out, and a refusal that still comes is one sentence.
TEST(DevicesRealPmd3, TheToolsDeviceVariablesDoNotReachItAndARefusalIsOneSentence) {
    REQUIRE_REAL_PMD3();
    Environment user = currentEnvironment();
    user.insert(QStringLiteral("PYMOBILEDEVICE3_USERSPACE"), QStringLiteral("1"));
    user.insert(QStringLiteral("PYMOBILEDEVICE3_TUNNEL"), kUdid);
    const QStringList clear = Pmd3::clear(kUdid, Pmd3Route::tunneld);

    const ProcessResult raw = runReal(clear, user);
    ASSERT_EQ(raw.exitCode, 2) << raw.stderrText.toStdString();
    EXPECT_TRUE(raw.stderrText.contains("mutually")) << raw.stderrText.toStdString();
    EXPECT_EQ(pmd3Failure(raw.exitCode, raw.stderrText),
              pmd3UsageSentence("Illegal usage: --rsd, --tunnel, --userspace and --native are mutually exclusive."));

    const ProcessResult child = runReal(clear, childEnvironmentFor(user));
    EXPECT_NE(child.exitCode, 2) << child.stderrText.toStdString();
    EXPECT_FALSE(child.stderrText.contains("mutually")) << child.stderrText.toStdString();

    // An argument list of another release: one sentence, the box's message inside it.
    const ProcessResult bogus = runReal({"developer", "dvt", "simulate-location", "set", "--bogus", "--", "1", "2"});
    ASSERT_EQ(bogus.exitCode, 2);
    EXPECT_EQ(pmd3Failure(bogus.exitCode, bogus.stderrText), pmd3UsageSentence("No such option: --bogus"));
}

// The sentences the scan reads are the ones the installed package writes: a refused Trust, and
// the refusal to turn Developer Mode on while the phone has a passcode.
TEST(DevicesRealPmd3, TheMessagesTheScanReadsAreTheToolsOwn) {
    REQUIRE_REAL_PMD3();
    QProcess python;
    python.start(venvPython(),
                 {"-c",
                  "from pymobiledevice3.exceptions import UserDeniedPairingError, DeviceHasPasscodeSetError, "
                  "PasswordRequiredError\n"
                  "print(str(UserDeniedPairingError()))\nprint(str(DeviceHasPasscodeSetError()))\n"
                  "print(str(PasswordRequiredError()))\n"
                  "import pymobiledevice3.cli.cli_common as c\n"
                  "print(c.TUNNEL_ENV_VAR, c.USERSPACE_ENV_VAR, c.NATIVE_ENV_VAR, c.FORCE_TUNNEL_ENV_VAR, "
                  "c.DEFAULT_FALLBACK_ENV_VAR, c.UDID_ENV_VAR)\n"});
    ASSERT_TRUE(python.waitForFinished(int(std::chrono::milliseconds(kToolPatience).count())));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 4) << python.readAllStandardError().toStdString();
    EXPECT_EQ(lines[0], "The user refused to trust this computer.");
    EXPECT_EQ(lines[1], "Cannot enable Developer Mode while the device has a passcode set.");
    EXPECT_EQ(lines[2], "Device is password protected. Please unlock and retry.");
    EXPECT_EQ(lines[3].split(' '), pmd3DeviceVariables());
}

}  // namespace
}  // namespace vepra
