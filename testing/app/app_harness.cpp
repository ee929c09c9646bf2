/*
 * Runs the real application inside a test, with fakes at its edges. The constructor prepares what
 * the program finds at launch: files, environment, ports and the account service. `start()` then
 * binds the application's own providers, lays the fakes over them, lets the test add its overrides
 * and builds the window. The accessors and helpers reach through that window and container, so
 * they need `start()` first. The destructor waits for background work before it takes the program
 * down.
 */
#include "testing/app/app_harness.h"

#include "app/root/prepare_app.h"
#include "features/automation/application/desktop_automation_controller.h"
#include "features/common/application/common_providers.h"
#include "features/devices/application/devices_providers.h"
#include "features/places/application/places_providers.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/core/on_worker.h"
#include "foundation/storage/atomic_file.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/sidebar.h"
#include "shell/frame/sidebar_item.h"
#include "shell/language/app_language_setting.h"
#include "shell/overlay/root_overlay.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "testing/run_task.h"
#include "ui/notice/first_launch_gate.h"
#include "ui/notice/notice_store.h"

#include <QGeoPositionInfoSource>
#include <QHostAddress>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace testing_support {

// The address is recorded before the failure, so a test sees the attempt even when `noBrowser` is
// set.
QCoro::Task<void> FakeExternalOpener::open(QString address) {
    opened.append(address);
    if (noBrowser) throw foundation::StateError(QStringLiteral("xdg-open found no browser (exit 3)"));
    co_return;
}

// The call is counted before the wait and the answer taken after it, so a test can see the dialog
// open, queue a file and only then open the gate. An empty optional in `answers` is a cancel too,
// and uses up its place in the queue.
QCoro::Task<std::optional<vepra::PickedFile>> FakeOpenBytesDialog::openBytes(vepra::FileKind kind) {
    ++asked;
    kinds.append(kind);
    if (hold) {
        auto waiting = hold->wait();
        co_await std::move(waiting);
    }
    if (answers.isEmpty()) co_return std::nullopt;
    co_return answers.takeFirst();
}

// A cancelled save still records the suggested name but no bytes, so `suggested` can be longer
// than `saved`.
QCoro::Task<std::optional<QString>> FakeSaveDialog::saveBytes(QByteArray bytes, QString suggestedName) {
    suggested.append(suggestedName);
    if (!location) co_return std::nullopt;
    saved.append(bytes);
    co_return location;
}

// The attempt is logged without its password. A wrong password throws before `email_` changes and
// before the signal, so the earlier sign-in state stays.
QCoro::Task<void> FakeAccount::signInWithEmail(QString email, QString pass) {
    calls.append(QStringLiteral("signIn ") + email);
    if (pass != password) throw foundation::AccountException(QStringLiteral("wrong_password"));
    email_ = email;
    emit changes();
    co_return;
}

QCoro::Task<void> FakeAccount::sendPasswordReset(QString email) {
    calls.append(QStringLiteral("reset ") + email);
    co_return;
}

QCoro::Task<void> FakeAccount::signOut() {
    calls.append(QStringLiteral("signOut"));
    // Cleared before the signal, so a listener that asks `signedIn()` from its handler already
    // gets false.
    email_.reset();
    emit changes();
    co_return;
}

AppHarness::AppHarness() : AppHarness(Options{}) {}

// The members are built in the order the class declares them, so `tmp_` exists by the time
// `tmpdir_` points TMPDIR at it.
AppHarness::AppHarness(Options options)
    : options_(std::move(options)),
      tmpdir_("TMPDIR", tmp_.path().toUtf8()),
      tools_({QStringLiteral("pymobiledevice3"), QStringLiteral("adb")}),
      account_(std::make_shared<FakeAccount>()) {
    port_ = controlPort_.port();
    tunnelPort_ = tunnelPortHold_.port();
    // Set before any provider is made, so that code reading the account while the window is built
    // meets the fake.
    foundation::AccountAccess::setInstance(account_);
    // Both files have to lie in place before `start()`, since the program reads them as it comes
    // up.
    if (options_.noticeAccepted) {
        foundation::writeFileAtomically(support_.path() + QStringLiteral("/notice.json"),
                                        ui::NoticeStore::acceptedBytes());
    }
    if (options_.languageFile) {
        foundation::writeFileAtomically(languagePath(), *options_.languageFile);
    }
    tools_.setOption("play.mode", "no-exit");
    tools_.setOption("play.seconds", "gate");
}

QString AppHarness::languagePath() const {
#ifdef Q_OS_WIN
    return documents_.path() + QStringLiteral("/language.json");
#else
    return support_.path() + QStringLiteral("/language.json");
#endif
}

AppHarness::~AppHarness() {
    // Work the program left running (a route marked played as its run ended, written on the pool)
    // finishes, and its continuation runs, before the program and its folders go: else it would
    // write into a removed folder and resume into a program that is gone.
    auto poolsIdle = [] {
        return QThreadPool::globalInstance()->activeThreadCount() == 0 &&
               foundation::innerWorkers().activeThreadCount() == 0;
    };
    // Handling events can resume a task that starts more pool work, so idleness is checked again
    // after each pass. Ten rounds bound the wait for work that keeps renewing itself.
    for (int round = 0; round < 10; ++round) {
        testing_support::waitUntil(poolsIdle);
        QCoreApplication::processEvents();
        if (poolsIdle()) break;
    }
    // The window goes first, because it was built from the container and may still use its objects
    // while it closes.
    window_.reset();
    container_.reset();
    foundation::AccountAccess::setInstance(nullptr);
    // The next test starts from the application's defaults.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// The order matters: `bindApplication` sets the real wiring, the fakes replace parts of it,
// `configure` comes last so that a test's override wins, and only then is the window built from
// the result.
bool AppHarness::start() {
    using namespace vepra;
    container_ = std::make_unique<ProviderContainer>();
    ProviderContainer& c = *container_;
    bindApplication(c);
    const QString support = support_.path();
    const QString documents = documents_.path();
    c.override(supportFolderProvider, [support](ProviderContainer&) {
        return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support));
    });
    c.override(documentsFolderProvider, [documents](ProviderContainer&) {
        return std::make_unique<foundation::PathGetter>(foundation::fixedPath(documents));
    });
    const QStringList languages = options_.systemLanguages;
    c.override(systemLanguagesProvider,
               [languages](ProviderContainer&) { return std::make_unique<QStringList>(languages); });
    // `clock_` is made from this same scheduler, so timers and time readings follow one source
    // that the test drives.
    c.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
    c.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
    const quint16 port = port_;
    c.override(desktopControlPortProvider, [port](ProviderContainer&) { return std::make_unique<int>(port); });
    // Keeps the watcher away from the devices of the machine the test runs on: the socket path
    // does not exist, no adb is found, and the fallback scan is 1000 hours off on the manual
    // scheduler.
    c.override(deviceWatcherProvider, [this](ProviderContainer&) {
        DeviceWatcherSettings quiet;
        quiet.usbmuxPath = QStringLiteral("/nonexistent/usbmuxd");
        quiet.findAdb = [] { return std::nullopt; };
        quiet.fallbackPeriod = std::chrono::hours(1000);
        return std::make_unique<DeviceWatcher>(scheduler_, quiet);
    });
    // The watch above never asks again, so a first scan cut short on a loaded machine would leave
    // no phone for the whole test: the fake tools' listings are limited only against a hang.
    c.override(deviceScannerProvider, [](ProviderContainer& made) {
        DeviceScannerSettings patient = DeviceScanner::defaultSettings();
        patient.toolTimeout = kPatience;
        patient.adbStepTimeout = kPatience;
        return std::make_unique<DeviceScanner>(made.read(processRunnerProvider), patient,
                                               made.read(pmd3LocatorProvider));
    });
    c.override(showMapTilesProvider, [](ProviderContainer&) { return std::make_unique<bool>(false); });
    // The factory gives no position source, so the result does not depend on the location service
    // of the machine.
    c.override(systemLocationProvider, [](ProviderContainer&) {
        return std::make_unique<SystemLocation>(std::chrono::milliseconds(100),
                                                [](QObject*) -> QGeoPositionInfoSource* { return nullptr; });
    });
    c.overrideWithValue<ExternalOpener>(externalOpenerProvider, opener_);
    c.overrideWithValue<OpenBytesDialog>(openBytesDialogProvider, openDialog_);
    c.overrideWithValue<SaveBytesDialog>(saveBytesDialogProvider, saveDialog_);
    // The tunnel service is looked for on a port of this test's own, and asked for through
    // the fake pkexec once a test installs it.
    const quint16 tunnelPort = tunnelPort_;
    // The fake tool and the probe below get the same number, so the service a test starts is the
    // one the probe looks for.
    tools_.setOption("tunneld.port", QByteArray::number(tunnelPort));
    const QString elevator = tools_.binDir() + QStringLiteral("/pkexec");
    c.override(toolchainProbeProvider, [tunnelPort, elevator](ProviderContainer& made) {
        ToolchainProbeSettings settings;
        settings.tunnelPort = tunnelPort;
        settings.elevator = elevator;
        return std::make_unique<ToolchainProbe>(made.read(processRunnerProvider), settings,
                                                made.read(pmd3LocatorProvider));
    });
    if (options_.configure) options_.configure(c);

    window_ = buildMainWindow(c);
    window_->show();
    // Waits for an answer of either kind: `accepted()` holding false, with the notice on screen,
    // ends the wait as well as true does.
    const bool answered = waitUntil([this] { return window_->app()->gate()->accepted().has_value(); });
    settle();
    return answered;
}

// These four go through `window_` or `container_`, which are null until `start()` has made them.
vepra::DesktopShell& AppHarness::shell() { return *app().shell(); }
vepra::AppRouter& AppHarness::router() { return container_->read(vepra::appRouterProvider); }
vepra::AppLanguageSetting& AppHarness::language() { return container_->read(vepra::appLanguageSettingProvider); }
vepra::SnackHost& AppHarness::snacks() { return *app().overlay()->snackHost(); }

void AppHarness::choose(ui::AppLanguage language) { runTask(this->language().choose(language)); }

void AppHarness::clickTab(vepra::DesktopTab tab) {
    // Without a position QTest clicks the middle of the widget, so the item must be laid out and
    // shown.
    QTest::mouseClick(shell().sidebar()->item(vepra::tabIndex(tab)), Qt::LeftButton);
}

// The timer proves that the event loop has turned at least once. Pending layout requests are then
// delivered to every widget, so sizes are up to date, and the last pass handles what the new
// layout posted.
void AppHarness::settle() {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    waitUntil([&fired] { return fired; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

}  // namespace testing_support
