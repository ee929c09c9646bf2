/*
 * Asks Neshan for a route and joins its legs and steps into one line with a total distance and
 * duration. route() starts with the traffic address; a 485 makes it set noTraffic_ and ask once
 * more without traffic, and later calls then begin there. parse() reads a 200 reply and hands
 * other statuses to refusal(), which picks the message and the RoutingFailure. noTraffic_ is the
 * only member these methods change, and none of them sets it back.
 */
#include "route_core/routing/neshan_routing.h"

#include "foundation/core/number_text.h"
#include "route_core/geo/polyline.h"
#include "route_core/routing/coordinates.h"
#include "route_core/routing/routing_request.h"

#include <cmath>

namespace route_core {
namespace {

using Json = nlohmann::ordered_json;

const QString kNeshanNoRoad = QStringLiteral("Neshan found no road between them. Neshan routes inside Iran only.");
const QString kNeshanBadReply = QStringLiteral("Neshan sent a reply the app can't read");

// Latitude first, the order used for origin, destination and waypoints alike.
QString latLng(const GeoPoint& p) { return numberText(p.lat) + QLatin1Char(',') + numberText(p.lng); }

// A text that is not a valid polyline gives no points.
std::vector<GeoPoint> decode(const std::string& text) {
    try {
        return decodePolyline(QString::fromStdString(text));
    } catch (const FormatException&) {
        // Only a format error is absorbed, so one unreadable step drops out of the line without
        // failing the route.
        return {};
    }
}

// Steps share their end and start points; keep one of each such pair.
void append(std::vector<GeoPoint>& list, const std::vector<GeoPoint>& points) {
    for (const GeoPoint& p : points) {
        if (!list.empty()) {
            const GeoPoint& last = list.back();
            // 1e-7 degrees is about a centimetre, enough to absorb rounding. Both coordinates must
            // match the last kept point: the steps A, B and B, C join to A, B, C.
            if (std::abs(p.lat - last.lat) < 1e-7 && std::abs(p.lng - last.lng) < 1e-7) continue;
        }
        list.push_back(p);
    }
}

// Reads the nested form in which Neshan gives amounts: {"distance": {"value": 1200}} with the key
// "distance" gives 1200. A missing or non-numeric value gives nothing, which differs from zero.
std::optional<double> numberValue(const Json& owner, const char* key) {
    const auto it = owner.find(key);
    if (it == owner.end() || !it->is_object()) return std::nullopt;
    const auto value = it->find("value");
    if (value == it->end() || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// A code may be text or a number: 470 becomes "470". Other types become their JSON text, so the
// search in refusal() works on them as well.
QString textForm(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

RoutingException refusal(int status, const Json& json) {
    QString code;
    if (json.is_object()) {
        const auto c = json.find("code");
        // The reply's "status" field is looked at only when "code" is missing or null.
        if (c != json.end() && !c->is_null()) {
            code = textForm(*c);
        } else {
            const auto s = json.find("status");
            if (s != json.end() && !s->is_null()) code = textForm(*s);
        }
    }
    // Tested before the HTTP status, so this code means no road even under a status such as 500.
    // It may also be part of a longer text.
    if (code.contains(QStringLiteral("NoRouteFound"))) return RoutingException(kNeshanNoRoad, RoutingFailure::noRoad);
    switch (status) {
        case 400:
        case 470: return RoutingException(kNeshanNoRoad, RoutingFailure::noRoad);
        case 480: return RoutingException(QStringLiteral("Neshan refused the app key"), RoutingFailure::badKey);
        case 481:
            return RoutingException(QStringLiteral("Neshan says the request quota is used up"), RoutingFailure::quota);
        // Kept apart from the quota case above: this limit passes shortly, so it has its own
        // failure kind.
        case 482:
            return RoutingException(QStringLiteral("Too many Neshan requests a minute, try again shortly"),
                                    RoutingFailure::rateLimit);
        case 483:
            return RoutingException(QStringLiteral("This Neshan key is not a Services key"), RoutingFailure::badKey);
        case 484:
            return RoutingException(QStringLiteral("This Neshan key is limited to other apps or addresses"),
                                    RoutingFailure::badKey);
        // Through route() this is reached only from the no-traffic address, since a 485 with
        // traffic leads to a second request first.
        case 485:
            return RoutingException(QStringLiteral("This Neshan key may not use Directions"), RoutingFailure::badKey);
        default:
            return RoutingException(QStringLiteral("Neshan answered ") + QString::number(status),
                                    RoutingFailure::other);
    }
}

}  // namespace

QUrl NeshanRouting::defaultEndpoint() { return QUrl(QStringLiteral("https://api.neshan.org/v4/direction")); }

NeshanRouting::NeshanRouting(QString key, HttpGetFunction get, QUrl endpoint, std::chrono::milliseconds timeout)
    : key_(std::move(key)), get_(std::move(get)), endpoint_(std::move(endpoint)), timeout_(timeout) {}

QUrl NeshanRouting::noTrafficEndpoint() const {
    QUrl url = endpoint_;
    // The path is read in encoded form and set in tolerant mode, so existing percent escapes
    // aren't encoded twice. "/v4/direction" becomes "/v4/direction/no-traffic".
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/no-traffic"), QUrl::TolerantMode);
    return url;
}

QUrl NeshanRouting::requestUri(const std::vector<GeoPoint>& points, TravelMode mode, bool traffic) const {
    const QUrl base = traffic ? endpoint_ : noTrafficEndpoint();
    QList<QPair<QString, QString>> items;
    // "motorcycle" is sent for bike on the traffic address only. Without traffic each mode is sent
    // as "car", so a bike route can change type after a 485.
    items.append({QStringLiteral("type"),
                  traffic && mode == TravelMode::bike ? QStringLiteral("motorcycle") : QStringLiteral("car")});
    // front() and back() need at least one point; an empty list leaves both items out.
    if (!points.empty()) {
        items.append({QStringLiteral("origin"), latLng(points.front())});
        items.append({QStringLiteral("destination"), latLng(points.back())});
    }
    if (points.size() > 2) {
        QStringList middle;
        // The ends are already origin and destination: of four points, those at index 1 and 2 go
        // here. Writing i + 1 < size() avoids an unsigned subtraction.
        for (size_t i = 1; i + 1 < points.size(); ++i) middle << latLng(points[i]);
        items.append({QStringLiteral("waypoints"), middle.join(QLatin1Char('|'))});
    }
    return withQuery(base, items);
}

QCoro::Task<RoutingResult> NeshanRouting::route(std::vector<GeoPoint> points, TravelMode mode) {
    const QByteArray key = key_.trimmed().toUtf8();
    // Checked before the stop count, so a missing key is reported first and nothing is sent.
    if (key.isEmpty()) {
        throw RoutingException(QStringLiteral("Add a Neshan key in Settings › Routing first"), RoutingFailure::noKey);
    }
    checkStopCount(points.size(), kMaxPoints, QStringLiteral("Neshan takes at most 10 stops here"));
    HttpGetOptions options;
    options.headers = {{"Api-Key", key}, {"Accept", "application/json"}};
    options.timeout = timeout_;
    const HttpGetFunction get = get_;
    const QString service = QStringLiteral("Neshan");
    // Remember what this request asked: an overlapping request may switch the flag meanwhile,
    // and a 485 from the traffic endpoint still deserves its one try without traffic.
    const bool traffic = !noTraffic_;
    // options is passed without a move because a second request may need it again.
    HttpResponse response =
        co_await askRoutingService(get, requestUri(points, mode, traffic), options, service, kNeshanBadReply);
    if (response.status == 485 && traffic) {
        // This follows a suspension and touches members, as does the requestUri() call below, so
        // the object must live until the task ends. The second reply goes to parse() whatever its
        // status is.
        noTraffic_ = true;
        response = co_await askRoutingService(get, requestUri(points, mode, false), options, service, kNeshanBadReply);
    }
    co_return parse(response.status, response.body);
}

RoutingResult NeshanRouting::parse(int status, const QString& body) {
    const Json json = parseJsonOrNothing(body);
    // Comes before any look at the layout, so an error whose body isn't JSON still gets the
    // message for its status.
    if (status != 200) throw refusal(status, json);

    const auto routes = json.is_object() ? json.find("routes") : json.end();
    if (json.is_object() && routes != json.end() && routes->is_array() && !routes->empty() &&
        (*routes)[0].is_object()) {
        const Json& route = (*routes)[0];
        std::vector<GeoPoint> points;
        double distance = 0;
        double duration = 0;
        const auto legs = route.find("legs");
        if (legs != route.end() && legs->is_array()) {
            for (const Json& leg : *legs) {
                if (!leg.is_object()) continue;
                const auto d = numberValue(leg, "distance");
                const auto t = numberValue(leg, "duration");
                // A leg counts only when it has both numbers, which keeps the two totals covering
                // the same legs. Its steps are added to the line either way.
                if (d && t) {
                    distance += *d;
                    duration += *t;
                }
                const auto steps = leg.find("steps");
                if (steps == leg.end() || !steps->is_array()) continue;
                for (const Json& step : *steps) {
                    if (!step.is_object()) continue;
                    const auto line = step.find("polyline");
                    if (line == step.end() || !line->is_string()) continue;
                    append(points, decode(line->get<std::string>()));
                }
            }
        }
        // The overview line is a fallback for when the steps give fewer than two points. It
        // replaces what they gave and isn't added to it.
        if (points.size() < 2) {
            const auto overview = route.find("overview_polyline");
            if (overview != route.end() && overview->is_object()) {
                const auto text = overview->find("points");
                if (text != overview->end() && text->is_string()) points = decode(text->get<std::string>());
            }
        }
        // If no leg had both numbers, the distance is still 0 and the reply counts as no road,
        // even when there is a line.
        if (points.size() < 2 || !(distance > 0)) throw RoutingException(kNeshanNoRoad, RoutingFailure::noRoad);
        RoutingResult result;
        result.distanceMeters = distance;
        // Neshan gives seconds: 90.5 becomes 90500 ms.
        result.duration = std::chrono::milliseconds(roundHalfAway(duration * 1000.0));
        result.points = std::move(points);
        return result;
    }
    // An empty list is a valid answer meaning no route. A missing list, or a first entry that
    // isn't an object, goes on to the bad-reply error below.
    if (json.is_object() && routes != json.end() && routes->is_array() && routes->empty()) {
        throw RoutingException(kNeshanNoRoad, RoutingFailure::noRoad);
    }
    throw RoutingException(kNeshanBadReply, RoutingFailure::badReply);
}

}  // namespace route_core
