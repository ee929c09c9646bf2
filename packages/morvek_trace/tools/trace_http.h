#pragma once

#include "foundation/net/http_get.h"

#include <QByteArray>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace morvek_trace {

// The headers of every request to the reporting service.
route_core::HttpHeaders traceHeaders(const QString& apiKey, const QString& userAgent);

// One POST of a JSON body, bounded as a whole by `timeout`. Yields the status, whatever it is.
// Fails with NetworkException when no answer arrives and TimeoutException when time runs out.
QCoro::Task<int> postJson(QNetworkAccessManager& network, QUrl url, QByteArray body, route_core::HttpHeaders headers,
                          std::chrono::milliseconds timeout);

}  // namespace morvek_trace
