#include "app/root/ostrivel_desktop_app.h"

#include "app/root/fake_location_guard.h"
#include "app/root/notice_binding.h"
#include "app/root/playback_status_watcher.h"
#include "app/root/tab_pages.h"
#include "features/automation/application/desktop_automation_controller.h"
#include "features/devices/application/devices_providers.h"
#include "features/phone/application/phone_sessions.h"
#include "features/playback/application/desktop_playback.h"
#include "features/playback/application/played_routes.h"
#include "foundation/core/errors.h"
#include "l10n/app_localizations.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/guarded.h"
#include "shell/language/app_language_setting.h"
#include "shell/overlay/root_overlay.h"
#include "shell/overlay/snack_host.h"
#include "shell/platform/open_external.h"
#include "shell/router/app_router.h"
#include "ui/format/fmt.h"
#include "ui/format/fmt_direction.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/notice/first_launch_gate.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRoot, "vepra.root")

namespace vepra {

OstrivelDesktopApp::OstrivelDesktopApp(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), setting_(container.read(appLanguageSettingProvider)) {
    setObjectName(QStringLiteral("ostrivelDesktopApp"));
    // Made now and kept for the run: the stored automation choice starts the control server.
    container.read(desktopAutomationControllerProvider);
    // Kept for the run too: a route's "last played" follows every run that played it.
    container.read(playedRoutesProvider);
    watcher_ = new PlaybackStatusWatcher(container.read(desktopPlaybackProvider), this);
    applyLanguage();

    // Each part is made inside the one that holds it: a built tree moved to a new parent is
    // restyled widget by widget, a third of the start-up's work.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    direction_ = new ui::FmtDirection(nullptr, this);
    layout->addWidget(direction_);
    gate_ = new ui::FirstLaunchGate(container.read(noticeStoreProvider), nullptr, direction_);
    connect(gate_, &ui::FirstLaunchGate::termsRequested, this, &OstrivelDesktopApp::openTerms);
    direction_->setChild(gate_);
    auto* routed = new QWidget(gate_);
    routed->setObjectName(QStringLiteral("routedContent"));
    auto* routedLayout = new QVBoxLayout(routed);
    routedLayout->setContentsMargins(0, 0, 0, 0);
    gate_->setChild(routed);
    shell_ = new DesktopShell(
        container.read(appRouterProvider),
        [&container](DesktopTab tab, QWidget* p) { return makeTabPage(container, tab, p); }, routed);
    routedLayout->addWidget(shell_);
    overlay_ = new RootOverlay(routed);

    connect(&setting_, &Notifier::changed, this,
            [this] { guarded(QStringLiteral("language"), nullptr, [this] { applyLanguage(); }); });

    // A phone an earlier run left faking gets its real location back once it shows up.
    FakeLocationGuard& guard = container.read(fakeLocationGuardProvider);
    connect(&guard, &FakeLocationGuard::gaveBack, this, [this](const Device& device) {
        // Over whatever window is on top, as every other message.
        guarded(QStringLiteral("playback"), nullptr, [this, &device] {
            if (SnackHost* snacks = SnackHost::of(this)) snacks->show(gaveBackText(device), std::nullopt, true);
        });
    });
    guard.begin();

    // A phone that is listed no more (unplugged) ends its session, and whatever pointed at it
    // lets go. A listing that may be missing phones ends nothing of the platform it may miss.
    Devices& devices = container.read(devicesProvider);
    PhoneSessions& phones = container.read(phoneSessionsProvider);
    connect(&devices, &Notifier::changed, this, [&devices, &phones] {
        guarded(QStringLiteral("devices"), nullptr, [&devices, &phones] {
            const DeviceList* list = devices.state().valueOrNull();
            if (!list) return;
            const bool finished = !devices.gaps().overran;
            const bool iphones = finished && !devices.iphoneServiceFailure() && devices.gaps().droppedIphones.isEmpty();
            phones.listed(*list, iphones, finished);
        });
    });
}

QString gaveBackText(const Device& device) {
    const AppLocalizations& l10n = AppLocalizations::current();
    return pick(l10n, QStringLiteral("%1 ended unexpectedly last time. %2 reports its real location again."),
                QStringLiteral("%1 بار پیش ناگهان بسته شد. %2 دوباره موقعیت واقعی\u200Cاش را نشان می\u200Cدهد."))
        .arg(appName(l10n), ui::Fmt::name(device.name));
}

OstrivelDesktopApp::~OstrivelDesktopApp() {
    if (translatorInstalled_) QCoreApplication::removeTranslator(qtTranslator_.get());
}

void OstrivelDesktopApp::applyLanguage() {
    const QString code = resolveLanguage(setting_.state(), container_.read(systemLanguagesProvider));
    if (code == language_) return;
    language_ = code;
    const bool fa = code == QLatin1String("fa");
    AppLocalizations::setCurrent(lookupAppLocalizations(code));
    ui::UiLocalizations::setCurrent(ui::lookupUiLocalizations(code));
    // The direction first: the formatters read it while the pages take their new texts.
    QGuiApplication::setLayoutDirection(fa ? Qt::RightToLeft : Qt::LeftToRight);
    if (translatorInstalled_) {
        QCoreApplication::removeTranslator(qtTranslator_.get());
        translatorInstalled_ = false;
    }
    if (fa) {
        // Qt's own texts (standard dialogs, context menus) from Debian's translations.
        if (!qtTranslator_) qtTranslator_ = std::make_unique<QTranslator>();
        if (qtTranslator_->load(QLocale(QLocale::Persian), QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            translatorInstalled_ = QCoreApplication::installTranslator(qtTranslator_.get());
        } else {
            qCInfo(lcRoot) << "Qt's Persian translations are not installed";
        }
    }
    // Every widget of the window takes its new texts now, not on the next turn of the loop.
    if (QWidget* top = window(); top && top != this) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(top, &change);
    } else {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(this, &change);
    }
    emit languageApplied(code);
}

namespace {

// Where no browser takes the address, the notice says so and shows it to copy: a computer
// without a browser is the user's setup, not a fault to report.
QCoro::Task<void> openTermsOrShowAddress(ExternalOpener& opener, QString address, QPointer<ui::FirstLaunchGate> gate) {
    try {
        auto opening = openExternal(opener, address);
        co_await std::move(opening);
        co_return;
    } catch (...) {
        qCInfo(lcRoot).noquote() << "no browser opened the terms:"
                                 << foundation::describeException(std::current_exception());
    }
    if (gate) gate->showTermsAddress(address);
}

}  // namespace

void OstrivelDesktopApp::openTerms() {
    ExternalOpener& opener = container_.read(externalOpenerProvider);
    guarded(QStringLiteral("notice"), this,
            openTermsOrShowAddress(opener, termsOfUseAddress(), QPointer<ui::FirstLaunchGate>(gate_)));
}

}  // namespace vepra
