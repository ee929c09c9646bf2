/*
 * Joins the store, failure counters, HTTP API, notifications and broker connection into one
 * client. init has to run first, because it builds the parts the other calls use; registerDevice
 * then obtains a registration and opens the connection if this process holds the install lock.
 * Incoming payloads become signals, notifications and receipts, and returning to the app may start
 * a new session or an in-app fetch. Work that outlives a call holds a QPointer to the client and
 * checks it before using members again.
 */
#include "morvek_push_desktop/facade/morvek_push_desktop.h"

#include "foundation/net/http_get.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QNetworkAccessManager>

#include <cmath>

namespace morvek_push {
namespace {

// Not owned; the destructor clears it if it still points to the dying client.
MorvekPushDesktop* processClient = nullptr;

// toLongLong tolerates surrounding spaces, so the text is also compared with its trimmed form:
// "42" passes, " 42" and "1.2" do not.
bool isWholeNumber(const QString& text) {
    bool ok = false;
    text.toLongLong(&ok);
    return ok && !text.trimmed().isEmpty() && text.trimmed() == text;
}

}  // namespace

MorvekPushDesktop::MorvekPushDesktop(MorvekPushDesktopConfig config, MorvekPushEnvironment environment, QObject* parent)
    : QObject(parent), config_(std::move(config)), env_(std::move(environment)) {}

MorvekPushDesktop::~MorvekPushDesktop() {
    if (processClient == this) processClient = nullptr;
    if (connection_) connection_->stop();
}

MorvekPushDesktop* MorvekPushDesktop::instance() { return processClient; }
void MorvekPushDesktop::setInstance(MorvekPushDesktop* client) { processClient = client; }

// api_ is created in init, so it also serves as the mark that init has run.
PushApi& MorvekPushDesktop::require() const {
    if (!api_) throw foundation::StateError(QStringLiteral("Call MorvekPushDesktop.init first"));
    return *api_;
}

// Swallows whatever goes wrong while describing or emitting, because it is called from catch
// blocks that must not throw again.
void MorvekPushDesktop::error(const std::exception_ptr& failure) {
    try {
        emit errorRaised(foundation::describeException(failure));
    } catch (...) {
    }
}

// An API exception brings its own reason; other failures go through the classifier. No port is
// recorded here, unlike the counts that come from the connection.
void MorvekPushDesktop::count(int code, const std::exception_ptr& failure) {
    if (!diagnostics_) return;
    QString reason;
    try {
        std::rethrow_exception(failure);
    } catch (const PushApiException& e) {
        reason = e.reason();
    } catch (...) {
        reason = SdkDiagnostics::reasonOf(failure);
    }
    diagnostics_->count(code, reason);
}

// Nothing in here is awaited, so all of the setup is finished by the time the call returns its
// task.
QCoro::Task<void> MorvekPushDesktop::init() {
    QPointer<MorvekPushDesktop> self(this);
    store_ = DesktopPushStore::open(env_.supportFolder);
    diagnostics_ = std::make_shared<SdkDiagnostics>(store_);
    // A manager is created, and owned, only when the environment brought none.
    if (!env_.network) {
        ownNetwork_ = foundation::makeNetworkAccessManager();
        env_.network = ownNetwork_.get();
    }
    PushApiOptions options;
    options.baseUrl = config_.baseUrl;
    options.apiKey = config_.apiKey;
    options.tokenProvider = config_.tokenProvider;
    options.diagnostics = diagnostics_;
    options.network = env_.network;
    options.timers = env_.timers;
    options.requestTimeout = env_.requestTimeout;
    api_ = std::make_unique<PushApi>(options);
    api_->setAuthErrorHook([self](const MorvekPushAuthErrorEvent& event) {
        if (self && self->onAuthError_) self->onAuthError_(event);
    });

    // The first non-empty value of app id, package name and app name wins. The result also feeds
    // the install id and the broker client id, so a change here changes both.
    appIdentifier_ = config_.appId.trimmed();
    if (appIdentifier_.isEmpty()) appIdentifier_ = env_.packageName;
    if (appIdentifier_.isEmpty()) appIdentifier_ = config_.appName;
    appName_ = config_.appName;

    const std::optional<Json> stored = store_->get("sessions");
    // A stored 4 makes this session 5; a missing or non-numeric value makes it 1.
    const int previous = stored && stored->is_number() ? static_cast<int>(std::trunc(stored->get<double>())) : 0;
    sessions_ = previous + 1;
    store_->set("sessions", Json(sessions_));

    notifications_ =
        std::make_unique<DesktopNotifications>(appName_, appIdentifier_, env_.toasts ? env_.toasts() : nullptr);
    notifications_->init([self](const QString& payload, const std::optional<QString>& buttonId) {
        if (self) self->onTap(payload, buttonId);
    });
    if (const std::optional<QString> launch = notifications_->launchPayload()) {
        const QString payload = *launch;
        // Queued so that the tap is raised from the event loop after init has returned, which
        // gives the caller time to connect to the signal.
        QMetaObject::invokeMethod(
            this,
            [self, payload] {
                if (self) self->onTap(payload, std::nullopt);
            },
            Qt::QueuedConnection);
    }

    // Guards against a second init connecting the same signal twice, which would handle each state
    // change twice.
    if (!lifecycleWatched_) {
        lifecycleWatched_ = true;
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                             [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });
        }
    }
    // The background window may be set before or after init. This covers the first case, and
    // setBackground covers the second once api_ exists.
    if (background_) {
        background_->setVisibilityCallback([self](bool visible) {
            if (self) self->visibilityChanged(visible);
        });
    }
    co_return;
}

void MorvekPushDesktop::setBackground(std::shared_ptr<BackgroundWindow> background) {
    background_ = std::move(background);
    if (background_ && api_) {
        QPointer<MorvekPushDesktop> self(this);
        background_->setVisibilityCallback([self](bool visible) {
            if (self) self->visibilityChanged(visible);
        });
    }
}

// Builds the request body from what is known. If the device info callback throws, the defaults
// stay in place, and optional fields that are absent or empty are left out instead of being sent
// blank.
Json MorvekPushDesktop::registrationBody(const QString& deviceId, const std::optional<QString>& userId) const {
    Json body = Json::object();
    body["deviceId"] = deviceId.toStdString();
    body["platform"] = "windows";
    body["appIdentifier"] = appIdentifier_.toStdString();
    if (userId) body["userId"] = userId->toStdString();
    DeviceInfo info;
    try {
        info = env_.deviceInfo ? env_.deviceInfo() : DeviceInfo{};
    } catch (...) {
    }
    auto put = [&body](const char* key, const std::optional<QString>& value) {
        if (value && !value->isEmpty()) body[key] = value->toStdString();
    };
    put("appVersion", info.appVersion);
    if (info.appBuild && isWholeNumber(*info.appBuild)) body["appBuild"] = info.appBuild->toLongLong();
    put("language", info.language);
    put("country", info.country);
    put("osVersion", info.osVersion);
    put("deviceModel", info.deviceModel);
    if (!info.machineId.isEmpty()) {
        // Hashes the machine id together with the app identifier, so two apps on one machine get
        // different install ids and the machine id itself is not sent. The first 32 of the 64
        // hexadecimal digits are kept.
        const QByteArray hash = QCryptographicHash::hash((info.machineId + QLatin1Char(':') + appIdentifier_).toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex();
        body["installId"] = hash.left(32).toStdString();
    }
    body["sdkName"] = "windows-desktop";
    body["sdkVersion"] = "0.1.2";
    return body;
}

// Registers the device, then connects. If the request fails but an earlier run left a
// registration, that one is used, the error is signalled and retries go on in the background.
// Without a stored registration the failure goes to the caller.
QCoro::Task<void> MorvekPushDesktop::registerDevice(std::optional<QString> userId) {
    QPointer<MorvekPushDesktop> self(this);
    PushApi& api = require();
    const QString localId = store_->deviceId();
    const Json body = registrationBody(localId, userId);
    std::optional<Registration> registration;
    std::exception_ptr failure;
    try {
        auto registering = api.registerDevice(body);
        registration = co_await std::move(registering);
    } catch (...) {
        failure = std::current_exception();
    }
    // The client may have been destroyed during the request, so this check has to come before any
    // member is touched.
    if (!self) co_return;
    if (failure) {
        count(1400, failure);
        registration = Registration::fromJson(store_->get("registration"));
        if (!registration) std::rethrow_exception(failure);
        error(failure);
        runDetached(retryRegister(body));
    }
    // The locally created id stands in when the registration carries none, since the connection's
    // client id is built from it.
    if (registration->deviceId.isEmpty()) registration = registration->withDeviceId(localId);
    store_->set("registration", registration->toJson());
    // When another process holds the install lock, this one is registered but opens no connection.
    if (store_->claimInstall()) connectWith(*registration);
    // The pointer is passed as a parameter, not captured: parameters are kept in the coroutine
    // frame, while captures vanish with the temporary lambda.
    runDetached([](QPointer<MorvekPushDesktop> client) -> QCoro::Task<void> {
        if (!client) co_return;
        auto fetching = client->fetchInApp(InAppTrigger::appOpen);
        co_await std::move(fetching);
    }(self));
}

// Callers drop the returned task and the coroutine carries on without it. An exception would then
// go unnoticed, so it is caught here and sent to error().
QCoro::Task<void> MorvekPushDesktop::runDetached(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        error(std::current_exception());
    }
}

QCoro::Task<void> MorvekPushDesktop::retryRegister(Json body) {
    QPointer<MorvekPushDesktop> self(this);
    for (int i = 0; i < 8; ++i) {
        // Makes the base waits 4, 8, 16 and 32 seconds, then 60 for the last four tries, as 2 to
        // the power of 6 is 64 and gets capped. Jitter turns the first into 3.2 to 4.8 seconds.
        const double base = std::min(std::pow(2.0, std::min(i + 2, 6)), 60.0);
        co_await sleepFor(env_.timers, jittered(base, env_.random()));
        if (!self) co_return;
        try {
            auto registering = require().registerDevice(body);
            const Registration registration = co_await std::move(registering);
            if (!self) co_return;
            // Only the stored registration is updated; a connection already running on the earlier
            // one is left alone.
            store_->set("registration", registration.toJson());
            co_return;
        } catch (...) {
            if (!self) co_return;
            const std::exception_ptr failure = std::current_exception();
            count(1400, failure);
            // A failure that waiting cannot cure ends the retries early, after it has been
            // counted.
            if (!mayPassLater(failure)) co_return;
        }
    }
}

void MorvekPushDesktop::connectWith(const Registration& registration) {
    // The previous connection is stopped at once but deleted from the event loop, so any of its
    // code still on the call stack can finish first.
    if (connection_) {
        connection_->stop();
        connection_.release()->deleteLater();
    }
    QPointer<MorvekPushDesktop> self(this);
    PushConnectionOptions options;
    options.clientId = connectionClientId(registration.appId, registration.deviceId, appIdentifier_);
    options.registration = registration;
    options.keepAliveSeconds = 30;
    const QString deviceId = registration.deviceId;
    options.refresh = [self, deviceId]() -> QCoro::Task<std::optional<QString>> {
        if (!self) co_return std::nullopt;
        auto refreshing = self->refreshToken(deviceId);
        co_return co_await std::move(refreshing);
    };
    options.onPayload = [self](const QString& topic, const QString& text) {
        if (self) self->onPayload(topic, text);
    };
    options.onState = [self](MorvekPushConnectionState state) {
        if (self) emit self->connectionStateChanged(state);
    };
    options.onCount = [self](int code, const QString& reason, int port) {
        if (self && self->diagnostics_) self->diagnostics_->count(code, reason, port);
    };
    options.timers = env_.timers;
    options.random = env_.random;
    options.caFile = env_.brokerCaFile;
    options.resolve = env_.brokerResolve;
    // Assigned before start(), so that a callback such as the token refresh finds the new
    // connection in connection_.
    connection_ = std::make_unique<PushConnection>(std::move(options));
    connection_->start();
}

// Reports failure as an empty result instead of an exception, after counting it under 1004 and
// signalling it.
QCoro::Task<std::optional<QString>> MorvekPushDesktop::refreshToken(QString deviceId) {
    QPointer<MorvekPushDesktop> self(this);
    try {
        auto refreshing = require().refreshToken(deviceId);
        const QString token = co_await std::move(refreshing);
        if (!self) co_return std::nullopt;
        // Saves the connection's current registration with the new token, so the next run does not
        // fall back on the old one.
        if (connection_) store_->set("registration", connection_->registration().withToken(token).toJson());
        co_return token;
    } catch (...) {
        if (!self) co_return std::nullopt;
        count(1004, std::current_exception());
        error(std::current_exception());
        co_return std::nullopt;
    }
}

// Prefers the id the connection is registered with over the locally stored one. It never creates
// an id, so the result can be empty.
std::optional<QString> MorvekPushDesktop::deviceId() const {
    if (connection_ && !connection_->registration().deviceId.isEmpty()) return connection_->registration().deviceId;
    if (store_) {
        const auto stored = store_->get("deviceId");
        if (stored && stored->is_string()) return QString::fromStdString(stored->get<std::string>());
    }
    return std::nullopt;
}

QCoro::Task<void> MorvekPushDesktop::enableBackgroundMode(QString openLabel, QString quitLabel, QString tooltip) {
    if (!background_) co_return;
    const QString name = appName_.isEmpty() ? QStringLiteral("App") : appName_;
    auto enabling = background_->enable(name, openLabel, quitLabel, tooltip);
    co_await std::move(enabling);
}

QCoro::Task<void> MorvekPushDesktop::hideWindow() {
    if (!background_) co_return;
    co_await background_->hideWindow();
}

// Sorts payloads into three paths: the in-app topic schedules a fetch, inbox updates and unusable
// payloads are dropped without an error, and the rest become messages.
void MorvekPushDesktop::onPayload(const QString& topic, const QString& text) {
    try {
        if (topic.endsWith(QLatin1String("/topic/__in_app"))) {
            QPointer<MorvekPushDesktop> self(this);
            // Spreads fetches over a minute, so clients signalled together do not all ask at once:
            // 0.5 gives 30000 ms. The cap below keeps the delay under 60000 even if the random
            // source returns 1.
            const auto delay = std::chrono::milliseconds(static_cast<long long>(std::floor(env_.random() * 60000.0)));
            // Assigning the new timer destroys a pending one, so a burst of signals leads to a
            // single fetch after the last of them.
            inAppSignal_ = env_.timers->after(std::min(delay, std::chrono::milliseconds(59999)), [self] {
                if (!self) return;
                self->runDetached([](QPointer<MorvekPushDesktop> client) -> QCoro::Task<void> {
                    if (!client) co_return;
                    auto fetching = client->fetchInApp(InAppTrigger::sessionStart);
                    co_await std::move(fetching);
                }(self));
            });
            return;
        }
        Json payload;
        try {
            payload = foundation::decodeJson(text.toUtf8());
        } catch (...) {
            return;
        }
        if (!payload.is_object()) return;
        if (auto type = payload.find("type"); type != payload.end() && *type == "inbox_update") return;
        MorvekPushMessage message;
        try {
            message = MorvekPushMessage::fromJson(payload, env_.systemLanguageTag);
        } catch (...) {
            return;  // a mistyped payload is dropped
        }
        runDetached(handleMessage(std::move(message)));
    } catch (...) {
        error(std::current_exception());
    }
}

QCoro::Task<void> MorvekPushDesktop::handleMessage(MorvekPushMessage message) {
    // Has to be read before markSeen below, otherwise every message with an id would look like a
    // repeat.
    const bool repeat = message.messageId && store_ && store_->seen(*message.messageId);
    if (message.messageId) {
        Json body = Json::object();
        body["messageId"] = message.messageId->toStdString();
        const auto id = deviceId();
        body["deviceId"] = id ? Json(id->toStdString()) : Json(nullptr);
        body["transport"] = "pn";
        // Sent for repeats too, so a message delivered again is still acknowledged although it is
        // not shown twice.
        runDetached(receipt(QStringLiteral("delivered"), std::move(body)));
        if (!repeat && store_) store_->markSeen(*message.messageId);
    }
    if (repeat) co_return;
    // A message without an id cannot be recognised as a repeat, so it is emitted every time it
    // arrives.
    emit messageReceived(message);
    if (!message.silent && notifications_) {
        try {
            notifications_->show(message);
        } catch (...) {
            // A notification that fails to show is reported, but the message itself has already
            // been emitted.
            error(std::current_exception());
        }
    }
}

QCoro::Task<void> MorvekPushDesktop::receipt(QString kind, Json body) {
    QPointer<MorvekPushDesktop> self(this);
    // Four tries, waiting 0, 5, 30 and 120 seconds before them. After the last one the receipt is
    // given up silently.
    static constexpr int waits[] = {0, 5, 30, 120};
    for (int wait : waits) {
        if (wait > 0) co_await sleepFor(env_.timers, std::chrono::seconds(wait));
        if (!self || !api_) co_return;
        try {
            auto sending = api_->receipt(kind, body);
            co_await std::move(sending);
            co_return;
        } catch (const PushApiException& e) {
            // An API error marked as not retryable ends the tries; other exceptions lead to the
            // next wait.
            if (!e.retryable()) co_return;
        } catch (...) {
        }
        if (!self) co_return;
    }
}

// Handles a tap on the notification or on one of its buttons. A button sends "clicked" with its
// action id, a plain tap sends "opened", and a message without an id sends no receipt.
void MorvekPushDesktop::onTap(const QString& payload, const std::optional<QString>& buttonId) {
    try {
        const MorvekPushMessage message =
            MorvekPushMessage::fromJson(foundation::decodeJson(payload.toUtf8()), env_.systemLanguageTag);
        emit tapped(message);
        if (message.messageId) {
            Json body = Json::object();
            body["messageId"] = message.messageId->toStdString();
            const auto id = deviceId();
            body["deviceId"] = id ? Json(id->toStdString()) : Json(nullptr);
            if (buttonId) {
                body["actionId"] = buttonId->toStdString();
                runDetached(receipt(QStringLiteral("clicked"), std::move(body)));
            } else {
                runDetached(receipt(QStringLiteral("opened"), std::move(body)));
            }
        }
        if (background_ && background_->ready()) {
            // The shared pointer parameter keeps the window object alive until showWindow is done,
            // even if setBackground replaces it meanwhile.
            runDetached([](std::shared_ptr<BackgroundWindow> window) -> QCoro::Task<void> {
                try {
                    co_await window->showWindow();
                } catch (...) {
                }
            }(background_));
        }
    } catch (...) {
        error(std::current_exception());
    }
}

void MorvekPushDesktop::lifecycleChanged(bool resumed) {
    if (resumed) {
        cameBack();
    } else if (!awaySince_) {
        awaySince_ = env_.now();
    }
}

void MorvekPushDesktop::visibilityChanged(bool visible) {
    if (visible) {
        cameBack(true);
        return;
    }
    hidden_ = true;
    if (!awaySince_) awaySince_ = env_.now();
}

// Decides what a return means. With a session timeout of 30 minutes, 31 minutes away starts a new
// session, 5 minutes hidden fetches in-app content, and 5 minutes merely out of focus does
// nothing.
void MorvekPushDesktop::cameBack(bool fromHidden) {
    const bool wasHidden = fromHidden || hidden_;
    const std::optional<foundation::DateTime> away = awaySince_;
    // Cleared straight away, so that an activation signal following for the same return finds no
    // absence and stops at the check below.
    awaySince_.reset();
    hidden_ = false;
    if (!away && !wasHidden) return;
    const auto gone = away ? env_.now().difference(*away) : foundation::Micros(0);
    QPointer<MorvekPushDesktop> self(this);
    if (gone >= std::chrono::duration_cast<foundation::Micros>(config_.sessionTimeout)) {
        runDetached(newSession());
    } else if (wasHidden) {
        runDetached([](QPointer<MorvekPushDesktop> client) -> QCoro::Task<void> {
            if (!client) co_return;
            auto fetching = client->fetchInApp(InAppTrigger::appOpen);
            co_await std::move(fetching);
        }(self));
    }
}

// Asks for session-start content first and for app-open content only if that picked nothing, so
// one return does not bring up both.
QCoro::Task<void> MorvekPushDesktop::newSession() {
    QPointer<MorvekPushDesktop> self(this);
    ++sessions_;
    if (store_) store_->set("sessions", Json(sessions_));
    auto sessionStart = fetchInApp(InAppTrigger::sessionStart);
    const bool picked = co_await std::move(sessionStart);
    if (!self || picked) co_return;
    auto appOpen = fetchInApp(InAppTrigger::appOpen);
    co_await std::move(appOpen);
}

// Returns false without a fetcher and also after a failure, which is reported here. For newSession
// both mean that nothing was picked, so it goes on to the app-open fetch.
QCoro::Task<bool> MorvekPushDesktop::fetchInApp(InAppTrigger trigger) {
    if (!inAppFetcher_) co_return false;
    try {
        auto fetching = inAppFetcher_(trigger);
        co_return co_await std::move(fetching);
    } catch (...) {
        error(std::current_exception());
        co_return false;
    }
}

}  // namespace morvek_push
