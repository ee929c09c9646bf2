/*
 * Runs a small HTTP server on the loopback address that passes a request's method, path, query and
 * JSON body to one handler and sends back its JSON answer. Accepted sockets are wrapped in
 * Connection objects, which the server keeps in connections_ until they finish or it stops.
 * Received bytes go through feed() to the http_parser callbacks, which collect the request or set
 * refusal_; feed() then leads to refuse() or startHandling(), and both paths meet in answer().
 * That writes the response and lets the socket linger before finish() closes it. Throughout,
 * phase_ decides which late events still count.
 */
#include "route_core/automation/control_server.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <http_parser.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <optional>
#include <utility>
#include <vector>

namespace route_core {

namespace {

Q_LOGGING_CATEGORY(lcControl, "vepra.automation")

const QString kWebPageRefusal = QStringLiteral("Requests from web pages are refused");

// Gives refusals and failures one shape, for example {"error": "Bad HTTP request: invalid URL"}
// with status 400.
ControlAnswer errorAnswer(int status, const QString& message) {
    return ControlAnswer{JsonMap{{"error", message.toStdString()}}, status};
}

// Returns -1 for anything that is not a hex digit, which callers must test before using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One query component: "+" is a blank, "%XX" a byte; a "%" without two hex digits stays as
// written. The bytes must then be UTF-8.
QString decodeQueryComponent(QByteArrayView encoded) {
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
                   hexValue(encoded[i + 2]) >= 0) {
            // "%4A" gives 4 * 16 + 10 = 74, the letter J. Working on bytes rather than characters
            // lets a character that needs several "%XX" groups come together before the UTF-8
            // check.
            bytes.append(static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2])));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    if (const auto bad = findInvalidUtf8(std::string_view(bytes.constData(), bytes.size()))) {
        throw FormatException(QStringLiteral("Invalid UTF-8 in the query (at offset %1)").arg(*bad));
    }
    return QString::fromUtf8(bytes);
}

// Pairs split at "&" and at the first "="; a later key wins, a bare key maps to "", and a
// pair with an empty key is skipped.
QueryParameters decodeQuery(const QByteArray& query) {
    QueryParameters parameters;
    const QByteArrayView all(query);
    qsizetype start = 0;
    // The bound is inclusive so that an empty query makes one harmless pass with an empty element.
    // After the last element `start` is size + 1, which ends the loop.
    while (start <= all.size()) {
        qsizetype end = all.indexOf('&', start);
        if (end < 0) end = all.size();
        const QByteArrayView element = all.sliced(start, end - start);
        start = end + 1;
        const qsizetype eq = element.indexOf('=');
        if (eq < 0) {
            if (!element.isEmpty()) parameters.insert(decodeQueryComponent(element), QString());
        } else if (eq > 0) {
            // Decoding comes after splitting, so an encoded separator stays part of its value:
            // "a=1%262" gives a the value "1&2". The query "a=1&b&=x&a=2" yields a = "2" and b =
            // "".
            parameters.insert(decodeQueryComponent(element.first(eq)), decodeQueryComponent(element.sliced(eq + 1)));
        }
    }
    return parameters;
}

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Empty or blank text is an empty object; JSON that is not an object is an empty object too.
JsonMap decodeBody(const QByteArray& bytes) {
    if (const auto bad = findInvalidUtf8(std::string_view(bytes.constData(), bytes.size()))) {
        throw FormatException(QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(*bad));
    }
    qsizetype first = 0;
    while (first < bytes.size() && isAsciiBlank(bytes[first])) ++first;
    if (first == bytes.size()) return JsonMap::object();
    // Catches a body made of blanks outside ASCII, such as no-break spaces. The whole text is
    // converted only when the first byte that is not an ASCII blank is itself outside ASCII, so
    // ordinary JSON avoids the extra copy.
    if (static_cast<unsigned char>(bytes[first]) >= 0x80 && QString::fromUtf8(bytes).trimmed().isEmpty()) {
        return JsonMap::object();
    }
    // Malformed JSON throws here and becomes a 400 in serve(). A valid body such as [1] passes but
    // reaches the handler as an empty object.
    JsonMap value = decodeJson(bytes);
    return value.is_object() ? value : JsonMap::object();
}

QByteArray reasonPhrase(int status) {
    const char* text = http_status_str(static_cast<http_status>(status));
    // http_parser answers an unknown status with a text in angle brackets; the phrase is then left
    // empty, which HTTP allows.
    if (!text || text[0] == '<') return QByteArray();
    return QByteArray(text);
}

// Content-Length states the full size of the body even when withBody is false, because an answer
// to HEAD describes the body that it leaves out.
QByteArray composeResponse(int status, const QByteArray& body, bool withBody) {
    QByteArray out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "\r\n";
    if (withBody) out += body;
    return out;
}

// "127.0.0.1" or "localhost", with the server's own port or none.
bool isLoopbackAuthority(QByteArrayView value, quint16 port) {
    const QByteArray text = value.trimmed().toByteArray().toLower();
    QByteArray host = text;
    // With port 8080, "localhost" and "localhost:8080" pass while "localhost:80" and "localhost:"
    // fail. Only the text is compared and no name is looked up, so another name that resolves to
    // this computer is refused.
    const qsizetype colon = text.lastIndexOf(':');
    if (colon >= 0) {
        host = text.left(colon);
        bool ok = false;
        const uint given = text.mid(colon + 1).toUInt(&ok);
        if (!ok || given != port) return false;
    }
    return host == "127.0.0.1" || host == "localhost";
}

// Stricter than the check of the authority: scheme and port must both be present. The origin
// "null", which browsers send for pages without an origin of their own, does not match either.
bool isLoopbackOrigin(QByteArrayView value, quint16 port) {
    const QByteArray text = value.trimmed().toByteArray().toLower();
    const QByteArray portText = QByteArray::number(port);
    return text == "http://127.0.0.1:" + portText || text == "http://localhost:" + portText;
}

// "none" marks a request the user started directly, for instance from the address bar. "same-site"
// is refused along with "cross-site", because a page on another port of localhost counts as the
// same site.
bool isSameSiteFetch(QByteArrayView value) {
    const QByteArray text = value.trimmed().toByteArray().toLower();
    return text == "none" || text == "same-origin";
}

// Closes the sending direction only. The client sees the end of the answer while its remaining
// input can still be read; closing a socket with unread input may make the system reset the
// connection.
void halfClose(QTcpSocket* socket) {
    const auto descriptor = socket->socketDescriptor();
    if (descriptor == -1) return;
#ifdef Q_OS_WIN
    ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND);
#else
    ::shutdown(static_cast<int>(descriptor), SHUT_WR);
#endif
}

}  // namespace

// One accepted socket: reads one request through http_parser, answers it once, then drains
// input briefly so the client reads the answer, and closes.
class ControlServer::Connection : public QObject {
public:
    Connection(ControlServer* server, QTcpSocket* socket);
    void begin();
    // Drops the connection without an answer; the server forgets it.
    void finish();

private:
    // The usual path runs from left to right. A refusal goes from Reading straight to Writing, and
    // finish() can move to Closed from any of the other phases.
    enum class Phase { Reading, Handling, Writing, Lingering, Closed };

    struct Request {
        QString method;
        QString path;
        QByteArray query;
        QByteArray body;
    };

    static const http_parser_settings& settings();
    // http_parser takes plain function pointers, so the connection travels in parser->data, set by
    // the constructor.
    static Connection* of(http_parser* parser) { return static_cast<Connection*>(parser->data); }

    void onReadyRead();
    void feed(const QByteArray& data);
    int headersComplete();
    void addHeaderBytes(qsizetype count);
    void refuse(ControlAnswer answer);
    QString receivedMethod() const;
    QString receivedPath() const;
    void startHandling();
    static QCoro::Task<void> serve(QPointer<Connection> self, Handler handler, Request request);
    void answer(ControlAnswer answer, const QString& method, const QString& path);
    void onBytesWritten();

    ControlServer* server_;
    QTcpSocket* socket_;
    Phase phase_ = Phase::Reading;
    http_parser parser_{};
    QByteArray url_;
    QByteArray field_;
    QByteArray value_;
    // Tells whether the last header callback delivered a value. The next field name then means
    // that the previous pair is complete.
    bool inValue_ = false;
    // Set once the request line has been read in full; until then method and URL may be partial
    // and are not reported.
    bool urlDone_ = false;
    bool headersDone_ = false;
    bool messageDone_ = false;
    std::vector<std::pair<QByteArray, QByteArray>> headers_;
    // Size of the URL and header parts seen by the callbacks, while bytesBeforeHeaders_ counts the
    // raw bytes received. The two together also cover input for which no callback is made.
    qsizetype headerBytes_ = 0;
    qsizetype bytesBeforeHeaders_ = 0;
    QByteArray body_;
    QByteArray urlPath_;
    QByteArray urlQuery_;
    bool head_ = false;
    // Callbacks cannot answer from inside the parser, so they leave the refusal here, pause the
    // parser and let feed() send it.
    std::optional<ControlAnswer> refusal_;
    QTimer idleTimer_;
    QTimer lingerTimer_;
};

ControlServer::Connection::Connection(ControlServer* server, QTcpSocket* socket)
    : QObject(server), server_(server), socket_(socket) {
    // Sockets from nextPendingConnection() belong to the QTcpServer. Without this change of
    // parent, deleting that server in stop() would delete the sockets under their connections.
    socket_->setParent(this);
    // Qt reads no further ahead than this, so a flood waits in the kernel, not in memory.
    socket_->setReadBufferSize(64 * 1024);
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(server->options_.idleTimeout);
    lingerTimer_.setSingleShot(true);
    lingerTimer_.setInterval(server->options_.lingerTimeout);
}

const http_parser_settings& ControlServer::Connection::settings() {
    // One table serves all connections, since the callbacks hold no state of their own and find
    // their connection through the parser.
    static const http_parser_settings s = [] {
        http_parser_settings v;
        http_parser_settings_init(&v);
        v.on_url = [](http_parser* p, const char* at, size_t length) {
            auto* c = of(p);
            // A URL, field name or value split across reads arrives in several calls, so the
            // callbacks append rather than assign.
            c->url_.append(at, static_cast<qsizetype>(length));
            c->addHeaderBytes(static_cast<qsizetype>(length));
            return 0;
        };
        v.on_header_field = [](http_parser* p, const char* at, size_t length) {
            auto* c = of(p);
            c->urlDone_ = true;
            if (c->inValue_) {
                // Names are stored in lower case because header names are case-insensitive and
                // headersComplete() compares them directly.
                c->headers_.emplace_back(c->field_.toLower(), c->value_);
                c->field_.clear();
                c->value_.clear();
                c->inValue_ = false;
            }
            c->field_.append(at, static_cast<qsizetype>(length));
            // The 4 stands for ": " and the line end. "Host" with the value "localhost" counts 4 +
            // 4 + 9 = 17, its size on the wire when it arrives in one piece.
            c->addHeaderBytes(static_cast<qsizetype>(length) + 4);
            return 0;
        };
        v.on_header_value = [](http_parser* p, const char* at, size_t length) {
            auto* c = of(p);
            c->inValue_ = true;
            c->value_.append(at, static_cast<qsizetype>(length));
            c->addHeaderBytes(static_cast<qsizetype>(length));
            return 0;
        };
        v.on_headers_complete = [](http_parser* p) { return of(p)->headersComplete(); };
        v.on_body = [](http_parser* p, const char* at, size_t length) {
            auto* c = of(p);
            if (c->refusal_) return 0;
            // Checked before appending, so body_ never grows past the cap. This matters for
            // chunked bodies, whose size is not announced. With a cap of 10 and 6 bytes held, 4
            // more are accepted and 5 are refused.
            if (c->body_.size() + static_cast<qsizetype>(length) > c->server_->options_.maxBodyBytes) {
                c->refusal_ = errorAnswer(413, QStringLiteral("Body is larger than %1 bytes")
                                                   .arg(c->server_->options_.maxBodyBytes));
                http_parser_pause(p, 1);
                return 0;
            }
            c->body_.append(at, static_cast<qsizetype>(length));
            return 0;
        };
        v.on_message_complete = [](http_parser* p) {
            of(p)->messageDone_ = true;
            // One request per connection: whatever follows is never parsed.
            http_parser_pause(p, 1);
            return 0;
        };
        return v;
    }();
    return s;
}

// Must follow the insertion into connections_: it can read, answer and finish at once, and
// dropConnection() deletes only a connection that it finds there.
void ControlServer::Connection::begin() {
    connect(socket_, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Connection::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &Connection::finish);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { finish(); });
    connect(&idleTimer_, &QTimer::timeout, this, &Connection::finish);
    connect(&lingerTimer_, &QTimer::timeout, this, &Connection::finish);
    idleTimer_.start();
    // Bytes that came in before the signals were connected would not raise readyRead again. The
    // check for waiting data also matters because http_parser takes an empty buffer as the end of
    // input.
    if (socket_->bytesAvailable() > 0) onReadyRead();
}

// Can be reached from a signal, a timer or stop(); the phase makes every call after the first do
// nothing.
void ControlServer::Connection::finish() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    idleTimer_.stop();
    lingerTimer_.stop();
    // Signals are cut before abort(), which would otherwise report the disconnection and call back
    // into this method.
    socket_->disconnect(this);
    socket_->abort();
    server_->dropConnection(this);
}

void ControlServer::Connection::onReadyRead() {
    // Reading comes before the phase check on purpose: input left unread during Lingering could
    // still reset the connection.
    const QByteArray data = socket_->readAll();
    if (phase_ != Phase::Reading) return;  // after the request: drained and ignored
    // Each arrival restarts the time-out, so it limits the silence between reads and not the
    // length of the whole request.
    idleTimer_.start();
    feed(data);
}

void ControlServer::Connection::addHeaderBytes(qsizetype count) {
    headerBytes_ += count;
    // Stops applying once the headers are done, since the callbacks for trailer lines after a
    // chunked body also come through here.
    if (!refusal_ && !headersDone_ && headerBytes_ > server_->options_.maxHeaderBytes) {
        refusal_ = errorAnswer(431, QStringLiteral("Request headers are larger than %1 bytes")
                                        .arg(server_->options_.maxHeaderBytes));
        http_parser_pause(&parser_, 1);
    }
}

void ControlServer::Connection::feed(const QByteArray& data) {
    const size_t length = static_cast<size_t>(data.size());
    if (!headersDone_) bytesBeforeHeaders_ += data.size();
    const size_t parsed = http_parser_execute(&parser_, &settings(), data.constData(), length);
    const auto error = static_cast<http_errno>(parser_.http_errno);
    // The order of these checks matters. A refusal and a finished message both pause the parser,
    // which shows up as an error and may leave bytes unparsed, so they must be handled before the
    // test for a bad request.
    if (refusal_) {
        refuse(*std::exchange(refusal_, std::nullopt));
        return;
    }
    if (messageDone_) {
        startHandling();
        return;
    }
    if (error != HPE_OK || parsed != length) {
        refuse(errorAnswer(400, QStringLiteral("Bad HTTP request: ") + QString::fromLatin1(http_errno_description(error))));
        return;
    }
    // Bytes that never complete a header line count against the cap as well.
    if (!headersDone_ && bytesBeforeHeaders_ > server_->options_.maxHeaderBytes) {
        refuse(errorAnswer(431, QStringLiteral("Request headers are larger than %1 bytes")
                                    .arg(server_->options_.maxHeaderBytes)));
    }
}

// Runs inside the parser once the header block ends, before any body byte is delivered. A request
// refused here is therefore turned away without its body being stored.
int ControlServer::Connection::headersComplete() {
    headersDone_ = true;
    urlDone_ = true;
    // No further field name follows the last header, so that pair has to be stored here.
    if (inValue_) {
        headers_.emplace_back(field_.toLower(), value_);
        field_.clear();
        value_.clear();
        inValue_ = false;
    }
    if (refusal_) return 0;

    const auto method = static_cast<http_method>(parser_.method);
    head_ = method == HTTP_HEAD;
    http_parser_url parts;
    http_parser_url_init(&parts);
    // CONNECT carries only a host and port in place of a URL, and the parser must be told so to
    // accept that form.
    if (http_parser_parse_url(url_.constData(), static_cast<size_t>(url_.size()), method == HTTP_CONNECT, &parts) != 0) {
        refusal_ = errorAnswer(400, QStringLiteral("Bad HTTP request: invalid URL"));
        http_parser_pause(&parser_, 1);
        return 0;
    }
    // The parser reports each part as an offset and length within url_; a part that is missing
    // becomes an empty array.
    const auto field = [&](http_parser_url_fields f) {
        return (parts.field_set & (1 << f)) ? url_.mid(parts.field_data[f].off, parts.field_data[f].len) : QByteArray();
    };
    urlPath_ = field(UF_PATH);
    urlQuery_ = field(UF_QUERY);

    // Browsers name the page that sent a request; only this server's own origin, and
    // clients that name none (scripts), get through.
    const quint16 port = server_->boundPort();
    // A request line may hold a full URL with its own host, which must pass the same test as the
    // Host header.
    bool fromWebPage = (parts.field_set & (1 << UF_HOST)) &&
                       !isLoopbackAuthority(field(UF_HOST) + ((parts.field_set & (1 << UF_PORT))
                                                                  ? ":" + field(UF_PORT)
                                                                  : QByteArray()),
                                            port);
    bool expectContinue = false;
    // Each header can only add a reason to refuse. One good header never cancels a bad one, and an
    // absent header changes nothing.
    for (const auto& [name, value] : headers_) {
        if (name == "host") {
            fromWebPage = fromWebPage || !isLoopbackAuthority(value, port);
        } else if (name == "origin") {
            fromWebPage = fromWebPage || !isLoopbackOrigin(value, port);
        } else if (name == "sec-fetch-site") {
            fromWebPage = fromWebPage || !isSameSiteFetch(value);
        } else if (name == "expect") {
            expectContinue = value.trimmed().toLower() == "100-continue";
        }
    }
    if (fromWebPage) {
        refusal_ = errorAnswer(403, kWebPageRefusal);
    } else if (!(parser_.flags & F_CHUNKED) && (parser_.flags & F_CONTENTLENGTH) &&
               parser_.content_length > static_cast<uint64_t>(server_->options_.maxBodyBytes)) {
        refusal_ = errorAnswer(413, QStringLiteral("Body is larger than %1 bytes").arg(server_->options_.maxBodyBytes));
    }
    if (refusal_) {
        http_parser_pause(&parser_, 1);
        return 0;
    }
    const bool bodyFollows = (parser_.flags & F_CHUNKED) || ((parser_.flags & F_CONTENTLENGTH) && parser_.content_length > 0);
    // A client that sent "Expect: 100-continue" may hold back its body until it sees this line. It
    // is sent only after all refusals, so a body that is too large is never invited, and only to
    // HTTP/1.1 clients, which know the interim answer.
    if (expectContinue && bodyFollows && parser_.http_major == 1 && parser_.http_minor >= 1) {
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    return 0;
}

QString ControlServer::Connection::receivedMethod() const {
    // http_parser numbers DELETE as 0, so without this check a request refused before its method
    // was read would be logged as DELETE.
    if (!urlDone_) return QString();
    return QString::fromLatin1(http_method_str(static_cast<http_method>(parser_.method)));
}

QString ControlServer::Connection::receivedPath() const {
    if (!urlDone_) return QString();
    if (headersDone_) return QString::fromUtf8(urlPath_);
    // Before the headers are complete the URL has not been split yet, so the query is cut off by
    // hand: "/tap?x=1" gives "/tap".
    const qsizetype cut = url_.indexOf('?');
    return QString::fromUtf8(cut < 0 ? url_ : url_.left(cut));
}

void ControlServer::Connection::refuse(ControlAnswer refusal) {
    answer(std::move(refusal), receivedMethod(), receivedPath());
}

void ControlServer::Connection::startHandling() {
    phase_ = Phase::Handling;
    // The handler may take as long as it needs; the idle time-out covers only reading and writing.
    idleTimer_.stop();
    Request request{receivedMethod(), QString::fromUtf8(urlPath_), std::move(urlQuery_), std::move(body_)};
    // The handler is copied into the coroutine so it outlives whatever happens to the server.
    serve(QPointer<Connection>(this), server_->handler_, std::move(request));
}

// Static, with its arguments held by value, because the coroutine can outlast the connection.
// `self` turns null when the connection is deleted and must be tested after the co_await before
// any member is touched.
QCoro::Task<void> ControlServer::Connection::serve(QPointer<Connection> self, Handler handler, Request request) {
    ControlAnswer result;
    try {
        const JsonMap body = decodeBody(request.body);
        const QueryParameters query = decodeQuery(request.query);
        if (!handler) throw StateError(QStringLiteral("No control handler"));
        result = co_await handler(request.method, request.path, query, body);
    } catch (const FormatException& e) {
        result = errorAnswer(400, QStringLiteral("Body is not JSON: ") + e.message());
    } catch (const nlohmann::ordered_json::parse_error& e) {
        result = errorAnswer(400, QStringLiteral("Body is not JSON: ") + jsonErrorMessage(e));
    } catch (const Exception& e) {
        result = errorAnswer(500, e.toString());
    } catch (...) {
        const QString text = describeException(std::current_exception());
        qCWarning(lcControl) << "control handler failed on" << request.method << request.path << text;
        result = errorAnswer(500, text);
    }
    // The client left or the server stopped while the handler ran: nothing is sent or logged.
    if (!self || self->phase_ != Phase::Handling) co_return;
    self->answer(std::move(result), request.method, request.path);
}

void ControlServer::Connection::answer(ControlAnswer result, const QString& method, const QString& path) {
    // Answers come from Reading (a refusal) or Handling (a handler's result). The later phases
    // return here, so a connection is never answered twice.
    if (phase_ == Phase::Closed || phase_ == Phase::Writing || phase_ == Phase::Lingering) return;
    phase_ = Phase::Writing;
    QByteArray body;
    try {
        // A status line needs exactly three digits, so 99 or 1000 from a handler is turned into a
        // 500 below.
        if (result.status < 100 || result.status > 999) {
            throw StateError(QStringLiteral("Invalid HTTP status %1").arg(result.status));
        }
        // dump() throws when a string holds invalid UTF-8. The fallback replaces such bytes
        // instead, since the error text itself may contain them.
        body = QByteArray::fromStdString(result.body.dump());
    } catch (...) {
        const QString text = describeException(std::current_exception());
        qCWarning(lcControl) << "control answer could not be written on" << method << path << text;
        result = errorAnswer(500, text);
        body = QByteArray::fromStdString(result.body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }

    QPointer<Connection> self(this);
    try {
        auto entry = std::make_shared<RequestLogEntry>();
        entry->time = server_->options_.clock();
        entry->method = method;
        entry->path = path;
        // Logged after the body has been built, so the entry shows the status that is really used,
        // including a 500 put in place of the handler's own.
        entry->status = result.status;
        if (server_->onLog_) server_->onLog_(std::move(entry));
    } catch (...) {
        qCWarning(lcControl) << "request log callback failed:" << describeException(std::current_exception());
    }
    // The log callback may have stopped the server.
    if (!self || phase_ != Phase::Writing || socket_->state() != QAbstractSocket::ConnectedState) return;

    // A client that stops reading the answer is dropped after the idle time-out.
    idleTimer_.start();
    socket_->write(composeResponse(result.status, body, !head_));
    socket_->flush();
    // flush() may already have emptied the buffer, so the check is made by hand. If the signal has
    // meanwhile moved the phase to Lingering, this call returns at once.
    onBytesWritten();
}

void ControlServer::Connection::onBytesWritten() {
    // The bytes of an interim "100 Continue" also raise this signal, in an earlier phase, and must
    // not start the closing.
    if (phase_ != Phase::Writing) return;
    idleTimer_.start();
    if (socket_->bytesToWrite() > 0) return;
    idleTimer_.stop();
    // Half-close and keep reading until the client closes, so unread input cannot reset the
    // connection before the client has read the answer.
    phase_ = Phase::Lingering;
    halfClose(socket_);
    // Started once and not restarted by incoming data, so a client that keeps sending cannot hold
    // the connection open longer than this.
    lingerTimer_.start();
}

ControlServer::ControlServer(Handler handler, RequestLogCallback onLog, quint16 port, ControlServerOptions options,
                             QObject* parent)
    : QObject(parent), handler_(std::move(handler)), onLog_(std::move(onLog)), port_(port), options_(std::move(options)) {}

ControlServer::~ControlServer() {
    // Connections are children; their sockets close with them.
    connections_.clear();
}

bool ControlServer::isRunning() const { return server_ && server_->isListening(); }

quint16 ControlServer::boundPort() const { return isRunning() ? server_->serverPort() : 0; }

// A second call while running does nothing. server_ is set only after listen() has succeeded, so a
// failed start leaves the object stopped and start() can be called again.
QCoro::Task<void> ControlServer::start() {
    if (server_) co_return;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), port_)) {
        // The message is read before the server that holds it is deleted.
        const QString message = server->errorString();
        delete server;
        throw SocketException(message);
    }
    connect(server, &QTcpServer::newConnection, this, &ControlServer::acceptConnections);
    server_ = server;
    co_return;
}

// server_ is cleared first, so isRunning() is already false for anything called while the
// connections close.
QCoro::Task<void> ControlServer::stop() {
    if (!server_) co_return;
    QTcpServer* server = server_;
    server_ = nullptr;
    server->close();
    delete server;
    // The set is taken over before the loop because finish() calls dropConnection(), which would
    // otherwise change it during the iteration. It then finds nothing there, so the deletion is
    // scheduled here.
    const QSet<Connection*> open = std::exchange(connections_, {});
    for (Connection* connection : open) {
        connection->finish();
        // Deletion waits for the event loop: stop() can be called from the log callback, with
        // answer() of that same connection still on the stack.
        connection->deleteLater();
    }
    co_return;
}

void ControlServer::acceptConnections() {
    if (!server_) return;
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto* connection = new Connection(this, socket);
        connections_.insert(connection);
        connection->begin();
    }
}

void ControlServer::dropConnection(Connection* connection) {
    // A connection is scheduled for deletion only if it was still in the set, which leaves those
    // taken over by stop() to that method.
    if (connections_.remove(connection)) connection->deleteLater();
}

}  // namespace route_core
