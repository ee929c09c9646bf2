#pragma once

#include "foundation/loopback/control_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string_view>

// The control server's small HTTP pieces: decoding what a request carries and composing answers.
namespace foundation::control_http {

// Pairs split at "&" and at the first "="; a later key wins, a bare key maps to "", and a pair
// with an empty key is skipped. Throws FormatException when a decoded part is not UTF-8.
QueryParameters decodeQuery(const QByteArray& query);

// Empty or blank text is an empty object; JSON that is not an object is an empty object too.
// Throws FormatException for bytes that are not UTF-8 and the JSON parse error for bad JSON.
JsonMap decodeBody(const QByteArray& bytes);

ControlAnswer errorAnswer(int status, const QString& message);

// Whether the text, ASCII letters folded to lower case, is `lower`.
bool equalsAsciiCaseless(QByteArrayView text, std::string_view lower);

// "127.0.0.1" or "localhost", with the server's own port or none.
bool isLoopbackAuthority(QByteArrayView value, quint16 port);
bool isLoopbackOrigin(QByteArrayView value, quint16 port);
bool isSameSiteFetch(QByteArrayView value);

struct AnswerHead {
    int status = 200;
    qsizetype bodyBytes = 0;
    bool keepAlive = false;
    // Requests the connection may still carry, and its idle time-out, for a kept-alive answer.
    int requestsLeft = 0;
    int idleSeconds = 0;
};
// The status line and headers of an answer, ending with the blank line.
QByteArray composeHead(const AnswerHead& head);
void appendHead(QByteArray& out, const AnswerHead& head);

}  // namespace foundation::control_http
