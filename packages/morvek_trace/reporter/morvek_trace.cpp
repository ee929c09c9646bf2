/*
 * Collects errors and messages, adds breadcrumbs, user, session, tags and device context, and
 * posts them to the server. One process-wide reporter sits in holder(); initWithZone creates and
 * configures it, runs the application body and then starts the native side, release health and
 * offline storage in turn. Framework, worker and zone errors, as well as explicit captures, meet
 * in captureError, which limits repeats, sends, and stores a report whose post threw. Fatal errors
 * bypass this path and are written to storage at once. Since the reporter can be replaced during
 * any wait, the coroutines hold a QPointer and test it before touching members again.
 */
#include "morvek_trace/reporter/morvek_trace.h"

#include "foundation/net/http_get.h"
#include "morvek_trace/platform/platform_handler.h"
#include "morvek_trace/services/morvek_trace_navigator_observer.h"
#include "morvek_trace/tools/detached.h"
#include "morvek_trace/tools/trace_http.h"
#include "morvek_trace/tools/variant_json.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace morvek_trace {

using foundation::DateTime;
using foundation::Json;
using foundation::toStdString;

namespace {

const QString kNotInitialized = QStringLiteral("MorvekTrace not initialized. Call MorvekTrace.init() first.");

// Never destroyed with the statics: the application's end resets it (a post routine). An exit()
// from inside a library (Qt's xcb plug-in when the display goes) skips that end, and a reporter
// destroyed among the static destructors would tear down its network and listener after what
// they rely on.
std::unique_ptr<MorvekTrace>& holder() {
    static auto* instance = new std::unique_ptr<MorvekTrace>;
    return *instance;
}

Json textOrNull(const std::optional<QString>& text) { return text ? Json(toStdString(*text)) : Json(nullptr); }

// Only the blank test trims; "Uncaught" must match exactly, so "Uncaught TypeError" is kept as a
// real message.
bool isBlankOrUncaught(const QString& message) {
    return message.trimmed().isEmpty() || message == QLatin1String("Uncaught");
}

// Entries already present under the same key are overwritten, so the order of calls decides which
// source wins. Anything but an object is ignored.
void addEntries(Json& into, const Json& from) {
    if (!from.is_object()) return;
    for (auto it = from.begin(); it != from.end(); ++it) into[it.key()] = *it;
}

}  // namespace

MorvekTrace::MorvekTrace(MorvekTraceEnvironment environment)
    : environment_(std::move(environment)),
      clock_(environment_.clock ? environment_.clock : foundation::systemClock()),
      reporterSessionId_(randomHex32(false)),
      breadcrumbs_(clock_),
      native_(environment_.nativeChannel) {
    DeviceContextSources sources =
        environment_.deviceSources ? *environment_.deviceSources : DeviceContextSources::system();
    // Sources without a clock of their own share the reporter's, so a clock supplied in the
    // environment governs both.
    if (!sources.clock) sources.clock = clock_;
    deviceContext_ = std::make_unique<DeviceContextService>(std::move(sources));
    offline_ = std::make_unique<OfflineStorageService>(environment_.documentsDir, environment_.appSupportDir);
    if (environment_.network) {
        // A supplied manager is only borrowed and must outlive the reporter; otherwise the
        // reporter makes and owns one.
        network_ = environment_.network;
    } else {
        ownNetwork_ = foundation::makeNetworkAccessManager();
        network_ = ownNetwork_.get();
    }
}

MorvekTrace::~MorvekTrace() = default;

bool MorvekTrace::isInitialized() { return holder() != nullptr; }

MorvekTrace& MorvekTrace::instance() {
    if (!holder()) throw foundation::StateError(kNotInitialized);
    return *holder();
}

void MorvekTrace::resetForTesting() { holder().reset(); }

QString MorvekTrace::userAgent() const {
    // The handler exists only after configuration; before that the same text is built from the
    // members directly.
    return platformHandler_ ? platformHandler_->getUserAgent(config_.release)
                            : userAgentText(platform_, config_.release);
}

std::chrono::milliseconds MorvekTrace::httpTimeout() const {
    // At least one second: settings of 0 or -5 both give 1000 ms.
    return std::chrono::seconds(std::max(1, config_.httpTimeoutSeconds));
}

// The order matters: the reporter is configured before the body runs, so failures in the body can
// be reported, and the native side is initialised before its old crashes are fetched. The awaiting
// caller resumes only after the body and these steps are done.
QCoro::Task<void> MorvekTrace::initWithZone(MorvekTraceConfig config, std::function<QCoro::Task<void>()> body,
                                            MorvekTraceEnvironment environment) {
    // A replaced reporter is deleted from the loop, so its sends in flight see it gone.
    if (holder()) holder().release()->deleteLater();
    static bool cleanupRegistered = false;
    // Without an application object nothing is registered and the flag stays false, so a later
    // call tries again. Once set, the routine serves later reporters too, because it looks at the
    // holder when it runs.
    if (!cleanupRegistered && QCoreApplication::instance()) {
        // Gone with the application, before the objects it relies on are.
        qAddPostRoutine([] { holder().reset(); });
        cleanupRegistered = true;
    }
    holder().reset(new MorvekTrace(std::move(environment)));
    // The body may itself start another reporter, so this is checked after each wait below.
    QPointer<MorvekTrace> self(holder().get());
    // Stands outside the try: a failure to configure reaches the awaiting caller instead of being
    // reported.
    self->initializeWithoutCrashDetection(std::move(config));

    try {
        if (body) co_await body();
        if (!self) co_return;
        // A failed start of the device context does not stop the remaining steps.
        try {
            self->deviceContext_->start(self->platform_);
        } catch (...) {
        }
        co_await self->native_.init(self->config_);
        if (!self) co_return;
        co_await self->drainNativeCrashesFromPreviousSession();
        if (!self) co_return;
        co_await self->startReleaseHealth();
        if (!self) co_return;
        co_await self->offline_->initialize();
        if (!self) co_return;
        // Detached so that start-up does not wait for the network. It follows initialize because
        // it reads the stored reports.
        runDetached(self->sendStoredErrors());
    } catch (...) {
        // A failure of the body is reported here and not rethrown, and the steps after it are
        // skipped.
        if (self) self->onZoneError(std::current_exception(), std::nullopt);
    }
}

void MorvekTrace::initializeWithoutCrashDetection(MorvekTraceConfig config) {
    // A reporter is configured once; another configuration needs a new reporter through
    // initWithZone.
    if (configured_) throw foundation::StateError(QStringLiteral("MorvekTrace is already initialized"));
    config_ = std::move(config);
    configured_ = true;
    platformHandler_ = createPlatformHandler();
    platform_ = platformHandler_->getPlatform();
    breadcrumbs_.setMaxBreadcrumbs();
    if (config_.captureUncaughtExceptions) setupErrorHandling();
    enabled_ = config_.enabled;
    breadcrumbs_.addSystem(QStringLiteral("MorvekTrace SDK initialized"),
                           Json{{"sdk_version", kSdkVersion},
                                {"environment", toStdString(config_.environment)},
                                {"platform", toStdString(platform_)}});
}

void MorvekTrace::setupErrorHandling() {
    // A weak pointer, so a report that arrives after the reporter is gone is ignored.
    QPointer<MorvekTrace> self(this);
    platformHandler_->setupErrorHandling([self](MorvekTraceError report) {
        if (self) self->onWorkerError(std::move(report));
    });
}

void MorvekTrace::markSessionCrashed() {
    // Release health starts late in initWithZone, after the body; before that there is no session
    // to mark.
    if (releaseHealth_) runDetached(releaseHealth_->markCrashed());
}

// Callable from any error hook: noexcept with a catch-all, so a failure while reporting cannot
// terminate the application, and a call without a reporter does nothing. The other static hooks
// below follow the same pattern.
void MorvekTrace::reportFrameworkError(const FrameworkErrorDetails& details) noexcept {
    try {
        if (holder() && holder()->config_.captureUncaughtExceptions) holder()->onFrameworkError(details);
    } catch (...) {
    }
}

void MorvekTrace::reportZoneError(std::exception_ptr error, std::optional<QString> stack) noexcept {
    try {
        if (holder()) holder()->onZoneError(std::move(error), std::move(stack));
    } catch (...) {
    }
}

void MorvekTrace::keepFatal(std::exception_ptr error, QString hook, std::optional<QString> text) noexcept {
    try {
        if (holder() && holder()->enabled_) holder()->keepFatalReport(std::move(error), hook, text);
    } catch (...) {
    }
}

void MorvekTrace::windowHidden() noexcept {
    try {
        // The lifecycle object appears only with release health, so window changes before that are
        // ignored.
        if (holder() && holder()->lifecycle_) holder()->lifecycle_->windowHidden();
    } catch (...) {
    }
}

void MorvekTrace::windowShown() noexcept {
    try {
        if (holder() && holder()->lifecycle_) holder()->lifecycle_->windowShown();
    } catch (...) {
    }
}

// The zone handler's report, built and kept without any wait: nothing runs after this.
void MorvekTrace::keepFatalReport(std::exception_ptr error, const QString& hook, const std::optional<QString>& text) {
    // Marked first, so the session counts as crashed even if building the report fails.
    if (releaseHealth_) releaseHealth_->markCrashedNow();
    // A null error means there is no exception to describe: the type is then "QtFatalMsg", and the
    // text is the given one or the terminate sentence.
    const QString typeName = error ? foundation::exceptionTypeName(error) : QStringLiteral("QtFatalMsg");
    const QString errorText = error ? foundation::describeException(error)
                                    : text.value_or(QStringLiteral("terminate called without an active exception"));
    // Added before the breadcrumbs are read below, so the trail ends with this error.
    breadcrumbs_.addError(QStringLiteral("Exception: ") + typeName, Json{{"message", toStdString(errorText)}});
    Json extra = Json::object();
    extra["breadcrumbs"] = breadcrumbs_.getBreadcrumbsJson();
    extra["user_id"] = textOrNull(userId_);
    extra["session_id"] = toStdString(currentSessionId());
    extra["error_type"] = "async_zone_error";
    extra["caught_by"] = "guarded_zone";
    extra["hook"] = toStdString(hook);

    MorvekTraceError report;
    report.message = QStringLiteral("Uncaught async error");
    // Still the failing frames: a terminate for an uncaught exception runs before any unwinding.
    report.stackTrace = currentStackTrace();
    report.platform = platform_;
    report.releaseVersion = config_.release;
    report.timestamp = now();
    // Uses the context already at hand through current(); snapshot(), which the normal path uses,
    // has to be awaited.
    report.extra = DeviceContextService::mergeInto(extra, deviceContext_->current());
    report.tags = mergedTags(Json::object());
    // Written synchronously, with no attempt to send; sendStoredErrors posts it on a later start.
    // With offline storage turned off the report is not kept.
    if (config_.enableOfflineStorage) offline_->storeErrorNow(report);
}

void MorvekTrace::onFrameworkError(const FrameworkErrorDetails& details) {
    // Silent errors are still reported but do not mark the session as crashed.
    if (!details.silent) markSessionCrashed();
    const QString typeName = foundation::exceptionTypeName(details.exception);
    QString message = foundation::describeException(details.exception);
    // An empty message with type "FooError" and context "layout" becomes "Desktop Error: FooError
    // in layout".
    if (isBlankOrUncaught(message)) {
        message = QStringLiteral("Desktop Error: ") + typeName;
        if (details.context) message += QStringLiteral(" in ") + *details.context;
    }
    QString stack = details.stack.value_or(QString());

    Json extra = Json::object();
    extra["context"] = textOrNull(details.context);
    extra["library"] = toStdString(details.library);
    extra["exception_type"] = toStdString(typeName);
    extra["breadcrumbs"] = breadcrumbs_.getBreadcrumbsJson();
    extra["user_id"] = textOrNull(userId_);
    // Judged by the type's name alone: any name containing "Fatal" sets it.
    extra["is_fatal"] = typeName.contains(QLatin1String("Fatal"));
    // Rethrowing is how the concrete type behind an exception_ptr is reached. The null test is
    // required, since rethrowing a null pointer is undefined. Other types fall into the catch-all
    // and add nothing.
    if (details.exception) {
        try {
            std::rethrow_exception(details.exception);
        } catch (const PlatformException& e) {
            extra["is_platform_exception"] = true;
            extra["platform_error"] = true;
            extra["platform_code"] = toStdString(e.code().isEmpty() ? QStringLiteral("unknown") : e.code());
            extra["platform_message"] = toStdString(e.platformMessage().value_or(QStringLiteral("No message")));
            extra["platform_details"] = toStdString(e.details().value_or(QStringLiteral("No details")));
        } catch (...) {
        }
    }
    // Merged after the fields above, so navigation entries win where keys are equal.
    addEntries(extra, MorvekTraceNavigatorObserver::getNavigationContext());
    if (details.diagnostics) {
        try {
            const QString tree = details.diagnostics().join(QLatin1Char('\n'));
            extra["element_tree"] = toStdString(tree);
            // Finds capitalised names directly before an opening parenthesis: "Padding(Text(a),
            // Text(b), row(c))" yields Padding, Text, Text. The loop then keeps each name once, in
            // order of first appearance, giving Padding and Text.
            static const QRegularExpression element(QStringLiteral("([A-Z][a-zA-Z0-9_]*)\\("));
            QStringList names;
            for (auto it = element.globalMatch(tree); it.hasNext();) {
                const QString name = it.next().captured(1);
                if (!names.contains(name)) names << name;
            }
            if (!names.isEmpty()) {
                Json list = Json::array();
                for (const QString& n : names) list.push_back(toStdString(n));
                extra["elements_involved"] = std::move(list);
            }
        } catch (...) {
            // A failing diagnostics callback is noted in the report and does not prevent it from
            // being sent.
            extra["element_info_error"] = toStdString(foundation::describeException(std::current_exception()));
        }
    }
    // The report gets explanatory text in place of an empty stack, so context and library can
    // still be read there.
    if (stack.isEmpty()) {
        stack = QStringLiteral("No stack trace available\nContext: ") +
                details.context.value_or(QStringLiteral("Unknown")) + QStringLiteral("\nLibrary: ") + details.library +
                QStringLiteral("\nCurrent Route: Unknown");
    }
    MorvekTraceError report;
    report.message = message;
    report.stackTrace = stack;
    report.platform = platform_;
    report.releaseVersion = config_.release;
    report.timestamp = now();
    report.extra = std::move(extra);
    // The reporter and report are passed as parameters, not captured: parameters live in the
    // coroutine's frame, while captures would die with this temporary lambda at the end of the
    // statement.
    runDetached([](QPointer<MorvekTrace> self, MorvekTraceError r) -> QCoro::Task<void> {
        if (self) co_await self->captureError(std::move(r));
    }(QPointer<MorvekTrace>(this), std::move(report)));
}

void MorvekTrace::onWorkerError(MorvekTraceError incoming) {
    markSessionCrashed();
    MorvekTraceError report;
    // A worker message that says nothing becomes, for example, "Platform Error (desktop_linux)".
    report.message = isBlankOrUncaught(incoming.message)
                         ? QStringLiteral("Platform Error (") + platform_ + QStringLiteral(")")
                         : incoming.message;
    // The worker's own entries go in first, then the navigation context, then breadcrumbs and
    // user, so the reporter's values win where keys are equal.
    Json extra = incoming.extra.is_object() ? incoming.extra : Json::object();
    addEntries(extra, MorvekTraceNavigatorObserver::getNavigationContext());
    extra["breadcrumbs"] = breadcrumbs_.getBreadcrumbsJson();
    extra["user_id"] = textOrNull(userId_);
    report.stackTrace = incoming.stackTrace;
    report.platform = platform_;
    report.releaseVersion = config_.release;
    // Keeps the time at which the port received the failure, not the time of this step.
    report.timestamp = incoming.timestamp;
    report.extra = std::move(extra);
    runDetached([](QPointer<MorvekTrace> self, MorvekTraceError r) -> QCoro::Task<void> {
        if (self) co_await self->captureError(std::move(r));
    }(QPointer<MorvekTrace>(this), std::move(report)));
}

void MorvekTrace::onZoneError(std::exception_ptr error, std::optional<QString> stack) {
    // Done before the capture, so the session counts as crashed even when sampling discards the
    // report.
    markSessionCrashed();
    CaptureOptions options;
    // This fixed text replaces the exception's own as the report's message; the real text travels
    // in the breadcrumb that captureExceptionImpl adds.
    options.message = QStringLiteral("Uncaught async error");
    options.extra = Json{{"error_type", "async_zone_error"}, {"caught_by", "guarded_zone"}};
    runDetached(captureException(std::move(error), std::move(stack), std::move(options)));
}

QCoro::Task<void> MorvekTrace::captureException(std::exception_ptr error, std::optional<QString> stack,
                                                CaptureOptions options) {
    // Inside a coroutine this throw is kept in the task, so the caller sees the StateError when it
    // awaits. captureMessage behaves the same way.
    if (!holder()) throw foundation::StateError(kNotInitialized);
    co_await holder()->captureExceptionImpl(std::move(error), std::move(stack), std::move(options));
}

QCoro::Task<void> MorvekTrace::captureMessage(QString message, Json extra, Json tags) {
    if (!holder()) throw foundation::StateError(kNotInitialized);
    co_await holder()->captureMessageImpl(std::move(message), std::move(extra), std::move(tags));
}

void MorvekTrace::setUserId(std::optional<QString> userId) {
    // Unlike the captures, a call without a reporter is silently ignored.
    if (!holder()) return;
    MorvekTrace& self = *holder();
    self.userId_ = userId;
    self.breadcrumbs_.addSystem(QStringLiteral("User ID set"), Json{{"user_id", textOrNull(userId)}});
    // The reporter uses the new id at once; passing it to the native side runs detached, and its
    // completion is not awaited.
    runDetached(self.native_.setUserId(std::move(userId)));
}

void MorvekTrace::setTags(const Json& tags) {
    if (!holder()) return;
    // Adds to the tags already set: equal keys are replaced and the others stay, so tags
    // accumulate over several calls.
    addEntries(holder()->globalTags_, tags);
}

// Prefers the release-health session. Before that exists, or while it has no id, the random id
// made in the constructor is used.
QString MorvekTrace::currentSessionId() const {
    if (releaseHealth_) {
        if (auto sid = releaseHealth_->sessionId()) return *sid;
    }
    return reporterSessionId_;
}

// The given tags win over the global ones: global {"a": 1, "b": 2} with given {"b": 3} yields
// {"a": 1, "b": 3}. The global set itself is unchanged.
Json MorvekTrace::mergedTags(const Json& given) const {
    Json tags = globalTags_;
    addEntries(tags, given);
    return tags;
}

QCoro::Task<void> MorvekTrace::captureExceptionImpl(std::exception_ptr error, std::optional<QString> stack,
                                                    CaptureOptions options) {
    if (!enabled_) co_return;
    // A rate of 1.0 or more skips the draw. At 0.25 a draw of 0.7 discards the report and 0.1
    // keeps it. Discarded errors leave no breadcrumb either.
    if (config_.sampleRate < 1.0) {
        const double draw = environment_.random ? environment_.random() : QRandomGenerator::global()->generateDouble();
        if (draw > config_.sampleRate) co_return;
    }
    const QString text = foundation::describeException(error);
    // Comes before the breadcrumbs are read, so the report's own trail includes this exception.
    breadcrumbs_.addError(QStringLiteral("Exception: ") + foundation::exceptionTypeName(error),
                          Json{{"message", toStdString(text)}});
    Json extra = Json::object();
    extra["breadcrumbs"] = breadcrumbs_.getBreadcrumbsJson();
    extra["user_id"] = textOrNull(userId_);
    extra["session_id"] = toStdString(currentSessionId());
    // The caller's entries go in last and may replace the breadcrumbs, user or session id set
    // above.
    if (options.extra) addEntries(extra, *options.extra);

    MorvekTraceError report;
    report.message = options.message.value_or(text);
    report.stackTrace = stack.value_or(QString());
    report.platform = platform_;
    report.releaseVersion = config_.release;
    report.timestamp = now();
    report.extra = std::move(extra);
    report.tags = mergedTags(options.tags.value_or(Json::object()));
    co_await captureError(std::move(report));
}

// Returns true only when the server accepted the report or answered 409. False covers the rest: a
// repeat, a lost reporter, another status, or a failed post that may have been stored.
QCoro::Task<bool> MorvekTrace::captureError(MorvekTraceError report) {
    QPointer<MorvekTrace> self(this);
    // Consulted and updated before the first wait, so two equal reports never both go out.
    const QString key = report.message + QLatin1Char('_') + report.platform;
    const DateTime at = now();
    if (auto it = rateLimit_.constFind(key); it != rateLimit_.constEnd()) {
        // Integer division makes this a full window: 59999999 / 60000000 is 0 and the repeat is
        // dropped, while 60000000 gives 1 and passes. A dropped repeat does not renew the entry,
        // so the window runs from the last report let through.
        if (at.difference(*it).count() / 60000000 < 1) co_return false;
    }
    rateLimit_.insert(key, at);
    // Keeps the table bounded: the 51st key triggers a sort by time, newest first, and only the 25
    // latest entries survive. A forgotten key may be reported again at once.
    if (rateLimit_.size() > 50) {
        std::vector<std::pair<DateTime, QString>> byTime;
        for (auto it = rateLimit_.cbegin(); it != rateLimit_.cend(); ++it) byTime.emplace_back(it.value(), it.key());
        std::sort(byTime.begin(), byTime.end(),
                  [](const auto& a, const auto& b) { return a.first.microsSinceEpoch() > b.first.microsSinceEpoch(); });
        QHash<QString, DateTime> kept;
        for (std::size_t i = 0; i < 25 && i < byTime.size(); ++i) kept.insert(byTime[i].second, byTime[i].first);
        rateLimit_ = std::move(kept);
    }

    Json merged = co_await withContext(report.extra);
    if (!self) co_return false;
    MorvekTraceError rebuilt = report.rebuiltWith(std::move(merged));
    try {
        // An answer with any status returns from here; only an exception goes on to the storage
        // step below.
        const int status = co_await post(QStringLiteral("/api/errors"), foundation::encodeJson(rebuilt.toJson()));
        co_return status == 409 || (status >= 200 && status < 300);
    } catch (...) {
    }
    if (!self) co_return false;
    // Stands after the handler because C++ does not allow co_await inside a catch block. The
    // stored report already contains the device context, so the later resend need not add it.
    if (config_.enableOfflineStorage) co_await offline_->storeError(std::move(rebuilt));
    co_return false;
}

QCoro::Task<void> MorvekTrace::captureMessageImpl(QString message, Json extra, Json tags) {
    if (!enabled_) co_return;
    Json context = Json::object();
    context["user_id"] = textOrNull(userId_);
    context["session_id"] = toStdString(currentSessionId());
    // Read before addInfo below, so the message does not appear in its own trail, unlike an
    // exception.
    context["breadcrumbs"] = breadcrumbs_.getBreadcrumbsJson();
    addEntries(context, extra);
    const Json allTags = mergedTags(tags);
    // Only an object is attached to the breadcrumb; any other extra leaves it without data.
    breadcrumbs_.addInfo(message, extra.is_object() ? std::optional<Json>(extra) : std::nullopt);
    co_await sendMessage(std::move(context), std::move(message), allTags);
}

QCoro::Task<bool> MorvekTrace::sendMessage(Json context, QString message, Json tags) {
    QPointer<MorvekTrace> self(this);
    try {
        std::optional<Json> breadcrumbs;
        // Moves the breadcrumbs out of the context, because they travel as a top-level field of
        // the body and not under extra. Entries that are not objects are dropped, and a value that
        // is not an array is removed without being sent.
        if (auto it = context.find("breadcrumbs"); it != context.end()) {
            if (it->is_array()) {
                Json list = Json::array();
                for (const Json& b : *it) {
                    if (b.is_object()) list.push_back(b);
                }
                breadcrumbs = std::move(list);
            }
            context.erase(it);
        }
        Json rest = co_await withContext(std::move(context));
        if (!self) co_return false;
        Json userId = nullptr;
        // Copied, not removed: the user id appears at the top level and also stays in extra.
        if (auto it = rest.find("user_id"); it != rest.end()) userId = *it;
        Json body = Json::object();
        body["message"] = toStdString(message);
        body["level"] = "info";
        body["platform"] = toStdString(platform_);
        body["environment"] = "production";
        body["release"] = toStdString(config_.release);
        body["timestamp"] = toStdString(reportTimeText(now()));
        body["user_id"] = userId;
        if (breadcrumbs) body["breadcrumbs"] = *breadcrumbs;
        if (!rest.empty()) body["extra"] = rest;
        if (tags.is_object() && !tags.empty()) body["tags"] = tags;
        const int status = co_await post(QStringLiteral("/api/messages"), foundation::encodeJson(body));
        co_return status >= 200 && status < 300;
    } catch (...) {
        // Messages are not put into offline storage; a failure just yields false.
        co_return false;
    }
}

// Starts from the plain extra, or an empty object if there is none, and returns that unchanged
// when the snapshot fails. A missing device context therefore never blocks a report.
QCoro::Task<Json> MorvekTrace::withContext(std::optional<Json> extra) {
    QPointer<MorvekTrace> self(this);
    Json plain = Json::object();
    if (extra && extra->is_object()) plain = *extra;
    try {
        const Json context = co_await deviceContext_->snapshot();
        if (self) plain = DeviceContextService::mergeInto(extra, context);
    } catch (...) {
    }
    co_return plain;
}

QCoro::Task<int> MorvekTrace::post(QString path, QByteArray body) {
    // The path is simply appended to the configured address, so it must bring its own leading
    // slash. Each call builds the headers and timeout from the current configuration.
    co_return co_await postJson(*network_, QUrl(config_.apiUrl + path), std::move(body),
                                traceHeaders(config_.apiKey, userAgent()), httpTimeout());
}

QCoro::Task<void> MorvekTrace::drainNativeCrashesFromPreviousSession() {
    QPointer<MorvekTrace> self(this);
    try {
        const QList<QVariantMap> crashes = co_await native_.drainPendingCrashReports();
        for (const QVariantMap& crash : crashes) {
            // Tested on each round because captureError waits, and the reporter may be gone by the
            // next entry.
            if (!self) co_return;
            MorvekTraceError report;
            const QVariant message = crash.value(QStringLiteral("message"));
            // Native values are used only if they have the expected type; otherwise a fixed
            // message, an empty stack or the current time stands in.
            report.message = message.typeId() == QMetaType::QString
                                 ? message.toString()
                                 : QStringLiteral("Native crash from previous session");
            const QVariant stack = crash.value(QStringLiteral("stack_trace"));
            report.stackTrace = stack.typeId() == QMetaType::QString ? stack.toString() : QString();
            report.platform = platform_;
            report.releaseVersion = config_.release;
            const QVariant time = crash.value(QStringLiteral("timestamp"));
            const int type = time.typeId();
            const bool integral = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                                  type == QMetaType::ULongLong;
            // Milliseconds become microseconds: 1500 turns into 1500000. A time given as text or
            // floating point is not converted and yields now().
            report.timestamp = integral ? DateTime::fromMicrosSinceEpoch(time.toLongLong() * 1000) : now();
            const QVariant extra = crash.value(QStringLiteral("extra"));
            if (extra.typeId() == QMetaType::QVariantMap) {
                report.extra = variantMapToJson(extra.toMap());
            }
            // Awaited in turn, so the reports go out one after another in the order the native
            // side gave them.
            co_await captureError(std::move(report));
        }
    } catch (...) {
    }
}

QCoro::Task<void> MorvekTrace::startReleaseHealth() {
    // Release health starts at most once for each reporter.
    if (releaseHealth_) co_return;
    QPointer<MorvekTrace> self(this);
    try {
        ReleaseHealthOptions options;
        options.baseUrl = config_.apiUrl;
        options.apiKey = config_.apiKey;
        options.platform = platform_;
        options.environment = config_.environment;
        options.release = config_.release;
        options.userAgent = userAgent();
        // A function rather than a value, so release health sees a user id set after this point.
        options.userId = [self]() -> std::optional<QString> { return self ? self->userId_ : std::nullopt; };
        options.httpTimeout = std::chrono::seconds(30);
        options.store = createSessionStore(environment_.appSupportDir);
        options.network = network_;
        // A raw pointer into this reporter, valid only while self is; the query tests self before
        // using it.
        MorvekTraceNative* native = &native_;
        options.crashQuery = [self, native](std::int64_t sinceMs) -> QCoro::Task<bool> {
            // The function must return a task, so a small coroutine supplies a finished false. The
            // value is a parameter because a capture would not outlive the temporary lambda.
            if (!self) return [](bool v) -> QCoro::Task<bool> { co_return v; }(false);
            return native->lastExitCrashed(sinceMs);
        };
        options.clock = clock_;
        // Set only when supplied, which leaves the default in the options otherwise.
        if (environment_.monotonic) options.monotonic = environment_.monotonic;
        releaseHealth_ = std::make_unique<ReleaseHealth>(std::move(options));
        // The lifecycle object holds a plain pointer to releaseHealth_, so release health has to
        // exist first. It is registered before start is awaited, so window changes during the
        // start already reach it.
        lifecycle_ = std::make_unique<ReleaseHealthLifecycle>(releaseHealth_.get());
        lifecycle_->registerWithApplication();
        co_await releaseHealth_->start();
    } catch (...) {
    }
}

QCoro::Task<void> MorvekTrace::sendStoredErrors() {
    QPointer<MorvekTrace> self(this);
    try {
        const QList<Json> stored = co_await offline_->getStoredErrors();
        if (!self || stored.isEmpty()) co_return;
        // Goes from the last position to the first because removal shifts the entries behind it.
        // With three stored, removing position 2 leaves 0 and 1 where they were; going upwards,
        // the remaining positions would no longer match the list read above.
        for (int position = static_cast<int>(stored.size()) - 1; position >= 0; --position) {
            int status = 0;
            try {
                // Posted directly and not through captureError, so the repeat limit does not apply
                // and the content stays as it was stored.
                status = co_await post(QStringLiteral("/api/errors"), foundation::encodeJson(stored[position]));
            } catch (...) {
                // No connection: everything not yet handled waits for the next start.
                co_return;
            }
            if (!self) co_return;
            const bool delivered = status >= 200 && status < 300;
            // A refusal would repeat with the same content, so those reports are removed: 400 and
            // 409 go. 408, 429 and server errors such as 503 may pass, so those reports stay for a
            // later start while the loop goes on to the next one.
            const bool refused = status >= 400 && status < 500 && status != 408 && status != 429;
            if (delivered || refused) co_await offline_->removeError(position);
            if (!self) co_return;
        }
    } catch (...) {
    }
}

}  // namespace morvek_trace
