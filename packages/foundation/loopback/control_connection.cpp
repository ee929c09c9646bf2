#include "foundation/loopback/control_connection.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"
#include "foundation/loopback/control_http.h"
#include "foundation/loopback/control_log.h"

#include <QLoggingCategory>

#include <array>
#include <limits>
#include <string>

namespace foundation {

namespace {

using control_http::errorAnswer;

const QString kWebPageRefusal = QStringLiteral("Requests from web pages are refused");

// Input read per wake-up, and how much may wait unparsed behind a request being handled
// before the connection stops reading (the kernel then holds the rest).
constexpr qsizetype kReadChunk = 64 * 1024;
constexpr qsizetype kMaxUnparsed = 64 * 1024;
// Answers not yet taken by the client beyond which no further request is started.
constexpr qsizetype kMaxUnsent = 256 * 1024;

QString headersTooLarge(qsizetype cap) { return QStringLiteral("Request headers are larger than %1 bytes").arg(cap); }
QString bodyTooLarge(qsizetype cap) { return QStringLiteral("Body is larger than %1 bytes").arg(cap); }

// The method's name as text, made once per method.
QString methodText(unsigned method) {
    static const std::array<QString, 64> names = [] {
        std::array<QString, 64> all;
        for (unsigned i = 0; i < all.size(); ++i) {
            all[i] = QString::fromLatin1(http_method_str(static_cast<http_method>(i)));
        }
        return all;
    }();
    return method < names.size() ? names[method]
                                 : QString::fromLatin1(http_method_str(static_cast<http_method>(method)));
}

const JsonMap& emptyObject() {
    static const JsonMap empty = JsonMap::object();
    return empty;
}

}  // namespace

ControlTimeout::ControlTimeout(std::chrono::milliseconds interval) : interval_(interval) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { onTimer(); });
}

void ControlTimeout::start(std::chrono::steady_clock::time_point now) {
    deadline_ = now + interval_;
    armed_ = true;
    if (!timer_.isActive()) timer_.start(interval_);
}

void ControlTimeout::onTimer() {
    if (!armed_) return;
    const auto left = deadline_ - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero()) {
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        return;
    }
    armed_ = false;
    if (onDue_) onDue_();
}

void ControlServer::Connection::Request::reset() {
    Request fresh;
    fresh.url.swap(url);
    fresh.field.swap(field);
    fresh.value.swap(value);
    *this = std::move(fresh);
    url.resize(0);
    field.resize(0);
    value.resize(0);
}

ControlServer::Connection::Connection(ControlServer* server, qintptr descriptor)
    : QObject(server),
      server_(server),
      stream_(new TcpStream(descriptor, this)),
      requestTimer_(server->options_.requestTimeout),
      idleTimer_(server->options_.idleTimeout),
      lingerTimer_(server->options_.lingerTimeout),
      port_(server->boundPort()) {
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    lastActive_ = std::chrono::steady_clock::now();
    requestSince_ = lastActive_;
}

const http_parser_settings& ControlServer::Connection::settings() {
    static const http_parser_settings s = [] {
        http_parser_settings v;
        http_parser_settings_init(&v);
        v.on_url = [](http_parser* p, const char* at, size_t length) {
            auto* c = of(p);
            c->request_.url.append(at, static_cast<qsizetype>(length));
            c->addHeaderBytes(static_cast<qsizetype>(length));
            return 0;
        };
        v.on_header_field = [](http_parser* p, const char* at, size_t length) {
            Request& r = of(p)->request_;
            r.urlDone = true;
            of(p)->endHeader();
            r.field.append(at, static_cast<qsizetype>(length));
            of(p)->addHeaderBytes(static_cast<qsizetype>(length) + 4);
            return 0;
        };
        v.on_header_value = [](http_parser* p, const char* at, size_t length) {
            Request& r = of(p)->request_;
            r.inValue = true;
            r.value.append(at, static_cast<qsizetype>(length));
            of(p)->addHeaderBytes(static_cast<qsizetype>(length));
            return 0;
        };
        v.on_headers_complete = [](http_parser* p) { return of(p)->headersComplete(); };
        v.on_body = [](http_parser* p, const char* at, size_t length) {
            auto* c = of(p);
            Request& r = c->request_;
            if (r.refusal) return 0;
            const qsizetype cap = c->server_->options_.maxBodyBytes;
            if (r.body.size() + static_cast<qsizetype>(length) > cap) {
                r.refusal = errorAnswer(413, bodyTooLarge(cap));
                http_parser_pause(p, 1);
                return 0;
            }
            r.body.append(at, static_cast<qsizetype>(length));
            return 0;
        };
        v.on_message_complete = [](http_parser* p) {
            of(p)->request_.messageDone = true;
            // One request at a time: the next is parsed once this one is answered.
            http_parser_pause(p, 1);
            return 0;
        };
        return v;
    }();
    return s;
}

void ControlServer::Connection::begin() {
    stream_->setOnReadable([this] { onReadable(); });
    connect(stream_, &TcpStream::drained, this, &Connection::onDrained);
    connect(stream_, &TcpStream::failed, this, &Connection::finish);
    idleTimer_.setOnDue([this] { finish(); });
    lingerTimer_.setOnDue([this] { finish(); });
    // A request still not whole is dropped unanswered, as one cut short is.
    requestTimer_.setOnDue([this] { finish(); });
    idleTimer_.start();
}

void ControlServer::Connection::refuseBusy() {
    answer(errorAnswer(503, QStringLiteral("Too many open connections")), QString(), QString(), false, false);
}

void ControlServer::Connection::finish() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    idleTimer_.stop();
    lingerTimer_.stop();
    requestTimer_.stop();
    stream_->close();
    server_->dropConnection(this);
}

std::optional<ControlServer::Connection::Eviction> ControlServer::Connection::eviction(qint64 silentFloor) const {
    if (phase_ == Phase::Handling || phase_ == Phase::Closed || stream_->bytesToWrite() > 0) return std::nullopt;
    if (phase_ == Phase::Closing) return Eviction{Eviction::answeredLast, std::numeric_limits<qint64>::max()};
    // Read but not yet parsed: it may be a whole request.
    if (unparsed() > 0) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const auto since = [&now](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now - t).count();
    };
    if (requestSince_) {
        // A request under way goes however young; a connection that has sent nothing yet only
        // once past the floor (its client may not have had the time).
        const qint64 age = since(*requestSince_);
        const bool begun = requestTimer_.isActive();
        return Eviction{begun || age >= silentFloor ? Eviction::unfinished : Eviction::youngSilent, age};
    }
    return Eviction{Eviction::keptAlive, since(lastActive_)};
}

void ControlServer::Connection::readWaiting() {
    if (phase_ == Phase::Reading && !peerDone_ && unparsed() < kMaxUnparsed) onReadable();
}

void ControlServer::Connection::updateReading() {
    if (phase_ == Phase::Closed) return;
    stream_->setReading(!peerDone_ && (phase_ == Phase::Closing || unparsed() < kMaxUnparsed));
}

void ControlServer::Connection::onReadable() {
    if (phase_ == Phase::Closed) return;
    QByteArray drained;
    QByteArray& into = phase_ == Phase::Closing ? drained : in_;
    switch (stream_->readInto(into, kReadChunk)) {
        case TcpStream::Read::Later: return;
        case TcpStream::Read::Failed:
            // Reset by the client: whatever was in hand is dropped unanswered.
            finish();
            return;
        case TcpStream::Read::End:
            // The client sends no more but may still read: what it asked for is answered.
            peerDone_ = true;
            stream_->setReading(false);
            if (phase_ == Phase::Closing) {
                if (stream_->bytesToWrite() == 0) finish();
                return;
            }
            if (phase_ == Phase::Reading) pump();
            return;
        case TcpStream::Read::Data:
            if (phase_ == Phase::Closing) return;
            const auto now = std::chrono::steady_clock::now();
            touch(now);
            if (phase_ == Phase::Reading) {
                // Every byte keeps the connection from idling out, but not its request from the
                // deadline that the request's first byte set.
                if (!requestTimer_.isActive()) {
                    if (!requestSince_) requestSince_ = now;
                    requestTimer_.start(now);
                }
                idleTimer_.start(now);
                pump();
            } else {
                updateReading();
            }
            return;
    }
}

void ControlServer::Connection::onDrained() {
    if (phase_ == Phase::Closed) return;
    touch(std::chrono::steady_clock::now());
    if (phase_ == Phase::Closing) {
        if (stream_->bytesToWrite() > 0) {
            idleTimer_.start();
            return;
        }
        idleTimer_.stop();
        if (peerDone_) {
            finish();
        } else if (!lingerTimer_.isActive()) {
            lingerTimer_.start();
        }
        return;
    }
    if (phase_ == Phase::Reading) {
        idleTimer_.start();
        pump();
    }
}

// Parses and starts requests while the connection is free for them. A handler that answers at
// once comes back here through answer(); the loop, not recursion, takes the next request.
void ControlServer::Connection::pump() {
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    pumping_ = true;
    do {
        pumpAgain_ = false;
        if (phase_ != Phase::Reading || stream_->bytesToWrite() > kMaxUnsent) break;
        if (unparsed() > 0) parseNext();
        if (phase_ == Phase::Reading && unparsed() == 0 && peerDone_) {
            // Nothing more will come; a request cut short gets no answer.
            closeAfterWriting();
            break;
        }
    } while (pumpAgain_);
    pumping_ = false;
    if (inPos_ == in_.size()) {
        in_.resize(0);
        inPos_ = 0;
    } else if (inPos_ > kReadChunk) {
        in_.remove(0, inPos_);
        inPos_ = 0;
    }
    updateReading();
}

void ControlServer::Connection::addHeaderBytes(qsizetype count) {
    Request& r = request_;
    r.headerBytes += count;
    const qsizetype cap = server_->options_.maxHeaderBytes;
    if (!r.refusal && !r.headersDone && r.headerBytes > cap) {
        r.refusal = errorAnswer(431, headersTooLarge(cap));
        http_parser_pause(&parser_, 1);
    }
}

void ControlServer::Connection::parseNext() {
    const size_t length = static_cast<size_t>(unparsed());
    const size_t parsed = http_parser_execute(&parser_, &settings(), in_.constData() + inPos_, length);
    inPos_ += static_cast<qsizetype>(parsed);
    if (!stream_->isOpen()) {
        finish();
        return;
    }
    if (!request_.headersDone) request_.headBytesParsed += static_cast<qsizetype>(parsed);
    const auto error = static_cast<http_errno>(parser_.http_errno);
    if (request_.refusal) {
        refuse(*std::exchange(request_.refusal, std::nullopt));
        return;
    }
    if (request_.messageDone) {
        startHandling();
        return;
    }
    if (error != HPE_OK || parsed != length) {
        refuse(errorAnswer(400,
                           QStringLiteral("Bad HTTP request: ") + QString::fromLatin1(http_errno_description(error))));
        return;
    }
    // Bytes that never complete a header line count against the cap as well.
    const qsizetype cap = server_->options_.maxHeaderBytes;
    if (!request_.headersDone && request_.headBytesParsed > cap) refuse(errorAnswer(431, headersTooLarge(cap)));
}

int ControlServer::Connection::headersComplete() {
    Request& r = request_;
    r.headersDone = true;
    r.urlDone = true;
    endHeader();
    if (r.refusal) return 0;

    const auto method = static_cast<http_method>(parser_.method);
    r.head = method == HTTP_HEAD;
    r.keepAlive = http_should_keep_alive(&parser_) != 0;
    http_parser_url parts;
    http_parser_url_init(&parts);
    if (http_parser_parse_url(r.url.constData(), static_cast<size_t>(r.url.size()), method == HTTP_CONNECT, &parts) !=
        0) {
        r.refusal = errorAnswer(400, QStringLiteral("Bad HTTP request: invalid URL"));
        http_parser_pause(&parser_, 1);
        return 0;
    }
    const auto field = [&](http_parser_url_fields f) {
        return (parts.field_set & (1 << f)) ? r.url.mid(parts.field_data[f].off, parts.field_data[f].len)
                                            : QByteArray();
    };
    if (parts.field_set & (1 << UF_PATH)) {
        r.pathFrom = parts.field_data[UF_PATH].off;
        r.pathSize = parts.field_data[UF_PATH].len;
    }
    r.query = field(UF_QUERY);

    // Browsers name the page that sent a request; only this server's own origin, and
    // clients that name none (scripts), get through. The headers were weighed as they came.
    const bool fromWebPage =
        r.fromWebPage ||
        ((parts.field_set & (1 << UF_HOST)) &&
         !control_http::isLoopbackAuthority(
             field(UF_HOST) + ((parts.field_set & (1 << UF_PORT)) ? ":" + field(UF_PORT) : QByteArray()), port_));
    const bool expectContinue = r.expectContinue;
    const qsizetype cap = server_->options_.maxBodyBytes;
    if (fromWebPage) {
        r.refusal = errorAnswer(403, kWebPageRefusal);
    } else if (!(parser_.flags & F_CHUNKED) && (parser_.flags & F_CONTENTLENGTH) &&
               parser_.content_length > static_cast<uint64_t>(cap)) {
        r.refusal = errorAnswer(413, bodyTooLarge(cap));
    }
    if (r.refusal) {
        http_parser_pause(&parser_, 1);
        return 0;
    }
    const bool bodyFollows =
        (parser_.flags & F_CHUNKED) || ((parser_.flags & F_CONTENTLENGTH) && parser_.content_length > 0);
    // A failed write closes the stream; parseNext drops the connection then.
    if (expectContinue && bodyFollows && parser_.http_major == 1 && parser_.http_minor >= 1) {
        stream_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    return 0;
}

void ControlServer::Connection::endHeader() {
    Request& r = request_;
    if (!r.inValue) return;
    const QByteArrayView name(r.field);
    using control_http::equalsAsciiCaseless;
    if (equalsAsciiCaseless(name, "host")) {
        r.fromWebPage = r.fromWebPage || !control_http::isLoopbackAuthority(r.value, port_);
    } else if (equalsAsciiCaseless(name, "origin")) {
        r.fromWebPage = r.fromWebPage || !control_http::isLoopbackOrigin(r.value, port_);
    } else if (equalsAsciiCaseless(name, "sec-fetch-site")) {
        r.fromWebPage = r.fromWebPage || !control_http::isSameSiteFetch(r.value);
    } else if (equalsAsciiCaseless(name, "expect")) {
        r.expectContinue = equalsAsciiCaseless(QByteArrayView(r.value).trimmed(), "100-continue");
    }
    r.field.resize(0);
    r.value.resize(0);
    r.inValue = false;
}

QString ControlServer::Connection::pathText(QByteArrayView path) {
    if (path != QByteArrayView(lastPathBytes_) || lastPathBytes_.isNull()) {
        lastPathBytes_ = path.toByteArray();
        lastPath_ = QString::fromUtf8(path);
    }
    return lastPath_;
}

QString ControlServer::Connection::receivedMethod() const {
    if (!request_.urlDone) return QString();
    return methodText(parser_.method);
}

QString ControlServer::Connection::receivedPath() const {
    if (!request_.urlDone) return QString();
    if (request_.headersDone) return QString::fromUtf8(request_.path());
    const qsizetype cut = request_.url.indexOf('?');
    return QString::fromUtf8(cut < 0 ? request_.url : request_.url.left(cut));
}

void ControlServer::Connection::refuse(ControlAnswer refusal) {
    // After a refusal the rest of the input cannot be trusted to frame requests: the answer
    // closes the connection.
    answer(std::move(refusal), receivedMethod(), receivedPath(), false, request_.head);
}

void ControlServer::Connection::startHandling() {
    phase_ = Phase::Handling;
    idleTimer_.stop();
    requestTimer_.stop();
    requestSince_.reset();
    Call call{receivedMethod(),         pathText(request_.path()), std::move(request_.query),
              std::move(request_.body), request_.keepAlive,        request_.head};
    request_.reset();
    http_parser_pause(&parser_, 0);
    updateReading();
    // The handler is copied into the coroutine so it outlives whatever happens to the server.
    serve(QPointer<Connection>(this), server_->handler_, std::move(call));
}

QCoro::Task<void> ControlServer::Connection::serve(QPointer<Connection> self, Handler handler, Call call) {
    ControlAnswer result{JsonMap(), 200};
    try {
        // Most requests carry no body: they share one empty object.
        JsonMap decoded;
        if (!call.body.isEmpty()) decoded = control_http::decodeBody(call.body);
        const JsonMap& body = call.body.isEmpty() ? emptyObject() : decoded;
        const QueryParameters query = control_http::decodeQuery(call.query);
        if (!handler) throw StateError(QStringLiteral("No control handler"));
        result = co_await handler(call.method, call.path, query, body);
    } catch (const FormatException& e) {
        result = errorAnswer(400, QStringLiteral("Body is not JSON: ") + e.message());
    } catch (const nlohmann::ordered_json::parse_error& e) {
        result = errorAnswer(400, QStringLiteral("Body is not JSON: ") + jsonErrorMessage(e));
    } catch (const Exception& e) {
        result = errorAnswer(500, e.toString());
    } catch (...) {
        const QString text = describeException(std::current_exception());
        qCWarning(lcAutomation) << "control handler failed on" << call.method << call.path << text;
        result = errorAnswer(500, text);
    }
    // The client reset the connection or the server stopped while the handler ran: nothing is
    // sent or logged.
    Connection* const connection = self.data();
    if (!connection || connection->phase_ != Phase::Handling) co_return;
    connection->answer(std::move(result), call.method, call.path, call.keepAlive, call.head);
}

void ControlServer::Connection::answer(ControlAnswer result, const QString& method, const QString& path, bool keepAlive,
                                       bool head) {
    if (phase_ == Phase::Closed || phase_ == Phase::Closing) return;
    std::string body;
    try {
        if (result.status < 100 || result.status > 999) {
            throw StateError(QStringLiteral("Invalid HTTP status %1").arg(result.status));
        }
        body = result.body.dump();
    } catch (...) {
        const QString text = describeException(std::current_exception());
        qCWarning(lcAutomation) << "control answer could not be written on" << method << path << text;
        result = errorAnswer(500, text);
        body = result.body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }

    QPointer<Connection> self(this);
    try {
        auto entry = std::make_shared<RequestLogEntry>();
        entry->time = server_->options_.clock();
        entry->method = method;
        entry->path = path;
        entry->status = result.status;
        if (server_->onLog_) server_->onLog_(std::move(entry));
    } catch (...) {
        qCWarning(lcAutomation) << "request log callback failed:" << describeException(std::current_exception());
    }
    // The log callback may have stopped the server.
    if (!self || phase_ == Phase::Closed || phase_ == Phase::Closing) return;

    ++served_;
    const ControlServerOptions& options = server_->options_;
    const bool keep = keepAlive && served_ < options.maxRequestsPerConnection;
    control_http::AnswerHead answerHead;
    answerHead.status = result.status;
    answerHead.bodyBytes = static_cast<qsizetype>(body.size());
    answerHead.keepAlive = keep;
    answerHead.requestsLeft = options.maxRequestsPerConnection - served_;
    answerHead.idleSeconds = static_cast<int>(std::max<qint64>(options.idleTimeout.count() / 1000, 1));
    // The head and the body go out in one buffer, made at its size.
    QByteArray bytes;
    bytes.reserve(512 + (head ? 0 : answerHead.bodyBytes));
    control_http::appendHead(bytes, answerHead);
    if (!head) bytes.append(body.data(), answerHead.bodyBytes);
    const auto now = std::chrono::steady_clock::now();
    touch(now);
    if (!stream_->write(bytes)) {
        finish();
        return;
    }
    if (!keep) {
        closeAfterWriting();
        return;
    }
    phase_ = Phase::Reading;
    idleTimer_.start(now);
    // A request that came in behind this one is in hand from now on.
    if (unparsed() > 0) {
        requestSince_ = now;
        requestTimer_.start(now);
    }
    pump();
}

void ControlServer::Connection::closeAfterWriting() {
    phase_ = Phase::Closing;
    idleTimer_.stop();
    requestTimer_.stop();
    stream_->finishWriting();
    if (!stream_->isOpen()) {
        finish();
        return;
    }
    if (stream_->bytesToWrite() > 0) {
        // A client that stops reading the answer is dropped after the idle time-out.
        idleTimer_.start();
    } else if (peerDone_) {
        finish();
        return;
    } else {
        // Keep reading until the client closes, so unread input cannot reset the connection
        // before the client has read the answer.
        lingerTimer_.start();
    }
    updateReading();
}

}  // namespace foundation
