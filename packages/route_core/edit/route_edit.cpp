/*
 * Edits a route's points by changing a copy of the list and handing it to withPoints, so the route
 * passed in stays as it was. Indices are checked before the list is copied. insertOnLine finds the
 * segment and leaves the rest to insertPoint, and moveGroup is built from movePoint and
 * removePoints. The segment search and the time given to an inserted point share the same flat
 * projection, so both measure position along a segment alike.
 */
#include "route_core/edit/route_edit.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"
#include "route_core/geo/geodesy.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace route_core {

namespace {

constexpr double kMetersPerDegree = 111320.0;

struct Flat {
    double x;
    double y;
};

// `p` in metres relative to `origin`, longitude scaled at the origin's latitude.
Flat toFlat(const GeoPoint& origin, const GeoPoint& p) {
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees, 0.001 degrees
    // is about 55.7 m east but 111.3 m north.
    return {(p.lng - origin.lng) * kMetersPerDegree * std::cos(origin.lat * kPi / 180.0),
            (p.lat - origin.lat) * kMetersPerDegree};
}

double clampedT(Flat p, Flat d) {
    const double len2 = d.x * d.x + d.y * d.y;
    // Two equal points make a segment without length, and the division below would be 0 / 0.
    if (len2 == 0) return 0;
    // The projection of p on d as a share of d, held to the segment: d = (100, 0) and p = (30, 40)
    // give 0.3, p = (-20, 5) gives 0.
    return std::clamp((p.x * d.x + p.y * d.y) / len2, 0.0, 1.0);
}

double share(const GeoPoint& a, const GeoPoint& b, const GeoPoint& p) { return clampedT(toFlat(a, p), toFlat(a, b)); }

}  // namespace

int RouteEditing::nearestSegment(const GeoRoute& route, const GeoPoint& point) {
    const auto& pts = route.points;
    int best = 0;
    double bestDist = 0;
    // Adding to i rather than subtracting from the unsigned size keeps an empty list from wrapping
    // around.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const Flat p = toFlat(pts[i], point);
        const Flat d = toFlat(pts[i], pts[i + 1]);
        const double t = clampedT(p, d);
        const double dx = p.x - d.x * t;
        const double dy = p.y - d.y * t;
        // The squared distance orders the segments just as well and saves the root.
        const double dist = dx * dx + dy * dy;
        if (i == 0 || dist < bestDist) {
            best = static_cast<int>(i);
            bestDist = dist;
        }
    }
    return best;
}

GeoRoute RouteEditing::insertOnLine(const GeoRoute& route, const GeoPoint& point) {
    // For fewer than two points the search returns 0, which lies outside insertPoint's empty
    // interval.
    return insertPoint(route, nearestSegment(route, point), point);
}

GeoRoute RouteEditing::insertPoint(const GeoRoute& route, int index, const GeoPoint& point) {
    const auto count = static_cast<long long>(route.points.size());
    // The signed count lets count - 2 go below zero for a short route. The last valid index is
    // count - 2, since the point after it is needed too.
    RangeError::checkValueInInterval(index, 0, count - 2, QStringLiteral("index"));
    const GeoPoint& a = route.points[index];
    const GeoPoint& b = route.points[index + 1];
    GeoPoint inserted{point.lat, point.lng, std::nullopt, std::nullopt};
    if (a.time && b.time) {
        const double span = static_cast<double>(b.time->difference(*a.time).count());
        // With neighbours 40 s apart and a share of 0.25, the new point is stamped 10 s after the
        // first.
        inserted.time = a.time->add(Micros(roundHalfAway(span * share(a, b, point))));
    }
    std::vector<GeoPoint> points = route.points;
    points.insert(points.begin() + index + 1, inserted);
    return route.withPoints(std::move(points));
}

GeoRoute RouteEditing::movePoint(const GeoRoute& route, int index, const GeoPoint& point) {
    RangeError::checkValidIndex(index, static_cast<long long>(route.points.size()), QStringLiteral("index"));
    std::vector<GeoPoint> points = route.points;
    points[index] = GeoPoint{point.lat, point.lng, std::nullopt, route.points[index].time};
    return route.withPoints(std::move(points));
}

RouteEditing::MovedGroup RouteEditing::moveGroup(const GeoRoute& route, int index, const GeoPoint& point,
                                                 const std::vector<int>& group) {
    std::set<int> others(group.begin(), group.end());
    // The moved point survives even when the group lists it, and the set drops duplicates.
    others.erase(index);
    const std::vector<int> removed(others.begin(), others.end());
    GeoRoute result = movePoint(route, index, point);
    // Moving comes first, while `index` still counts in the old list. An empty group skips the
    // removal, whose two-point minimum would reject moving the point of a one-point route.
    if (!removed.empty()) result = removePoints(result, removed);
    const auto below = std::count_if(removed.begin(), removed.end(), [&](int i) { return i < index; });
    // Each removed point before the moved one shifts it down: index 5 with group {2, 5, 7} ends at
    // 4.
    return {std::move(result), index - static_cast<int>(below)};
}

GeoRoute RouteEditing::removePoints(const GeoRoute& route, const std::vector<int>& indices) {
    const auto count = static_cast<long long>(route.points.size());
    for (int i : indices) RangeError::checkValidIndex(i, count, QStringLiteral("index"));
    const std::set<int> drop(indices.begin(), indices.end());
    // Counts distinct indices, so {1, 1} takes one point from three and is allowed.
    if (count - static_cast<long long>(drop.size()) < 2)
        throw StateError(QStringLiteral("A route needs at least two points"));
    std::vector<GeoPoint> points;
    points.reserve(route.points.size() - drop.size());
    // The stretches between dropped points, each copied at once.
    std::size_t from = 0;
    for (int i : drop) {
        // Relies on the set's ascending order. Dropping 2 and 5 of eight points copies 0-1 and 3-4
        // here and 6-7 after the loop; neighbouring drops copy an empty stretch.
        points.insert(points.end(), route.points.begin() + static_cast<std::ptrdiff_t>(from), route.points.begin() + i);
        from = static_cast<std::size_t>(i) + 1;
    }
    points.insert(points.end(), route.points.begin() + static_cast<std::ptrdiff_t>(from), route.points.end());
    return route.withPoints(std::move(points));
}

}  // namespace route_core
