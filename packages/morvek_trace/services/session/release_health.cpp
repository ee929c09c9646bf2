/*
 * Tracks usage sessions, keeps them on disk with a bounded queue of reports, and posts that queue
 * to the service. A start loads the saved state, settles whether the previous session crashed,
 * then opens a new session, saves, and launches a flush. Starting, resuming and marking a crash
 * hold chain_ while they change state; a flush posts without it and takes it only to remove
 * delivered reports. The coroutines watch their own object through a QPointer and check it after
 * waiting, since it may be destroyed while they are suspended.
 */
#include "morvek_trace/services/session/release_health.h"

#include "morvek_trace/models/morvek_trace_error.h"
#include "morvek_trace/tools/detached.h"
#include "morvek_trace/tools/trace_http.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace morvek_trace {

using foundation::Json;
using foundation::toStdString;

namespace {

bool isTrueValue(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Rounds toward negative infinity, where C++ division truncates toward zero: -1500 / 1000 gives -1
// with remainder -500, the signs differ, and the result becomes -2.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

foundation::Micros ReleaseHealthOptions::steadyMicros() {
    return std::chrono::duration_cast<foundation::Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

ReleaseHealth::ReleaseHealth(ReleaseHealthOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Store, clock and monotonic are filled in when empty, so later code calls them unchecked.
    // network, userId and crashQuery may stay empty and are tested where they are used.
    if (!options_.store) options_.store = createSessionStore();
    if (!options_.clock) options_.clock = foundation::systemClock();
    if (!options_.monotonic) options_.monotonic = ReleaseHealthOptions::steadyMicros;
}

// While start() waits for crashQuery this is still the previous run's session; the new id appears
// once newSession() has run.
std::optional<QString> ReleaseHealth::sessionId() const {
    if (!current_) return std::nullopt;
    auto it = current_->find("sid");
    if (it == current_->end() || !it->is_string()) return std::nullopt;
    return foundation::fromStdString(it->get<std::string>());
}

void ReleaseHealth::load() {
    std::optional<QString> did;
    current_.reset();
    queue_ = Json::array();
    try {
        const std::optional<QString> text = options_.store->read();
        if (text && !text->isEmpty()) {
            const Json state = foundation::decodeJson(text->toUtf8());
            if (!state.is_object()) throw foundation::FormatException(QStringLiteral("Expected a JSON object"));
            if (auto it = state.find("did"); it != state.end() && it->is_string())
                did = foundation::fromStdString(it->get<std::string>());
            if (auto it = state.find("current"); it != state.end() && it->is_object()) current_ = *it;
            if (auto it = state.find("queue"); it != state.end() && it->is_array()) {
                for (const Json& entry : *it) {
                    if (entry.is_object()) queue_.push_back(entry);
                }
            }
        }
    } catch (...) {
        // The failure may come after part of the state was filled in, so both are cleared again
        // and the run begins with no history.
        current_.reset();
        queue_ = Json::array();
    }
    // Only 32 lower-case hex digits pass as a saved installation id. A missing or malformed one is
    // replaced by a fresh id, which reaches the disk with the next save.
    static const QRegularExpression valid(QStringLiteral("^[0-9a-f]{32}$"));
    did_ = did && valid.match(*did).hasMatch() ? *did : randomHex32(true);
}

// The "ok" report is queued when the session opens, not when it ends, so no orderly shutdown is
// needed for it to count. A later crash adds a second report with the same sid.
void ReleaseHealth::newSession() {
    Json session = Json::object();
    session["sid"] = toStdString(randomHex32(true));
    session["started"] = toStdString(options_.clock().toUtc().toIso8601());
    session["release"] = toStdString(options_.release);
    session["environment"] = toStdString(options_.environment);
    session["platform"] = toStdString(options_.platform);
    session["crashed"] = false;
    current_ = session;
    enqueue(session, "ok");
}

// Release, environment and platform come from the session, not from the options, so a crash found
// after an update is still reported under the release that crashed.
void ReleaseHealth::enqueue(const Json& session, const char* status) {
    auto text = [&](const char* key) -> Json {
        auto it = session.find(key);
        return it == session.end() ? Json(nullptr) : *it;
    };
    Json report = Json::object();
    report["sid"] = text("sid");
    report["did"] = toStdString(did_);
    report["status"] = status;
    report["started"] = text("started");
    report["release"] = text("release");
    report["environment"] = text("environment");
    report["platform"] = text("platform");
    // A userId callback that throws costs the report its user id, not the report itself.
    try {
        if (options_.userId) {
            if (const std::optional<QString> user = options_.userId(); user && !user->isEmpty())
                report["userId"] = toStdString(*user);
        }
    } catch (...) {
    }
    // With 50 reports queued, the next one pushes out the oldest, which bounds the saved file
    // during a long time offline.
    queue_.push_back(std::move(report));
    while (queue_.size() > static_cast<std::size_t>(kMaxQueued)) queue_.erase(queue_.begin());
}

Json ReleaseHealth::stateJson() const {
    Json state = Json::object();
    state["did"] = toStdString(did_);
    state["current"] = current_ ? *current_ : Json(nullptr);
    state["queue"] = queue_;
    return state;
}

void ReleaseHealth::save() {
    try {
        options_.store->write(foundation::fromStdString(stateJson().dump()));
    } catch (...) {
        // The in-memory state stays; the next save writes everything.
    }
}

QCoro::Task<void> ReleaseHealth::start() {
    QPointer<ReleaseHealth> self(this);
    auto guard = co_await chain_.lock();
    // Tested after the lock is gained: of two overlapping calls, the second finds started_ set and
    // leaves without loading again.
    if (!self || started_) co_return;
    started_ = true;
    load();
    // A session already marked crashed had its report queued at that moment, so asking again would
    // count the crash twice.
    if (current_ && !isTrueValue(*current_, "crashed")) {
        try {
            auto it = current_->find("started");
            const auto started =
                it != current_->end() && it->is_string()
                    ? foundation::DateTime::parseIso8601(foundation::fromStdString(it->get<std::string>()))
                    : std::nullopt;
            if (started && options_.crashQuery) {
                // Rounded down so that the query never begins after the session did: 1500999
                // microseconds become 1500 ms.
                const std::int64_t sinceMs = floorDivide(started->microsSinceEpoch(), 1000);
                const bool crashed = co_await options_.crashQuery(sinceMs);
                if (!self) co_return;
                if (crashed) {
                    (*current_)["crashed"] = true;
                    enqueue(*current_, "crashed");
                }
            }
        } catch (...) {
        }
        if (!self) co_return;
    }
    newSession();
    save();
    // The flush needs chain_ after its post, and this coroutine still holds it. Detaching lets the
    // lock go and keeps the start from waiting for the network.
    runDetached(flush());
}

// A second call before the return, as when hidden is followed by paused, moves the mark to the
// later time.
void ReleaseHealth::paused() { pausedAt_ = options_.monotonic(); }

QCoro::Task<void> ReleaseHealth::resumed() {
    QPointer<ReleaseHealth> self(this);
    auto guard = co_await chain_.lock();
    if (!self) co_return;
    const std::optional<foundation::Micros> pausedAt = pausedAt_;
    // Cleared at once, so a second resume without a pause between does not count the same absence
    // again.
    pausedAt_.reset();
    if (started_ && pausedAt) {
        const foundation::Micros away = options_.monotonic() - *pausedAt;
        // Exactly the timeout is enough: with the default, 1800 s away opens a new session and
        // 1799 s continues the old one.
        if (away >= std::chrono::duration_cast<foundation::Micros>(options_.sessionTimeout)) {
            newSession();
            save();
        }
    }
    // Runs even when the session continues, which gives reports from a failed post another try.
    runDetached(flush());
}

QCoro::Task<void> ReleaseHealth::markCrashed() {
    QPointer<ReleaseHealth> self(this);
    auto guard = co_await chain_.lock();
    if (!self || !current_ || isTrueValue(*current_, "crashed")) co_return;
    (*current_)["crashed"] = true;
    enqueue(*current_, "crashed");
    save();
    runDetached(flush());
}

// The next start loads the saved flag and the queued report, so it posts the crash without asking
// crashQuery.
void ReleaseHealth::markCrashedNow() noexcept {
    try {
        if (!current_ || isTrueValue(*current_, "crashed")) return;
        (*current_)["crashed"] = true;
        enqueue(*current_, "crashed");
        save();
    } catch (...) {
    }
}

QCoro::Task<void> ReleaseHealth::flush() {
    // One post at a time; reports queued meanwhile wait for a later flush.
    if (flushing_ || queue_.empty()) co_return;
    QPointer<ReleaseHealth> self(this);
    flushing_ = true;
    // A copy, because the queue can grow or lose its oldest entries while the post is awaited.
    const Json batch = queue_;
    Json body = Json::object();
    body["sessions"] = batch;
    int status = -1;
    try {
        // Caught just below, so a missing network ends like a failed post: status -1, queue kept,
        // flushed still emitted.
        if (!options_.network) throw foundation::StateError(QStringLiteral("No network access"));
        status = co_await postJson(*options_.network, QUrl(options_.baseUrl + QStringLiteral("/api/sessions")),
                                   foundation::encodeJson(body), traceHeaders(options_.apiKey, options_.userAgent),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(options_.httpTimeout));
    } catch (...) {
        status = -1;
    }
    if (!self) co_return;
    // These refusals empty the batch as success does, so it is not posted again. Other results,
    // such as 500 or -1, keep it for a later flush.
    const bool drop =
        (status >= 200 && status < 300) || status == 400 || status == 401 || status == 403 || status == 413;
    if (drop) {
        try {
            auto guard = co_await chain_.lock();
            if (!self) co_return;
            Json kept = Json::array();
            for (const Json& report : queue_) {
                bool sent = false;
                for (const Json& s : batch) {
                    // Both fields must match: if the crash was queued while the session's "ok" was
                    // being posted, only the "ok" is removed.
                    if (s.value("sid", Json()) == report.value("sid", Json()) &&
                        s.value("status", Json()) == report.value("status", Json())) {
                        sent = true;
                        break;
                    }
                }
                if (!sent) kept.push_back(report);
            }
            queue_ = std::move(kept);
            save();
        } catch (...) {
        }
    }
    // Cleared before the signal, so a slot that calls flush() can begin the next post.
    flushing_ = false;
    emit flushed();
}

ReleaseHealthLifecycle::ReleaseHealthLifecycle(ReleaseHealth* health, QObject* parent)
    : QObject(parent), health_(health) {}

void ReleaseHealthLifecycle::onState(AppLifecycleState state) {
    if (!health_) return;
    switch (state) {
        case AppLifecycleState::paused:
        case AppLifecycleState::hidden: health_->paused(); break;
        case AppLifecycleState::resumed: runDetached(health_->resumed()); break;
        // Inactive is ignored, so losing the focus alone does not count as time away.
        default: break;
    }
}

void ReleaseHealthLifecycle::registerWithApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") < 0) return;
    // By name, so the reporter needs no GUI library; only a GUI application has the signal.
    QObject::connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                     SLOT(onApplicationStateChanged(Qt::ApplicationState)));
}

// Qt does not support exceptions passing through its signal delivery, so none may leave this slot.
void ReleaseHealthLifecycle::onApplicationStateChanged(Qt::ApplicationState state) {
    try {
        switch (state) {
            case Qt::ApplicationActive: onState(AppLifecycleState::resumed); break;
            case Qt::ApplicationInactive: onState(AppLifecycleState::inactive); break;
            case Qt::ApplicationHidden: onState(AppLifecycleState::hidden); break;
            case Qt::ApplicationSuspended: onState(AppLifecycleState::paused); break;
        }
    } catch (...) {
    }
}

}  // namespace morvek_trace
