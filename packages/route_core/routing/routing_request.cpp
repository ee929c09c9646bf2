/*
 * Holds the steps routing clients can share around a request: checking the number of stops
 * beforehand and turning transport failures into RoutingExceptions.
 */
#include "route_core/routing/routing_request.h"

namespace route_core {

// Both limits are inclusive: with a maximum of 25, 2 and 25 points pass, while 1 and 26 are
// refused.
void checkStopCount(size_t count, size_t maxPoints, const QString& tooManyStopsText) {
    if (count < 2) {
        throw RoutingException(QStringLiteral("A route needs a start and a destination"),
                               RoutingFailure::needStartAndDestination);
    }
    if (count > maxPoints) throw RoutingException(tooManyStopsText, RoutingFailure::tooManyStops);
}

QCoro::Task<HttpResponse> askRoutingService(HttpGetFunction get, QUrl url, HttpGetOptions options, QString service,
                                            QString badReplyText) {
    try {
        // Awaited inside the try so that failures raised while the request runs are caught below.
        // Exceptions of other types pass through unchanged.
        co_return co_await get(url, std::move(options));
    } catch (const TimeoutException&) {
        throw RoutingException(service + QStringLiteral(" did not answer in time"), RoutingFailure::timeout);
    } catch (const NetworkException&) {
        throw RoutingException(QStringLiteral("No connection to ") + service, RoutingFailure::offline);
    } catch (const FormatException&) {
        throw RoutingException(badReplyText, RoutingFailure::badReply);
    }
}

}  // namespace route_core
