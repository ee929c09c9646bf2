#pragma once

#include "foundation/net/http_get.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

namespace morvek_trace {

// The headers of every request to the reporting service.
foundation::HttpHeaders traceHeaders(const QString& apiKey, const QString& userAgent);

// A larger answer fails the request: the service's answers are a few bytes.
inline constexpr qint64 kMaxAnswerBytes = qint64(1) * 1024 * 1024;

// One POST of a JSON body to an https origin (or this computer), bounded as a whole by
// `timeout`. Yields the status, whatever it is. Fails with NetworkException when no whole answer
// arrives, the answer is over the cap or the origin is not https, and TimeoutException when
// time runs out.
QCoro::Task<int> postJson(QNetworkAccessManager& network, QUrl url, QByteArray body, foundation::HttpHeaders headers,
                          std::chrono::milliseconds timeout);

}  // namespace morvek_trace
