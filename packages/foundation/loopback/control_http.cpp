#include "foundation/loopback/control_http.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <http_parser.h>

#include <charconv>
#include <cstring>
#include <string_view>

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

std::string_view reasonPhrase(int status) {
    const char* text = http_status_str(static_cast<http_status>(status));
    if (!text || text[0] == '<') return {};
    // Bounded so that the head always fits its buffer.
    return std::string_view(text).substr(0, 64);
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Plain digits are read here; anything else as Qt reads a number.
uint portNumber(QByteArrayView text, bool* ok) {
    if (text.isEmpty() || text.size() > 5) return text.toUInt(ok);
    uint value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return text.toUInt(ok);
        value = value * 10 + static_cast<uint>(c - '0');
    }
    *ok = true;
    return value;
}

}  // namespace

bool equalsAsciiCaseless(QByteArrayView text, std::string_view lower) {
    if (text.size() != static_cast<qsizetype>(lower.size())) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != lower[static_cast<size_t>(i)]) return false;
    }
    return true;
}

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
    // Every request names its host: read in place, without copies.
    const QByteArrayView text = value.trimmed();
    QByteArrayView host = text;
    const qsizetype colon = text.lastIndexOf(':');
    if (colon >= 0) {
        host = text.first(colon);
        bool ok = false;
        const uint given = portNumber(text.sliced(colon + 1), &ok);
        if (!ok || given != port) return false;
    }
    return equalsAsciiCaseless(host, "127.0.0.1") || equalsAsciiCaseless(host, "localhost");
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

void appendHead(QByteArray& out, const AnswerHead& head) {
    // Written into place: an answer's head is most of the work of a small answer.
    char buffer[512];
    char* at = buffer;
    const auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    const auto number = [&at](long long value) { at = std::to_chars(at, at + 24, value).ptr; };
    put("HTTP/1.1 ");
    number(head.status);
    put(" ");
    put(reasonPhrase(head.status));
    put("\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ");
    number(head.bodyBytes);
    if (head.keepAlive) {
        put("\r\nConnection: keep-alive\r\nKeep-Alive: timeout=");
        number(head.idleSeconds);
        put(", max=");
        number(head.requestsLeft);
        put("\r\n");
    } else {
        put("\r\nConnection: close\r\n");
    }
    put("X-Content-Type-Options: nosniff\r\n\r\n");
    out.append(buffer, at - buffer);
}

QByteArray composeHead(const AnswerHead& head) {
    QByteArray out;
    appendHead(out, head);
    return out;
}

}  // namespace foundation::control_http
