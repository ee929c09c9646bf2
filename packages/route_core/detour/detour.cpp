/*
 * Splices a detour line into a route and converts detours to and from JSON. applyDetour does the
 * main work: it fixes the leaving and rejoining distances on the base route, joins the three
 * stretches of points, drops the waypoints that are bypassed and records the distances in a
 * DetouredRoute. skippedPoints and detourPoints later use those distances to cut the old and the
 * new stretch out again with slice. The Detour constructor insists on two points, so front() and
 * back() are used without a check.
 */
#include "route_core/detour/detour.h"

#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace route_core {
namespace {

// Points of the path from one distance to a later one, both ends cut at exact split points.
std::vector<GeoPoint> slice(const GeoPath& path, double from, double to) {
    const auto& points = path.points();
    std::vector<GeoPoint> out;
    auto add = [&out](const GeoPoint& p) {
        // A cut that falls on a neighbouring point would otherwise give the same position twice.
        // Only latitude and longitude are compared.
        if (!out.empty() && out.back().lat == p.lat && out.back().lng == p.lng) return;
        out.push_back(p);
    };
    add(path.pointAt(from));
    const size_t i = path.segmentAt(from);
    const size_t j = path.segmentAt(to);
    for (size_t k = i + 1; k <= j && k < points.size(); ++k) {
        // Strict on both sides, because the cut points are added separately. With vertices at 0,
        // 100, 200 and 300 m, a slice from 50 to 200 gives the points at 50, 100 and 200.
        if (path.cumulative()[k] > from && path.cumulative()[k] < to) add(points[k]);
    }
    add(path.pointAt(to));
    return out;
}

}  // namespace

Detour::Detour(QString name, std::vector<GeoPoint> points, std::optional<double> leaveAtMeters, bool rejoin)
    : name_(std::move(name)), points_(std::move(points)), leaveAtMeters_(leaveAtMeters), rejoin_(rejoin) {
    // Tests the member, since the parameter has already been moved from.
    if (points_.size() < 2) throw ArgumentError(QStringLiteral("path"), QStringLiteral("Needs two points"));
}

DetourPtr makeDetour(QString name, std::vector<GeoPoint> points, std::optional<double> leaveAtMeters, bool rejoin) {
    return std::make_shared<const Detour>(std::move(name), std::move(points), leaveAtMeters, rejoin);
}

// Builds a new object, so by identity the result is a different detour and this one keeps its own
// leaving distance.
DetourPtr Detour::leavingAt(double meters) const { return makeDetour(name_, points_, meters, rejoin_); }

Json Detour::toMap() const {
    Json points = Json::array();
    for (const GeoPoint& p : points_) points.push_back(Json::array({p.lat, p.lng}));
    Json map = Json::object();
    map["name"] = toStdString(name_);
    map["points"] = std::move(points);
    if (leaveAtMeters_) map["leaveAtMeters"] = *leaveAtMeters_;
    // Written only when it differs from the default, which fromMap assumes for a missing key.
    if (!rejoin_) map["rejoin"] = false;
    return map;
}

DetourPtr Detour::fromMap(const Json& map) {
    const QString needsPoints = QStringLiteral("A detour needs \"points\": [[lat, lng], ...]");
    if (!map.is_object()) throw FormatException(needsPoints);
    const auto list = map.find("points");
    // Checking the count here makes a short list a FormatException, before the constructor could
    // raise its ArgumentError.
    if (list == map.end() || !list->is_array() || list->size() < 2) throw FormatException(needsPoints);

    std::vector<GeoPoint> points;
    for (const Json& entry : *list) {
        // The order matters: the numbers are read only once the entry is known to be a pair of
        // numbers. The limits are inclusive, so [90, 180] passes and [91, 0] fails.
        const bool ok = entry.is_array() && entry.size() == 2 && entry[0].is_number() && entry[1].is_number() &&
                        std::abs(entry[0].get<double>()) <= 90 && std::abs(entry[1].get<double>()) <= 180;
        if (!ok) throw FormatException(QStringLiteral("Not a [lat, lng] point: ") + jsonTextForm(entry));
        GeoPoint p;
        p.lat = entry[0].get<double>();
        p.lng = entry[1].get<double>();
        points.push_back(p);
    }

    QString name = QStringLiteral("Detour");
    if (const auto n = map.find("name"); n != map.end() && !n->is_null()) name = jsonTextForm(*n);

    std::optional<double> leaveAt;
    if (const auto l = map.find("leaveAtMeters"); l != map.end() && !l->is_null()) {
        if (!l->is_number()) throw JsonFieldException(QStringLiteral("\"leaveAtMeters\" must be a number"));
        // The range is not checked here, because the route's length is unknown; applyDetour clamps
        // the value.
        leaveAt = l->get<double>();
    }
    const auto r = map.find("rejoin");
    // Only a literal false turns rejoining off; a missing key, null, 0 or the string "false"
    // leaves it on.
    const bool rejoin = !(r != map.end() && r->is_boolean() && !r->get<bool>());
    return makeDetour(name, std::move(points), leaveAt, rejoin);
}

std::vector<GeoPoint> DetouredRoute::skippedPoints() const {
    if (std::abs(rejoinBaseMeters - leaveAtMeters) < 0.5) return {};
    const GeoPath path(base.points);
    // slice needs its start before its end, whichever of the two distances is larger.
    return slice(path, std::min(leaveAtMeters, rejoinBaseMeters), std::max(leaveAtMeters, rejoinBaseMeters));
}

std::vector<GeoPoint> DetouredRoute::detourPoints() const {
    try {
        const GeoPath path(route.points);
        return slice(path, leaveAtMeters, std::max(leaveAtMeters, rejoinAtMeters));
    } catch (const ArgumentError&) {
        // A new route that collapses to one spot has no stretch to draw.
        return detour ? detour->points() : std::vector<GeoPoint>{};
    }
}

DetouredRoutePtr applyDetour(const GeoRoute& route, const DetourPtr& detour, double from) {
    const GeoPath path(route.points);
    const double length = path.length();
    // A distance set on the detour wins, and `from` then has no effect.
    double a = detour->leaveAtMeters() ? *detour->leaveAtMeters() : path.project(detour->points().front(), from);
    // Must come before the clamp, which lets NaN through because its comparisons are all false.
    if (std::isnan(a)) a = 0;
    a = std::clamp(a, 0.0, length);
    // The search starts at the leaving point, so an earlier pass of the route near the same spot
    // is not the target.
    const double b = detour->rejoin() ? path.project(detour->points().back(), a) : length;

    std::vector<GeoPoint> points = path.splitAt(a).first;
    points.insert(points.end(), detour->points().begin(), detour->points().end());
    double rejoinAt = 0;
    if (detour->rejoin()) {
        const std::vector<GeoPoint> after = path.splitAt(b).second;
        std::vector<GeoPoint> upToRejoin = points;
        // The link from the detour's last point back to the route counts too. Leaving at 200 m,
        // with 700 m of detour and links, and rejoining at 500 m of a 1000 m route gives rejoinAt
        // = 900 and b = 500.
        upToRejoin.push_back(after.front());
        rejoinAt = pathLength(upToRejoin);
        points.insert(points.end(), after.begin(), after.end());
    } else {
        rejoinAt = pathLength(points);
    }

    std::vector<Waypoint> waypoints;
    for (const Waypoint& w : route.waypoints) {
        const double at = path.project(w.point, 0);
        // The small tolerance keeps a waypoint that sits right at a cut despite rounding. With
        // cuts at 200 and 500 m, one at 350 m is dropped; without rejoining, everything beyond 200
        // m is.
        if (at <= a + 1e-6 || (detour->rejoin() && at >= b - 1e-6)) waypoints.push_back(w);
    }

    auto result = std::make_shared<DetouredRoute>();
    result->detour = detour;
    result->base = route;
    result->route = route.withPoints(std::move(points)).withWaypoints(std::move(waypoints));
    result->leaveAtMeters = a;
    result->rejoinAtMeters = rejoinAt;
    result->rejoinBaseMeters = b;
    return result;
}

DetouredRoutePtr detourLive(const GeoRoute& route, const DetourPtr& detour, DetourLeave leave, double done) {
    // Replaces any leaving distance stored in the detour. In the other mode a stored distance
    // still applies, and `done` is only where the search starts.
    if (leave == DetourLeave::now) return applyDetour(route, detour->leavingAt(done));
    return applyDetour(route, detour, done);
}

double metersToDetourStart(const GeoRoute& route, const DetourPtr& detour, double done) {
    const GeoPath path(route.points);
    // Measured to the detour's first point; a leaving distance set on the detour plays no part.
    return path.project(detour->points().front(), done) - done;
}

}  // namespace route_core
