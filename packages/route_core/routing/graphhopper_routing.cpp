/*
 * Asks GraphHopper for a route through the given points and turns the reply into distance,
 * duration and line. route() checks the key and the stop count before sending, gets the address
 * from requestUri() and passes status and body to parse(), which throws a RoutingException when
 * there is no usable route. route() catches that exception on its way out to mask the key in
 * quoted service text. The RoutingFailure beside each message lets callers tell the cases apart
 * without reading the text.
 */
#include "route_core/routing/graphhopper_routing.h"

#include "foundation/core/number_text.h"
#include "route_core/routing/coordinates.h"
#include "route_core/routing/routing_request.h"

namespace route_core {
namespace {

const QString kGraphHopperBadReply = QStringLiteral("GraphHopper sent a reply Vepra can't read");

}  // namespace

QUrl GraphHopperRouting::defaultEndpoint() { return QUrl(QStringLiteral("https://graphhopper.com/api/1/route")); }

GraphHopperRouting::GraphHopperRouting(QString key, HttpGetFunction get, QUrl endpoint,
                                       std::chrono::milliseconds timeout)
    : key_(std::move(key)), get_(std::move(get)), endpoint_(std::move(endpoint)), timeout_(timeout) {}

QUrl GraphHopperRouting::requestUri(const std::vector<GeoPoint>& points, TravelMode mode) const {
    QList<QPair<QString, QString>> items;
    // One "point" item per stop, and their order is the order of travel. Latitude comes first
    // here, while the reply lists longitude first.
    for (const GeoPoint& p : points) {
        items.append({QStringLiteral("point"), numberText(p.lat) + QLatin1Char(',') + numberText(p.lng)});
    }
    items.append({QStringLiteral("profile"), travelModeName(mode)});
    // Makes the service send the line as a coordinate list. An encoded line would be a plain text,
    // which parse() rejects as a bad reply.
    items.append({QStringLiteral("points_encoded"), QStringLiteral("false")});
    items.append({QStringLiteral("instructions"), QStringLiteral("false")});
    items.append({QStringLiteral("calc_points"), QStringLiteral("true")});
    // Trimmed just as in route(), so the text masked there is exactly the text sent here.
    items.append({QStringLiteral("key"), key_.trimmed()});
    return withQuery(endpoint_, items);
}

QCoro::Task<RoutingResult> GraphHopperRouting::route(std::vector<GeoPoint> points, TravelMode mode) {
    if (key_.trimmed().isEmpty()) {
        throw RoutingException(QStringLiteral("Add a GraphHopper key in Settings › Routing first"),
                               RoutingFailure::noKey);
    }
    checkStopCount(points.size(), kMaxPoints, QStringLiteral("GraphHopper takes at most 5 stops"));
    HttpGetOptions options;
    options.headers = {{"Accept", "application/json"}};
    options.timeout = timeout_;
    // Taken before the await, so the handler below needs no member of this object once the reply
    // is in.
    const QString key = key_.trimmed();
    const HttpResponse response = co_await askRoutingService(get_, requestUri(points, mode), std::move(options),
                                                             QStringLiteral("GraphHopper"), kGraphHopperBadReply);
    // Covers parse() only; exceptions from the request itself pass through unchanged.
    try {
        co_return parse(response.status, response.body);
    } catch (const RoutingException& e) {
        // The service's own message is quoted; it must not carry the key on to the screens.
        const QString prefix = QStringLiteral("GraphHopper: ");
        // Only the part after the prefix is searched, so a key that happens to occur in
        // "GraphHopper: " doesn't garble it. Other messages are rethrown as they are.
        if (key.isEmpty() || !e.message().startsWith(prefix) || !e.message().mid(prefix.size()).contains(key)) throw;
        // With the key "abc", "GraphHopper: bad key abc" becomes "GraphHopper: bad key …". The
        // failure kind is carried over, so callers react as before.
        throw RoutingException(prefix + e.message().mid(prefix.size()).replace(key, QStringLiteral("…")), e.failure());
    }
}

RoutingResult GraphHopperRouting::parse(int status, const QString& body) {
    // Parsed before the status is looked at, because error replies can carry a JSON message too.
    const auto json = parseJsonOrNothing(body);
    if (status == 200) {
        const auto paths = json.is_object() ? json.find("paths") : json.end();
        // Only the first path is used. An empty list counts as an unreadable reply, not as a
        // missing road.
        if (!json.is_object() || paths == json.end() || !paths->is_array() || paths->empty() ||
            !(*paths)[0].is_object()) {
            throw RoutingException(kGraphHopperBadReply, RoutingFailure::badReply);
        }
        const auto& first = (*paths)[0];
        const auto distance = first.find("distance");
        const auto time = first.find("time");
        const auto line = first.find("points");
        if (distance == first.end() || !distance->is_number() || time == first.end() || !time->is_number() ||
            line == first.end() || !line->is_object() || !line->contains("coordinates") ||
            !(*line)["coordinates"].is_array()) {
            throw RoutingException(kGraphHopperBadReply, RoutingFailure::badReply);
        }
        std::vector<GeoPoint> points = readLngLatCoordinates((*line)["coordinates"]);
        // readLngLatCoordinates() skips malformed entries, so a longer list can still end up with
        // too few points to draw a line.
        if (points.size() < 2) {
            throw RoutingException(QStringLiteral("GraphHopper found no road between them"), RoutingFailure::noRoad);
        }
        RoutingResult result;
        result.distanceMeters = distance->get<double>();
        // The service gives milliseconds, so 90000 is a minute and a half without scaling.
        result.duration = std::chrono::milliseconds(roundHalfAway(time->get<double>()));
        result.points = std::move(points);
        return result;
    }

    QString serviceMessage;
    if (json.is_object()) {
        const auto m = json.find("message");
        if (m != json.end() && m->is_string()) serviceMessage = QString::fromStdString(m->get<std::string>());
    }
    QString message;
    // The fixed texts for 401 and 429 win over the service's own message. Only the third branch
    // quotes the service, and its prefix must match the one route() looks for.
    if (status == 401) {
        message = QStringLiteral("GraphHopper refused the key: check it in Settings › Routing");
    } else if (status == 429) {
        message = QStringLiteral("GraphHopper says the daily limit for this key is used up");
    } else if (!serviceMessage.isEmpty()) {
        message = QStringLiteral("GraphHopper: ") + serviceMessage;
    } else {
        message = QStringLiteral("GraphHopper answered ") + QString::number(status);
    }
    // Chosen by status alone, apart from the text: a 400 saying "Cannot find point 0" is shown
    // with those words but counts as noRoad, and a 500 stays other.
    RoutingFailure failure = RoutingFailure::other;
    if (status == 400) failure = RoutingFailure::noRoad;
    if (status == 401) failure = RoutingFailure::badKey;
    if (status == 429) failure = RoutingFailure::quota;
    throw RoutingException(message, failure);
}

}  // namespace route_core
