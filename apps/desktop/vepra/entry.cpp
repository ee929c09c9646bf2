#include "entry.h"

#include "display_loss.h"

#include "app/root/main_window.h"
#include "app/root/orderly_end.h"
#include "app/root/ostrivel_desktop_app.h"
#include "app/root/prepare_app.h"
#include "brand_vepra/services/vepra_services.h"
#include "desktop_platform/common/window_geometry.h"
#include "features/common/application/common_providers.h"
#include "features/playback/data/tool_temporaries.h"
#include "foundation/core/errors.h"
#include "foundation/net/http_get.h"
#include "foundation/storage/support_folder.h"
#include "in_app_overlay.h"
#include "shell/language/app_language_setting.h"
#include "start_failure.h"
#include "foundation/storage/atomic_file.h"
#include "morvek_push_desktop/background/desktop_background.h"
#include "morvek_push_desktop/inapp_views/in_app_image.h"
#include "morvek_trace/platform/crash_hooks.h"
#include "shell/platform/open_external.h"
#include "single_instance.h"
#include "termination_signals.h"
#include "vepra_push.h"
#include "window_presence.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QEvent>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#ifdef Q_OS_WIN
#include "desktop_platform/win/orderly_end.h"
#include "desktop_platform/win/single_instance.h"
#include "desktop_platform/win/window_frame.h"
#include "runner_start.h"
#include "title_bar_theme.h"
#endif

namespace vepra {
namespace {

// A copy asked to quit gives the phones back within the orderly end's bound, then tears down.
constexpr std::chrono::seconds kQuitPatience{30};

void printLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QIcon brandIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        std::unique_ptr<QWidget> logo(brand_vepra::VepraServices::logo(size - 6));
        const QPixmap pixmap = logo->grab();
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    return icon;
}

// Where the window's place is kept between runs.
QString windowRecordPath(ProviderContainer& container) {
    return container.read(supportFolderProvider)() + QStringLiteral("/window.json");
}

// The place the window was left at, as the record keeps it; none at a first start or when the
// record cannot be read.
std::optional<QRect> keptPlace(const QString& recordPath) {
    if (recordPath.isEmpty()) return std::nullopt;
    try {
        if (const std::optional<QByteArray> record = foundation::readFileIfExists(recordPath)) return MainWindow::readGeometryRecord(*record);
    } catch (...) {
        // An unreadable record is a first start.
    }
    return std::nullopt;
}

// A later start puts the window where the user left it, kept on the screens there are now; the
// first window fits the screen it opens on (the pointer's), centred in the room the panels leave.
void placeMainWindow(QWidget* window, const QString& recordPath) {
    static_assert(desktop_platform::kLeastWindowLogical == desktop_platform::WindowSize{MainWindow::kMinWidth, MainWindow::kMinHeight});
    static_assert(desktop_platform::kMainWindowLogical.width == MainWindow::kWidth &&
                  desktop_platform::kMainWindowLogical.height == MainWindow::kHeight);
    const std::optional<QRect> kept = keptPlace(recordPath);
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
    const std::optional<QRect> restored = kept ? MainWindow::restoredGeometry(*kept, screens) : std::nullopt;
#ifdef Q_OS_WIN
    // Win32 sizes the whole frame in physical pixels at the monitor's DPI.
    void* handle = reinterpret_cast<void*>(window->winId());
    desktop_platform::placeFirst(handle);
    desktop_platform::applyTitleBarTheme(handle);
    // Qt's own geometry, which it keeps through the show, in its pixels on every screen.
    if (restored) window->setGeometry(*restored);
#else
    // Qt scales logical pixels itself here.
    if (restored) {
        window->setGeometry(*restored);
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The title bar's height is not known before the window shows: room is kept for one.
        constexpr int kTitleBar = 32;
        const QRect placed = MainWindow::firstGeometry(screen->availableGeometry().adjusted(0, kTitleBar, 0, 0));
        window->resize(placed.size());
        // A top-level window's position is its frame's.
        window->move(placed.topLeft() - QPoint(0, kTitleBar));
    }
#endif
}

// Lets later starts' waiting requests through once the window has been shown.
class ReadyOnShow : public QObject {
public:
    ReadyOnShow(QObject* parent, std::function<void()> ready) : QObject(parent), ready_(std::move(ready)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && ready_) {
            std::exchange(ready_, nullptr)();
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    std::function<void()> ready_;
};

// Set once the display went; outlives the run, since Xlib may say so again while the
// application is torn down.
bool displayGone = false;

void printOutcome(const OrderlyEnd::Outcome& outcome) {
    if (outcome.phones.isEmpty()) return;
    const QString phones = outcome.phones.join(QStringLiteral(", "));
    if (outcome.told) {
        printLine(QStringLiteral("Vepra: ended in order; %1 reports its real location again (%2 ms)")
                      .arg(phones)
                      .arg(outcome.took.count()));
    } else {
        printLine(QStringLiteral("Vepra: ended without an answer from %1 within %2 ms; the next start gives it back")
                      .arg(phones)
                      .arg(outcome.took.count()));
    }
}

#ifdef Q_OS_WIN
// The session ends once WM_ENDSESSION returns: the phones are given back before it does.
class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(std::function<void()> end) : end_(std::move(end)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType == "windows_generic_MSG" && desktop_platform::endsSession(message)) end_();
        return false;
    }

private:
    std::function<void()> end_;
};
#endif

}  // namespace

QStringList argumentsAfterProgram(int argc, char** argv) {
    QStringList out;
    for (int i = 1; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

void bringForwardOnActivation(SingleInstance& instance, QWidget* window,
                              std::shared_ptr<morvek_push::DesktopBackground> background) {
    QPointer<QWidget> target(window);
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [target, background] {
        try {
            if (!target) return;
            if (background && background->ready()) {
                background->showWindow();
            } else {
                target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
                target->show();
                target->raise();
                target->activateWindow();
            }
#ifdef Q_OS_WIN
            desktop_platform::bringForward(reinterpret_cast<void*>(target->winId()));
#endif
        } catch (...) {
        }
    });
}

int vepraMain(int argc, char** argv, const EntryOptions& options) {
#ifdef Q_OS_WIN
    const vepra_runner::RunnerStart start = vepra_runner::startRunner(applicationIdentifier().toStdWString());
    QStringList arguments;
    for (const std::string& a : start.arguments) arguments << QString::fromStdString(a);
#else
    const QStringList arguments = argumentsAfterProgram(argc, argv);
#endif
    morvek_trace::ReportingApplication<QApplication> app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vepra"));
    QApplication::setApplicationVersion(brand_vepra::VepraServices::version);
    QApplication::setOrganizationDomain(applicationIdentifier());
    // The installed desktop entry's name: how Wayland and the task bars match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral(VEPRA_LINUX_ID));
    // The display gone: the program goes on without it just long enough to end in order (the
    // event loop left with 1, then the end below), from the first moment a window could show.
    watchDisplayLoss([] {
        printLine(QStringLiteral("Vepra: the display is gone; ending"));
        displayGone = true;
        QCoreApplication::exit(1);
    });

    std::unique_ptr<SingleInstance> instance;
    try {
#ifdef Q_OS_WIN
        instance = SingleInstance::withRole(start.secondInstance ? SingleInstance::Role::second
                                                                 : SingleInstance::Role::first,
                                            applicationIdentifier());
#else
        instance = SingleInstance::claim(applicationIdentifier());
#endif
    } catch (...) {
        printLine(QStringLiteral("Vepra: start failed (%1)").arg(foundation::describeException(std::current_exception())));
        return 1;
    }
    if (arguments.contains(QStringLiteral("--quit"))) {
        // An installer's or uninstaller's request: the running copy ends as its Quit ends it,
        // giving the phones back, and this start ends once it has gone. None running: done.
        if (instance->askToQuit(kQuitPatience)) return 0;
        printLine(QStringLiteral("Vepra: the running copy did not end"));
        return 1;
    }
    if (instance->role() == SingleInstance::Role::second) {
        // The running copy comes forward; this start's arguments are dropped.
        if (instance->handOver()) return 0;
        if (instance->role() == SingleInstance::Role::second) {
            printLine(QStringLiteral("Vepra: start failed (another copy runs and does not answer)"));
            return 1;
        }
        // The copy that held the guard ended while it started: this start runs in its place.
    }
    // An installer about to replace or remove the program asks it to end first.
    QObject::connect(instance.get(), &SingleInstance::quitRequested, &app, [] { QCoreApplication::quit(); });
    // Later starts wait for their answer until the window shows, so none is lost to a start
    // that fails before.
    if (!instance->listen(SingleInstance::Answer::onceReady)) printLine(QStringLiteral("Vepra: later starts cannot reach this one"));
    // Earlier builds kept the whole profile in the roaming folder: the library, the tool's
    // environment and the rest move to the machine's own folder before any store opens.
    foundation::moveFolderContents(foundation::roamingSettingsFolder()(), foundation::applicationSupportFolder()(),
                                   foundation::roamingSettingNames());
    // What the tools were handed by a copy that did not end in order.
    removeLeftToolTemporaries();

    PreparedApp prepared;
    std::unique_ptr<OrderlyEnd> end;
    // However the program ends, the phones are given back first; idempotent, and on Windows also
    // run from inside the session's end, after which the system ends the process.
    const auto endInOrder = [&end] {
        try {
            if (end && !end->finished()) printOutcome(end->finish());
        } catch (...) {
            printLine(QStringLiteral("Vepra: the end was not in order (%1)")
                          .arg(foundation::describeException(std::current_exception())));
        }
#ifdef Q_OS_WIN
        desktop_platform::consoleEndDone();
#endif
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, endInOrder);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::requested, &app, [] { QCoreApplication::quit(); });
#ifdef Q_OS_WIN
    desktop_platform::installConsoleEndHandler(
        [](void*, unsigned long) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        },
        nullptr, static_cast<unsigned long>((OrderlyEnd::kBound + std::chrono::seconds(2)).count()));
    SessionEndFilter sessionEnd(endInOrder);
    app.installNativeEventFilter(&sessionEnd);
#else
    if (!termination.install()) printLine(QStringLiteral("Vepra: SIGTERM, SIGINT and SIGHUP end the program without giving the phone back"));
#endif

    std::shared_ptr<morvek_push::DesktopBackground> background;
    std::unique_ptr<morvek_push::MorvekPushInApp> inApp;
    auto imageNetwork = foundation::makeNetworkAccessManager();
    morvek_push::setInAppImageNetwork(imageNetwork.get());
    auto client = std::make_shared<morvek_push::MorvekPushDesktop>(defaultPushConfig());
    morvek_push::MorvekPushDesktop::setInstance(client.get());

    brand_vepra::VepraServices::Builder builder = [&]() -> QCoro::Task<QWidget*> {
        prepared = prepareApp(options.bind);
        end = std::make_unique<OrderlyEnd>(*prepared.container);
        MainWindow* window = prepared.window.get();
        window->setWindowIcon(brandIcon());
        QString recordPath;
        try {
            recordPath = windowRecordPath(*prepared.container);
        } catch (...) {
        }
        placeMainWindow(window, recordPath);
        // Kept at the end for the next start.
        QPointer<MainWindow> placedWindow(window);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, window, [placedWindow, recordPath] {
            if (!placedWindow || recordPath.isEmpty()) return;
            try {
                foundation::writeFileAtomically(recordPath, MainWindow::geometryRecord(placedWindow->normalGeometry()));
            } catch (...) {
                // Not kept: the next start opens as a first one.
            }
        });
#ifdef Q_OS_WIN
        new TitleBarTheme(window);
#endif
        new WindowPresence(window);
        SingleInstance* guard = instance.get();
        window->installEventFilter(new ReadyOnShow(window, [guard] { guard->ready(); }));
        morvek_push::DesktopBackgroundOptions trayOptions;
        trayOptions.icon = window->windowIcon();
        background = std::make_shared<morvek_push::DesktopBackground>(window, std::move(trayOptions));
        bringForwardOnActivation(*instance, window, background);
        inApp = installInApp(*client, window, prepared.container->read(externalOpenerProvider));
        VepraPushContext context;
        context.window = window;
        context.background = background;
        context.hideNoteMarker = foundation::applicationSupportFolder()() + QStringLiteral("/tray-note.json");
        QPointer<MainWindow> shown(window);
        context.languageCode = [shown]() -> QString {
            return shown && shown->app() ? shown->app()->languageCode() : QString();
        };
        // Not awaited: the push client starts beside the rest of the start-up.
        VepraPush::start(arguments, client, std::move(context));
        co_return window;
    };

    // A start that fails before the window shows ends at once: queued, since an exit asked
    // before the event loop runs would be lost.
    const auto exitFailed = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    };
    // Started from a menu, nobody reads standard error: the failure is also shown, once, and the
    // program ends when its box is closed.
    bool toldFailure = false;
    const bool showFailure = options.showStartFailure;
    const auto failed = [&toldFailure, &prepared, showFailure, exitFailed] {
        if (std::exchange(toldFailure, true)) return;
        const QString what = brand_vepra::VepraServices::startFailure();
        if (!showFailure || what.isEmpty()) {
            exitFailed();
            return;
        }
        std::optional<QByteArray> languageFile;
        QStringList systemLanguages;
        try {
            if (prepared.container) {
                const QString folder = prepared.container->read(languageFolderProvider)();
                languageFile = foundation::readFileIfExists(folder + QStringLiteral("/language.json"));
                systemLanguages = prepared.container->read(systemLanguagesProvider);
            }
        } catch (...) {
            languageFile.reset();
        }
        showStartFailure(startFailureInPersian(languageFile, systemLanguages), what, exitFailed);
    };
    brand_vepra::VepraServicesOptions servicesOptions;
    servicesOptions.startFailed = failed;
    auto starting = [](brand_vepra::VepraServices::Builder services, brand_vepra::VepraServicesOptions given,
                       std::function<void()> onFailure) -> QCoro::Task<void> {
        try {
            auto run = brand_vepra::VepraServices::run(std::move(services), std::move(given));
            co_await std::move(run);
        } catch (...) {
        }
        if (brand_vepra::VepraServices::startFailed()) onFailure();
    }(builder, std::move(servicesOptions), failed);

    // Gone during the start-up's own waits: the event loop is not entered at all.
    const int code = displayGone ? 1 : app.exec();
    endInOrder();
#ifdef Q_OS_WIN
    desktop_platform::removeConsoleEndHandler();
#endif
    morvek_push::MorvekPushDesktop::setInstance(nullptr);
    inApp.reset();
    background.reset();
    end.reset();
    prepared = PreparedApp();
#ifdef Q_OS_WIN
    vepra_runner::finishRunner();
#endif
    return code;
}

}  // namespace vepra
