/*
 * Starts the program with its reporter and account, and answers later questions about that start.
 * run wraps body in the reporter's zone; body sets the sinks, checks the folders, prepares the
 * account and shows the window, then begins the first anonymous sign-in without waiting for it.
 * The outcomes live in function-local statics: the sign-in state, the failure flag with its text,
 * and the shown window. A failed start completes the sign-in state too, so callers waiting in
 * signedInUser are released.
 */
#include "brand_vepra/services/vepra_services.h"

#include "foundation/storage/support_folder.h"

#include "brand_vepra/account/morvek_email_auth.h"
#include "brand_vepra/account/vepra_account.h"
#include "brand_vepra/reporting/trace_sinks.h"
#include "foundation/account/account_access.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "foundation/storage/file_system_exception.h"
#include "foundation/storage/support_folder.h"
#include "morvek_auth/auth/auth_config.h"
#include "morvek_auth/session/windows_session_storage.h"
#include "ui/brand/brand_mark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWidget>

#include <cstdio>

// Outside any namespace, as Qt asks: the logo lives in this static library's resources.
static void initBrandResources() { Q_INIT_RESOURCE(brand_vepra); }

#ifndef VEPRA_TRACE_URL
#define VEPRA_TRACE_URL ""
#endif
#ifndef VEPRA_SERVICE_KEY
#define VEPRA_SERVICE_KEY ""
#endif

namespace brand_vepra {
namespace {

// The future of the first sign-in attempt's user: pending, then complete exactly once.
class SignedIn : public QObject {
    Q_OBJECT
public:
    bool done = false;
    // Has meaning only once done is true; none then says that the attempt ended without a user.
    std::optional<QString> user;

    void complete(std::optional<QString> id) {
        // The first result stands and later calls emit nothing. Both fields are set before the
        // signal, so a waiter resumed by it reads the final values.
        if (done) return;
        done = true;
        user = std::move(id);
        emit completed();
    }

signals:
    void completed();
};

// Holds a pointer rather than the object so that resetForTesting can delete the state and the next
// signedIn() call makes a new one.
SignedIn*& signedInSlot() {
    static SignedIn* state = nullptr;
    return state;
}

SignedIn& signedIn() {
    if (!signedInSlot()) signedInSlot() = new SignedIn;
    return *signedInSlot();
}

QString& startFailureSlot() {
    static QString what;
    return what;
}

bool& startFailedFlag() {
    static bool failed = false;
    return failed;
}

QPointer<QWidget>& shownRootSlot() {
    // Turns null by itself when the window is destroyed, so shownRoot never returns a dangling
    // pointer.
    static QPointer<QWidget> root;
    return root;
}

void printLine(const std::shared_ptr<VepraServicesOptions>& options, const QString& line) {
    if (options && options->print) {
        options->print(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The failure's type name, never its message (which may carry personal data).
QString typeNameOf(const std::exception_ptr& failure) { return foundation::exceptionTypeName(failure); }

bool hasServiceKey(const VepraServicesOptions& options) {
    // Only a null key falls back to the default. A key that is set but empty or all spaces counts
    // as no key, which is how options can ask for a start without an account.
    const QString key = options.authOptions.apiKey.isNull() ? morvek_auth::defaultApiKey() : options.authOptions.apiKey;
    return !key.trimmed().isEmpty();
}

std::optional<QString> knownUserId() {
    try {
        const auto& user = morvek_auth::MorvekAuth::instance()->currentUser();
        // The StateError caught below reads as no user, so completeSignedIn can call this even
        // when the sign-in client was not initialised.
        if (user) return user->id;
    } catch (const foundation::StateError&) {
    }
    return std::nullopt;
}

}  // namespace

morvek_trace::MorvekTraceConfig defaultTraceConfig() {
    morvek_trace::MorvekTraceConfig config;
    config.apiKey = QString::fromLatin1(VEPRA_SERVICE_KEY).trimmed();
    // A key that is blank after trimming gives way to the sign-in client's default key.
    if (config.apiKey.isEmpty()) config.apiKey = morvek_auth::defaultApiKey();
    config.apiUrl = QString::fromLatin1(VEPRA_TRACE_URL);
    config.environment = QStringLiteral("production");
    config.release = VepraServices::traceRelease;
    config.captureUncaughtExceptions = true;
    config.enabled = true;
    config.debug = false;
    config.httpTimeoutSeconds = 30;
    config.maxBreadcrumbs = 20;
    config.sampleRate = 1.0;
    config.enableOfflineStorage = true;
    config.captureSignalCrashes = true;
    config.captureAnr = true;
    return config;
}

QCoro::Task<void> VepraServices::run(Builder builder, VepraServicesOptions given) {
    // Shared because the zone's body and the sign-in that runs on after it both use the options,
    // the latter possibly after this call has ended.
    auto options = std::make_shared<VepraServicesOptions>(std::move(given));
    // Clears the result of an earlier run so that startFailed and startFailure speak of this one.
    startFailedFlag() = false;
    startFailureSlot().clear();
    signedIn();
    ui::BrandMark::setLogoHook([](int size) { return VepraServices::logo(size); });
    morvek_trace::MorvekTraceConfig config = options->traceConfig ? *options->traceConfig : defaultTraceConfig();
    std::function<QCoro::Task<void>()> zoneBody = [builder = std::move(builder), options]() -> QCoro::Task<void> {
        // This lambda is not a coroutine itself: it passes its captures to body by value, and
        // body's frame keeps its own copies, so the closure need not outlive the call.
        return body(builder, options);
    };
    auto zone =
        morvek_trace::MorvekTrace::initWithZone(std::move(config), std::move(zoneBody), options->traceEnvironment);
    co_await std::move(zone);
}

QCoro::Task<void> VepraServices::body(Builder builder, std::shared_ptr<VepraServicesOptions> options) {
    QWidget* root = nullptr;
    try {
        // Set before anything below can fail, so that the report of a failed start carries the
        // tags too.
        morvek_trace::MorvekTrace::setTags(foundation::Json{{"app", "vepra-windows"}, {"version", "1.0.2+24"}});
        // A plain QCoreApplication is not enough, since widgets need a QApplication.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            throw foundation::StateError(QStringLiteral("the widget application is not running"));
        }
        // In place before the builder runs, so events and errors from building the window already
        // reach the reporter.
        foundation::AppEvents::setSink(std::make_shared<TraceEventSink>());
        foundation::AppErrors::setSink(std::make_shared<TraceErrorSink>());

        const QString support =
            options->supportFolder ? *options->supportFolder : foundation::applicationSupportFolder()();
        // The sign-in session and the account's address follow the user (Windows: the roaming
        // folder; elsewhere the same one).
        const QString settings =
            options->supportFolder ? *options->supportFolder : foundation::roamingSettingsFolder()();
        if (support.isEmpty() || !QDir().mkpath(support)) {
            throw foundation::FileSystemException(QStringLiteral("the application support folder cannot be made"),
                                                  support);
        }
        // Every store and the marker of faking phones write here: a folder that takes no file
        // ends the start now rather than leaving a window that cannot keep anything.
        if (QTemporaryFile probe(support + QStringLiteral("/.write-check-XXXXXX")); !probe.open()) {
            throw foundation::FileSystemException(QStringLiteral("the application support folder cannot be written"),
                                                  support);
        }
        // The settings folder is made only here, since without a key neither the session nor the
        // address is stored.
        if (hasServiceKey(*options)) {
            if (settings.isEmpty() || !QDir().mkpath(settings)) {
                throw foundation::FileSystemException(QStringLiteral("the settings folder cannot be made"), settings);
            }
            const QString sessionFile = settings + QStringLiteral("/vepra-session.dpapi");
            std::shared_ptr<morvek_auth::MorvekAuthStorage> storage =
                options->sessionStorage ? options->sessionStorage(sessionFile)
                                        : std::make_shared<morvek_auth::WindowsSessionStorage>(sessionFile);
            auto initialize = morvek_auth::MorvekAuth::initialize(storage, options->authOptions);
            co_await std::move(initialize);
            // Possible only after initialize has finished. If no user is known yet, signInOnce
            // sets the id later.
            if (const auto id = knownUserId()) morvek_trace::MorvekTrace::setUserId(*id);

            auto install = installAccount(settings);
            co_await std::move(install);
        } else {
            // A build without the maker's key has no account service to talk to; the window
            // still opens and the account screens say there is no account.
            printLine(options, QStringLiteral("Vepra: no service key in this build; running without an account"));
        }

        // Built after the account is installed, so the screens can already find it. A null root is
        // treated as a failed start like any exception.
        auto built = builder();
        root = co_await std::move(built);
        if (!root) throw foundation::StateError(QStringLiteral("no application root was built"));
        root->show();
        shownRootSlot() = root;
    } catch (...) {
        // Nothing is on screen and nothing could bring it back: keep the report for the next
        // start, as for a crash, and let the entry point end the process with 1.
        const std::exception_ptr failure = std::current_exception();
        startFailedFlag() = true;
        // What failed and where, for the person who started it.
        QString what = foundation::describeException(failure);
        // Puts the type in front unless the description already starts with it: for type T, "disk
        // full" becomes "T: disk full", while "T: disk full" stays as it is.
        if (const QString type = typeNameOf(failure); !what.startsWith(type)) what = type + QStringLiteral(": ") + what;
        printLine(options, QStringLiteral("Vepra: start failed (%1)").arg(what));
        startFailureSlot() = what;
        morvek_trace::MorvekTrace::keepFatal(failure, QStringLiteral("start"), std::nullopt);
        // Releases callers of signedInUser at once instead of leaving them to wait out their
        // limit.
        signedIn().complete(std::nullopt);
        if (options->startFailed) options->startFailed();
        // The exception stops here and run ends normally; the caller learns of the failure from
        // startFailed and startFailure.
        co_return;
    }

    // Not awaited: the reporter finishes its own start-up meanwhile.
    [](std::shared_ptr<VepraServicesOptions> shared) -> QCoro::Task<void> {
        // The options come in as a parameter, not a capture: the closure is a temporary that is
        // gone after this statement, while the coroutine's frame keeps its parameters.
        try {
            co_await signInOnce(shared);
        } catch (...) {
        }
        // Reached whether the sign-in succeeded, failed or was not needed, so the state becomes
        // done in each case.
        completeSignedIn();
    }(options);
}

// body passes the settings folder here, whatever the parameter is called.
QCoro::Task<void> VepraServices::installAccount(QString supportFolder) {
    auto emailAuth = std::make_shared<MorvekEmailAuth>(supportFolder + QStringLiteral("/vepra-account-email"));
    // The address is read before the account is published, so the first question for it already
    // gets the stored value.
    co_await emailAuth->load();
    auto account = std::make_shared<VepraAccount>(emailAuth, []() -> QCoro::Task<void> {
        // A sign-in can switch to a different user, so the reporter is given the current id after
        // each announced change.
        if (const auto id = knownUserId()) morvek_trace::MorvekTrace::setUserId(*id);
        co_return;
    });
    foundation::AccountAccess::setInstance(account);
}

QCoro::Task<void> VepraServices::signInOnce(std::shared_ptr<VepraServicesOptions> options) {
    // A user restored from an earlier session ends this at once, so firstLaunch is logged only
    // when a new anonymous user has been made.
    if (!hasServiceKey(*options) || knownUserId()) co_return;
    try {
        std::shared_ptr<morvek_auth::MorvekAuth> auth = morvek_auth::MorvekAuth::instance();
        auto asked = auth->getMethods();
        const morvek_auth::MorvekAuthMethods methods = co_await std::move(asked);
        // The service may have anonymous sign-in turned off; the program then runs on without a
        // user.
        if (!methods.anonymous()) co_return;
        auto signing = auth->signInAnonymously();
        const morvek_auth::MorvekAuthUser user = co_await std::move(signing);
        morvek_trace::MorvekTrace::setUserId(user.id);
        foundation::AppEvents::log(foundation::AppEvent::firstLaunch);
    } catch (...) {
        printLine(options,
                  QStringLiteral("Vepra: anonymous sign-in failed (%1)").arg(typeNameOf(std::current_exception())));
    }
}

void VepraServices::completeSignedIn() { signedIn().complete(knownUserId()); }

QCoro::Task<std::optional<QString>> VepraServices::signedInUser(std::chrono::milliseconds limit) {
    // resetForTesting may delete the state during the wait, so it is held weakly and tested again
    // afterwards.
    QPointer<SignedIn> state(&signedIn());
    // completed is emitted just once, so waiting for it after the fact would last the whole limit.
    if (!state->done) {
        auto waited = qCoro(state.data(), &SignedIn::completed, limit);
        co_await std::move(waited);
    }
    // Running out of time, a deleted state and a finished attempt without a user all give none.
    if (!state || !state->done) co_return std::nullopt;
    const std::optional<QString> user = state->user;
    co_return user;
}

bool VepraServices::signedInCompleted() { return signedIn().done; }

QCoro::Task<std::optional<QString>> VepraServices::userToken() {
    // Unlike knownUserId, this lets the client's exceptions through to the caller.
    std::shared_ptr<morvek_auth::MorvekAuth> auth = morvek_auth::MorvekAuth::instance();
    auto token = auth->getToken(false);
    co_return co_await std::move(token);
}

QWidget* VepraServices::logo(int size) {
    // Must run before the picture is loaded from the resources; repeated calls do no harm.
    initBrandResources();
    // A size of 24 gives a label of 30 by 30. At a screen ratio of 1.5 the picture is scaled to
    // fit 45 by 45 pixels, and setting the ratio on it makes it draw at 30 again.
    const int side = size + 6;
    // Has no parent, so whoever receives the label must place it in a window or delete it.
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("brandLogo"));
    label->setFixedSize(side, side);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap = QPixmap(QStringLiteral(":/brand_vepra/logo.png"))
                         .scaled(QSize(side, side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    return label;
}

bool VepraServices::startFailed() { return startFailedFlag(); }

QString VepraServices::startFailure() { return startFailureSlot(); }

QWidget* VepraServices::shownRoot() { return shownRootSlot(); }

void VepraServices::resetForTesting() {
    // Callers still waiting in signedInUser see their pointer turn null and return none. The event
    // and error sinks and the installed account are not touched here.
    delete signedInSlot();
    signedInSlot() = nullptr;
    startFailedFlag() = false;
    startFailureSlot().clear();
    shownRootSlot() = nullptr;
    ui::BrandMark::setLogoHook({});
}

}  // namespace brand_vepra

#include "vepra_services.moc"
