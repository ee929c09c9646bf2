/*
 * Builds the common headers and sends a JSON body as a single POST whose status is handed back to
 * the caller. An error status such as 500 is returned like any other, so deciding what it means is
 * left to the caller.
 */
#include "morvek_trace/tools/trace_http.h"

#include "foundation/net/send.h"

namespace morvek_trace {

foundation::HttpHeaders traceHeaders(const QString& apiKey, const QString& userAgent) {
    return {{"Content-Type", "application/json"}, {"X-API-Key", apiKey.toUtf8()}, {"User-Agent", userAgent.toUtf8()}};
}

QCoro::Task<int> postJson(QNetworkAccessManager& network, QUrl url, QByteArray body, foundation::HttpHeaders headers,
                          std::chrono::milliseconds timeout) {
    foundation::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    // The caller's headers are sent as given; nothing is added here, so they should come from
    // traceHeaders().
    request.headers = std::move(headers);
    request.body = std::move(body);
    // The service answers with a few bytes; only the status is read.
    auto sent = foundation::send(
        network, std::move(request),
        foundation::serviceSendOptions(timeout, foundation::TimeoutPhases::wholeExchange, kMaxAnswerBytes));
    const foundation::HttpReply reply = co_await std::move(sent);
    co_return reply.status;
}

}  // namespace morvek_trace
