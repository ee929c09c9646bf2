/*
 * Turns a list of points into one GET to an OSRM server and reads the GeoJSON reply into a
 * RoutingResult. route checks the address and the number of stops first, so those refusals cost no
 * request, then sends what requestUri builds and hands status and body to parse. requestUri works
 * on the same typed text that serverUrl judged and relies on that check having passed. Refusals
 * and replies without a usable road leave as RoutingException, with a text for the user and a
 * failure kind.
 */
#include "route_core/routing/osrm_routing.h"

#include "foundation/core/number_text.h"
#include "route_core/routing/coordinates.h"
#include "route_core/routing/routing_request.h"

namespace route_core {
namespace {

const QString kNoServer = QStringLiteral("Add your OSRM server address in Settings › Routing first");
const QString kOsrmNoRoad = QStringLiteral("OSRM found no road between them");
const QString kOsrmBadReply = QStringLiteral("OSRM sent a reply the app can't read");

// The profile part of the request path. The return after the switch serves a value outside the
// enum, which then travels as a car.
QString profile(TravelMode mode) {
    switch (mode) {
        case TravelMode::car: return QStringLiteral("driving");
        case TravelMode::bike: return QStringLiteral("cycling");
        case TravelMode::foot: return QStringLiteral("foot");
    }
    return QStringLiteral("driving");
}

}  // namespace

OsrmRouting::OsrmRouting(QString serverAddress, HttpGetFunction get, std::chrono::milliseconds timeout)
    : serverAddress_(std::move(serverAddress)), get_(std::move(get)), timeout_(timeout) {}

// Decides whether the typed text can be asked at all; route refuses to start when this gives none.
// Text without a scheme, such as a bare host name, has an empty scheme and is refused too.
std::optional<QUrl> OsrmRouting::serverUrl(const QString& typed) {
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    // Only web addresses: a typed "file:" or "ftp:" address must not decide what gets fetched.
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

// Expects an address that serverUrl accepts; it does not check again.
QUrl OsrmRouting::requestUri(const std::vector<GeoPoint>& points, TravelMode mode) const {
    QString trimmed = serverAddress_.trimmed();
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    QUrl url(trimmed, QUrl::TolerantMode);
    QStringList coordinates;
    // OSRM wants longitude first: a point at latitude 35.5 and longitude 51.25 goes out as
    // "51.25,35.5".
    for (const GeoPoint& p : points) coordinates << numberText(p.lng) + QLatin1Char(',') + numberText(p.lat);
    // A typed query can hide a trailing "/" of the path from the trim above.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // The server's own path stays in front, so "/osrm" by car becomes
    // "/osrm/route/v1/driving/...". The path was read fully encoded and must go back in tolerant
    // mode: the default decoded mode would encode its percent signs a second time.
    url.setPath(
        path + QStringLiteral("/route/v1/") + profile(mode) + QLatin1Char('/') + coordinates.join(QLatin1Char(';')),
        QUrl::TolerantMode);
    // "full" asks for the unsimplified line, and "geojson" for the coordinate array that parse
    // reads instead of an encoded polyline.
    return withQuery(url, {{QStringLiteral("overview"), QStringLiteral("full")},
                           {QStringLiteral("geometries"), QStringLiteral("geojson")}});
}

QCoro::Task<RoutingResult> OsrmRouting::route(std::vector<GeoPoint> points, TravelMode mode) {
    // A missing or unusable address counts as noKey: for this service the address takes the place
    // of a key.
    if (!serverUrl(serverAddress_)) throw RoutingException(kNoServer, RoutingFailure::noKey);
    // The 25 in the text is written by hand and has to change together with kMaxPoints.
    checkStopCount(points.size(), kMaxPoints, QStringLiteral("OSRM takes at most 25 stops here"));
    HttpGetOptions options;
    options.headers = {{"Accept", "application/json"}};
    options.timeout = timeout_;
    // The request takes its own copy of get_: nothing of `this` is touched after it.
    const HttpResponse response = co_await askRoutingService(get_, requestUri(points, mode), std::move(options),
                                                             QStringLiteral("OSRM"), kOsrmBadReply);
    co_return parse(response.status, response.body);
}

// The reply's "code" is looked at before the status, because OSRM sends NoRoute and NoSegment with
// status 400, and those should read as "no road" rather than as a server error.
RoutingResult OsrmRouting::parse(int status, const QString& body) {
    const auto json = parseJsonOrNothing(body);
    std::optional<nlohmann::ordered_json> code;
    if (json.is_object() && json.contains("code")) code = json["code"];
    const bool codeIsText = code && code->is_string();
    const QString codeText = codeIsText ? QString::fromStdString(code->get<std::string>()) : QString();

    if (codeIsText && (codeText == QStringLiteral("NoRoute") || codeText == QStringLiteral("NoSegment"))) {
        throw RoutingException(kOsrmNoRoad, RoutingFailure::noRoad);
    }
    if (status == 200 && codeIsText && codeText == QStringLiteral("Ok")) {
        const auto routes = json.find("routes");
        // Each level is checked before it is read, so an odd reply ends as badReply and not as an
        // exception of the JSON library. Only the first route is used.
        if (routes == json.end() || !routes->is_array() || routes->empty() || !(*routes)[0].is_object()) {
            throw RoutingException(kOsrmBadReply, RoutingFailure::badReply);
        }
        const auto& first = (*routes)[0];
        const auto distance = first.find("distance");
        const auto duration = first.find("duration");
        const auto geometry = first.find("geometry");
        if (distance == first.end() || !distance->is_number() || duration == first.end() || !duration->is_number() ||
            geometry == first.end() || !geometry->is_object() || !geometry->contains("coordinates") ||
            !(*geometry)["coordinates"].is_array()) {
            throw RoutingException(kOsrmBadReply, RoutingFailure::badReply);
        }
        std::vector<GeoPoint> points = readLngLatCoordinates((*geometry)["coordinates"]);
        // RoutingResult promises at least two points, so a shorter line counts as no road.
        if (points.size() < 2) throw RoutingException(kOsrmNoRoad, RoutingFailure::noRoad);
        RoutingResult result;
        result.distanceMeters = distance->get<double>();
        // OSRM counts in seconds with fractions: 12.3456 becomes 12345.6 and is kept as 12346 ms.
        result.duration = std::chrono::milliseconds(roundHalfAway(duration->get<double>() * 1000.0));
        result.points = std::move(points);
        return result;
    }
    // Whatever is left ends here, including a 200 without a text code. Status 400 with code
    // "InvalidQuery" reads "OSRM answered 400 (InvalidQuery)"; 429 alone is marked as a rate
    // limit.
    QString message = QStringLiteral("OSRM answered ") + QString::number(status);
    if (codeIsText) message += QStringLiteral(" (") + codeText + QStringLiteral(")");
    throw RoutingException(message, status == 429 ? RoutingFailure::rateLimit : RoutingFailure::other);
}

}  // namespace route_core
