#include "foundation/loopback/control_http.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <http_parser.h>

namespace foundation::control_http {

namespace {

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

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

QByteArray reasonPhrase(int status) {
    const char* text = http_status_str(static_cast<http_status>(status));
    if (!text || text[0] == '<') return QByteArray();
    return QByteArray(text);
}

}  // namespace

QueryParameters decodeQuery(const QByteArray& query) {
    QueryParameters parameters;
    const QByteArrayView all(query);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf('&', start);
        if (end < 0) end = all.size();
        const QByteArrayView element = all.sliced(start, end - start);
        start = end + 1;
        const qsizetype eq = element.indexOf('=');
        if (eq < 0) {
            if (!element.isEmpty()) parameters.insert(decodeQueryComponent(element), QString());
        } else if (eq > 0) {
            parameters.insert(decodeQueryComponent(element.first(eq)), decodeQueryComponent(element.sliced(eq + 1)));
        }
    }
    return parameters;
}

JsonMap decodeBody(const QByteArray& bytes) {
    if (const auto bad = findInvalidUtf8(std::string_view(bytes.constData(), bytes.size()))) {
        throw FormatException(QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(*bad));
    }
    qsizetype first = 0;
    while (first < bytes.size() && isAsciiBlank(bytes[first])) ++first;
    if (first == bytes.size()) return JsonMap::object();
    if (static_cast<unsigned char>(bytes[first]) >= 0x80 && QString::fromUtf8(bytes).trimmed().isEmpty()) {
        return JsonMap::object();
    }
    JsonMap value = decodeJson(bytes);
    return value.is_object() ? value : JsonMap::object();
}

ControlAnswer errorAnswer(int status, const QString& message) {
    return ControlAnswer{JsonMap{{"error", message.toStdString()}}, status};
}

bool isLoopbackAuthority(QByteArrayView value, quint16 port) {
    const QByteArray text = value.trimmed().toByteArray().toLower();
    QByteArray host = text;
    const qsizetype colon = text.lastIndexOf(':');
    if (colon >= 0) {
        host = text.left(colon);
        bool ok = false;
        const uint given = text.mid(colon + 1).toUInt(&ok);
        if (!ok || given != port) return false;
    }
    return host == "127.0.0.1" || host == "localhost";
}

bool isLoopbackOrigin(QByteArrayView value, quint16 port) {
    const QByteArray text = value.trimmed().toByteArray().toLower();
    const QByteArray portText = QByteArray::number(port);
    return text == "http://127.0.0.1:" + portText || text == "http://localhost:" + portText;
}

bool isSameSiteFetch(QByteArrayView value) {
    const QByteArray text = value.trimmed().toByteArray().toLower();
    return text == "none" || text == "same-origin";
}

QByteArray composeHead(const AnswerHead& head) {
    QByteArray out;
    out.reserve(224);
    out += "HTTP/1.1 " + QByteArray::number(head.status) + ' ' + reasonPhrase(head.status) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(head.bodyBytes) + "\r\n";
    if (head.keepAlive) {
        out += "Connection: keep-alive\r\n";
        out += "Keep-Alive: timeout=" + QByteArray::number(head.idleSeconds) +
               ", max=" + QByteArray::number(head.requestsLeft) + "\r\n";
    } else {
        out += "Connection: close\r\n";
    }
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "\r\n";
    return out;
}

}  // namespace foundation::control_http
