/*
 * Keeps a helper process running for an iPhone and talks to it in JSON, one object a line.
 * Starting waits for the helper's ready event; after that each request writes a line with a fresh
 * id and sleeps until an answer with that id is stored, the process ends or the limit passes. A
 * line that is understood changes the shared state first and then wakes the waiters through one
 * signal, so a waiter has to test again what it waits for. Closing says goodbye and shuts the
 * input, while destruction also kills the process.
 */
#include "features/phone/data/location_helper.h"

#include "failures/phone_failures.h"
#include "features/common/data/signal_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>

namespace vepra {

namespace {

// The longest line the helper may print; anything longer is not one of its answers.
constexpr qsizetype kMaxLine = 64 * 1024;
const QString kHelperFile = QStringLiteral("vepra_location.py");

// A missing key and a value that is not a string both give an empty text, so callers need no check
// of their own.
QString textOf(const foundation::Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return {};
    return foundation::fromStdString(it->get<std::string>());
}

}  // namespace

// The text is used only when no kind matches: "internal" with "boom\nat x" gives the general
// sentence with "boom", cut at 200 characters.
QString helperFailureText(const QString& kind, const QString& text) {
    if (kind == QLatin1String("no_usbmuxd")) return failures::usbmuxdNotRunning();
    if (kind == QLatin1String("not_paired")) {
        return failures::iphoneDoesNotTrust();
    }
    if (kind == QLatin1String("device_not_found")) return failures::iphoneNotConnected();
    if (kind == QLatin1String("developer_mode_off")) return failures::developerModeOff();
    if (kind == QLatin1String("image_offline")) {
        return failures::developerImageOffline();
    }
    if (kind == QLatin1String("image_mount_failed")) return failures::developerImageNotMounted();
    if (kind == QLatin1String("tunnel_failed")) return failures::tunnelNotOpened();
    if (kind == QLatin1String("tunnel_lost")) return failures::tunnelLost();
    if (kind == QLatin1String("timeout")) return failures::iphoneDidNotAnswer();
    if (kind == QLatin1String("ended")) return failures::helperEnded();
    // Only the first line: a Python traceback never reaches the screen.
    const QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed().left(200);
    return failures::helperFailed(first);
}

QString helperConnectForm(Pmd3Route route) {
    switch (route) {
        case Pmd3Route::lockdown: return QStringLiteral("lockdown");
        case Pmd3Route::tunneld: return QStringLiteral("tunneld");
        case Pmd3Route::userspace: break;
    }
    return QStringLiteral("userspace");
}

HelperLauncher installedHelper(Pmd3Locator locator) {
    // The lookup runs each time the launcher is called, so a helper file added later is found. The
    // first existing file in the list wins.
    return [locator = std::move(locator)]() -> std::optional<ToolCommand> {
        if (!locator.hasPrivateInstall()) return std::nullopt;
        const QString dir = QCoreApplication::applicationDirPath();
        QStringList places{dir + QStringLiteral("/helper/") + kHelperFile,
                           dir + QStringLiteral("/../share/vepra/helper/") + kHelperFile};
#ifdef VEPRA_HELPER_SOURCE_DIR
        places << QStringLiteral(VEPRA_HELPER_SOURCE_DIR "/") + kHelperFile;
#endif
        for (const QString& place : places) {
            if (QFileInfo(place).isFile()) {
                return ToolCommand{locator.venvPython(), {QFileInfo(place).absoluteFilePath()}, true};
            }
        }
        return std::nullopt;
    };
}

LocationHelper::LocationHelper(std::unique_ptr<RunningProcess> process, Limits limits)
    : process_(std::move(process)), limits_(limits) {
    // The unique_ptr owns the process; a Qt parent would delete it a second time.
    process_->setParent(nullptr);
    connect(process_.get(), &RunningProcess::standardOutput, this, &LocationHelper::onOutput);
    // Drained: what the library logs is not an answer.
    connect(process_.get(), &RunningProcess::standardError, this, [](const QByteArray&) {});
    connect(process_.get(), &RunningProcess::exited, this, [this](int) {
        // This wakes the pending waits, which then find the process ended. The ended signal is
        // held back when close asked for the exit.
        emit heard();
        if (!closed_) emit ended();
    });
}

LocationHelper::~LocationHelper() {
    if (process_) {
        // Cut off first, so that closing and killing cannot call back into a half-destroyed
        // object.
        process_->disconnect(this);
        // Its input closes with it, and so it ends; a helper stuck in a call is ended as well.
        process_->closeInput();
        process_->kill();
    }
}

QCoro::Task<std::unique_ptr<LocationHelper>> LocationHelper::start(ProcessRunner& runner, ToolCommand launch,
                                                                   QString udid, Pmd3Route route, Limits limits) {
    QStringList arguments =
        launch.arguments({QStringLiteral("--udid"), udid, QStringLiteral("--connect"), helperConnectForm(route)});
    auto starting = runner.start(launch.program, arguments);
    std::unique_ptr<RunningProcess> process = co_await std::move(starting);
    std::unique_ptr<LocationHelper> helper(new LocationHelper(std::move(process), limits));
    const QPointer<LocationHelper> watched = helper.get();
    const QDeadlineTimer deadline(limits.ready);
    // A line or the exit wakes the loop, so it tests again and waits only for the rest of the
    // limit: 30 of 180 seconds gone leaves 150.
    while (watched && !helper->ready_ && !helper->failedToStart_ && helper->running() && !deadline.hasExpired()) {
        SignalWait heard(helper.get(), &LocationHelper::heard, std::chrono::milliseconds(deadline.remainingTime()));
        co_await heard;
    }
    if (helper->ready_) co_return helper;
    // Tested before the exit, so a helper that reported its failure and then ended gives its own
    // kind rather than "ended".
    if (helper->failedToStart_)
        throw LocationHelperException(*helper->failedToStart_->kind, helper->failedToStart_->text);
    if (!helper->running()) throw LocationHelperException(QStringLiteral("ended"), QStringLiteral("the helper ended"));
    throw LocationHelperException(QStringLiteral("timeout"), QStringLiteral("the helper did not connect in time"));
}

bool LocationHelper::running() const { return process_ && !process_->hasExited(); }
qint64 LocationHelper::pid() const { return process_ ? process_->pid() : 0; }

void LocationHelper::onOutput(const QByteArray& data) {
    partial_.append(data);
    qsizetype start = 0;
    // Given {"id":1}, a newline and {"ev, the first 8 bytes go to onLine, start becomes 9 and {"ev
    // stays for the next data.
    for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n', start)) {
        onLine(partial_.mid(start, end - start));
        start = end + 1;
    }
    partial_.remove(0, start);
    // The cap applies to a line whose end has not come yet; a complete line was handed on above
    // whatever its length.
    if (partial_.size() > kMaxLine) partial_.clear();
}

void LocationHelper::onLine(const QByteArray& line) {
    foundation::Json json;
    try {
        json = foundation::decodeJson(line.trimmed());
    } catch (...) {
        return;
    }
    if (!json.is_object()) return;
    const QString event = textOf(json, "event");
    if (event == QLatin1String("ready")) {
        ready_ = true;
    } else if (event == QLatin1String("failed")) {
        HelperAnswer failure{textOf(json, "error"), textOf(json, "text")};
        if (failure.kind->isEmpty()) failure.kind = QStringLiteral("internal");
        // After ready it is a play that could not go on.
        if (ready_) {
            emit playFailed(failure);
        } else {
            failedToStart_ = failure;
        }
    } else if (event == QLatin1String("done")) {
        emit playedOut();
    } else if (const auto id = json.find("id"); id != json.end() && id->is_number_integer()) {
        HelperAnswer answer;
        // The presence of the key decides: {"id":4} stays without a kind and counts as ok, while
        // {"id":4,"error":""} becomes "internal".
        if (json.contains("error")) {
            answer.kind = textOf(json, "error");
            if (answer.kind->isEmpty()) answer.kind = QStringLiteral("internal");
            answer.text = textOf(json, "text");
        }
        answers_.insert(id->get<int>(), answer);
    } else {
        // An object that is neither a known event nor an answer changes nothing, so no waiter is
        // woken.
        return;
    }
    emit heard();
}

QCoro::Task<HelperAnswer> LocationHelper::request(foundation::Json body) {
    const int id = nextId_++;
    // The id first, as the helper's own examples have it.
    foundation::Json line = foundation::Json::object();
    line["id"] = id;
    for (auto it = body.begin(); it != body.end(); ++it) line[it.key()] = it.value();
    if (!running()) co_return HelperAnswer{QStringLiteral("ended"), QStringLiteral("the helper ended")};
    // The dump escapes line breaks inside strings, so a request stays one line and this newline
    // ends it.
    process_->write(QByteArray::fromStdString(line.dump()) + '\n');
    const QPointer<LocationHelper> self = this;
    const QDeadlineTimer deadline(limits_.request);
    // The helper object may be destroyed during the wait, so self is tested before the members are
    // read. Answers to other requests wake this loop too; the id tells them apart.
    while (self && !answers_.contains(id) && running() && !deadline.hasExpired()) {
        SignalWait heard(this, &LocationHelper::heard, std::chrono::milliseconds(deadline.remainingTime()));
        co_await heard;
    }
    if (!self) co_return HelperAnswer{QStringLiteral("ended"), QStringLiteral("the helper ended")};
    // Tested before the exit, so an answer that came just before the helper ended still counts.
    if (answers_.contains(id)) co_return answers_.take(id);
    if (!running()) co_return HelperAnswer{QStringLiteral("ended"), QStringLiteral("the helper ended")};
    co_return HelperAnswer{QStringLiteral("timeout"), QStringLiteral("the helper did not answer in time")};
}

QCoro::Task<HelperAnswer> LocationHelper::set(double lat, double lng) {
    foundation::Json body = foundation::Json::object();
    body["op"] = "set";
    body["lat"] = lat;
    body["lng"] = lng;
    co_return co_await request(std::move(body));
}

QCoro::Task<HelperAnswer> LocationHelper::clear() {
    foundation::Json body = foundation::Json::object();
    body["op"] = "clear";
    co_return co_await request(std::move(body));
}

// The answer is to the request itself; how the playing ends comes later through playedOut or
// playFailed.
QCoro::Task<HelperAnswer> LocationHelper::play(QString gpxPath, int from) {
    foundation::Json body = foundation::Json::object();
    body["op"] = "play";
    body["gpx"] = foundation::toStdString(gpxPath);
    body["from"] = from;
    co_return co_await request(std::move(body));
}

QCoro::Task<HelperAnswer> LocationHelper::stop() {
    foundation::Json body = foundation::Json::object();
    body["op"] = "stop";
    co_return co_await request(std::move(body));
}

void LocationHelper::close() {
    if (closed_ || !running()) return;
    // Set before the input closes, so the exit that follows is not signalled as ended. The goodbye
    // takes an id like a request, but no answer is awaited.
    closed_ = true;
    foundation::Json body = foundation::Json::object();
    body["id"] = nextId_++;
    body["op"] = "bye";
    process_->write(QByteArray::fromStdString(body.dump()) + '\n');
    process_->closeInput();
}

}  // namespace vepra
