// The application's side of the iPhone helper against the helper itself, run by the pinned
// pymobiledevice3's environment as Install leaves it, with no usbmuxd: the application finds the
// helper, starts it in the phone's form and reads its failure as the sentence the screens show.
#include "features/phone/application/iphone_session.h"
#include "features/phone/data/iphone_driver.h"
#include "features/phone/data/location_helper.h"
#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::runTask;

constexpr auto kHelperPatience = std::chrono::minutes(3);

QString helperVenv() { return QStringLiteral(VEPRA_PMD3_VENV); }

std::optional<QString> helperUnavailable() {
    QFile why(helperVenv() + QStringLiteral(".unavailable"));
    if (why.open(QIODevice::ReadOnly))
        return QStringLiteral("real_pmd3: ") + QString::fromUtf8(why.readAll()).trimmed();
    if (!QFileInfo(Pmd3Locator::pythonIn(helperVenv(), currentHostPlatform())).isExecutable()) {
        return QStringLiteral("real_pmd3: no environment at %1 (the real_pmd3_environment test makes it)")
            .arg(helperVenv());
    }
    return std::nullopt;
}

// The system runner with usbmuxd's socket moved to where nothing answers (through env, as the
// runner's own environment is made once for the whole program).
class NoUsbmuxdRunner final : public ProcessRunner {
public:
    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString executable, QStringList arguments) override {
        return system_.start(QStringLiteral("/usr/bin/env"), prefix() + QStringList{executable} + arguments);
    }
    QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                                   std::optional<std::chrono::milliseconds> limit) override {
        return system_.run(QStringLiteral("/usr/bin/env"), prefix() + QStringList{executable} + arguments, limit);
    }

private:
    static QStringList prefix() {
        return {QStringLiteral("USBMUXD_SOCKET_ADDRESS=") + QDir::tempPath() +
                QStringLiteral("/vepra-real-helper-no-usbmuxd/usbmuxd")};
    }
    SystemProcessRunner system_;
};

// A data folder whose pymobiledevice3 environment is the pinned one.
struct HelperDataFolder {
    QTemporaryDir dir;
    HelperDataFolder() { QFile::link(helperVenv(), dir.path() + QStringLiteral("/pymobiledevice3")); }
    Pmd3Locator locator() const { return Pmd3Locator(foundation::fixedPath(dir.path())); }
};

Device helperIphone(const QString& version) {
    Device d;
    d.id = QStringLiteral("00008110-001A2B3C4D5E6F70");
    d.name = QStringLiteral("Test iPhone");
    d.platform = DevicePlatform::ios;
    d.osVersion = version;
    d.state = DeviceState::ready;
    return d;
}

TEST(RealHelper, TheProgramFindsTheHelperAndRunsItInThePrivateEnvironment) {
    if (const auto why = helperUnavailable()) GTEST_SKIP() << why->toStdString();
    HelperDataFolder data;
    const std::optional<ToolCommand> launch = installedHelper(data.locator())();
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->program, data.locator().venvPython());
    ASSERT_EQ(launch->leading.size(), 1);
    EXPECT_TRUE(launch->leading[0].endsWith(QStringLiteral("/vepra_location.py")));
    EXPECT_TRUE(QFileInfo::exists(launch->leading[0]));
    // Without the private environment the tool's command line is used.
    QTemporaryDir empty;
    EXPECT_FALSE(installedHelper(Pmd3Locator(foundation::fixedPath(empty.path())))());
}

TEST(RealHelper, WithoutUsbmuxdAHoldSaysSoInOneSentenceAndTheToolIsNotTriedInstead) {
    if (const auto why = helperUnavailable()) GTEST_SKIP() << why->toStdString();
    HelperDataFolder data;
    NoUsbmuxdRunner runner;
    IphoneDriver driver(runner, IphoneDriver::Limits{}, data.locator());
    for (const QString& version : {QStringLiteral("16.7.2"), QStringLiteral("17.4")}) {
        SCOPED_TRACE(version.toStdString());
        IphoneSession session(helperIphone(version),
                              IphoneSession::Tools{driver, runner, installedHelper(data.locator()), {}});
        RunTickets runs;
        HoldRequest request;
        request.point = route_core::GeoPoint{52.0, 4.0, std::nullopt, std::nullopt};
        request.first = true;
        const std::optional<QString> failure = runTask(session.hold(request, runs.next()), kHelperPatience);
        EXPECT_EQ(failure, std::optional<QString>("The iPhone service (usbmuxd) is not running on this computer."));
        EXPECT_FALSE(session.holding());
    }
}

// The player's side: a run makes the phone ready through the helper, which says the same.
TEST(RealHelper, WithoutUsbmuxdAPlaySaysSoInOneSentenceAndNothingFakes) {
    if (const auto why = helperUnavailable()) GTEST_SKIP() << why->toStdString();
    HelperDataFolder data;
    NoUsbmuxdRunner runner;
    IphoneDriver driver(runner, IphoneDriver::Limits{}, data.locator());
    IphoneSession session(helperIphone(QStringLiteral("17.4")),
                          IphoneSession::Tools{driver, runner, installedHelper(data.locator()), {}});
    RunTickets runs;
    const std::optional<QString> failure = runTask(session.preparePlay(runs.next()), kHelperPatience);
    EXPECT_EQ(failure, std::optional<QString>("The iPhone service (usbmuxd) is not running on this computer."));
    EXPECT_EQ(session.faking(), Faking::none);
    EXPECT_EQ(session.helperPid(), 0);
}

}  // namespace
}  // namespace vepra
