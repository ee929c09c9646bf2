/*
 * Measures a polyline once and then answers questions by distance along it. The constructor fills
 * two parallel vectors, where cumulative_[i] is the metres from the start to points_[i]; neither
 * changes afterwards. segmentAt turns a distance into a segment index, and pointAt, bearingAt and
 * splitAt build on it. project goes the other way, from a point near the path to a distance.
 */
#include "route_core/geo/geo_path.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"
#include "route_core/geo/geodesy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace route_core {
namespace {

// The arc of one degree on the sphere of kEarthRadius: 6371008.8 * pi / 180.
constexpr double kMetresPerDegree = 111195.08023353292;

struct SegmentProjection {
    double t;
    double distance;
};

// Treats the segment as flat, in degrees, with longitudes shrunk by the cosine of a's latitude: at
// 60 degrees north, 2 degrees of longitude count as 1. t is the fraction from a to b, held to the
// segment's ends.
SegmentProjection projectOnSegment(const GeoPoint& a, const GeoPoint& b, const GeoPoint& p) {
    const double k = std::cos(a.lat * kDegToRad);
    const double dx = (b.lng - a.lng) * k, dy = b.lat - a.lat;
    const double px = (p.lng - a.lng) * k, py = p.lat - a.lat;
    const double len = dx * dx + dy * dy;
    double t = 0;
    if (len != 0) t = std::clamp((px * dx + py * dy) / len, 0.0, 1.0);
    const double ex = px - dx * t, ey = py - dy * t;
    return {t, std::sqrt(ex * ex + ey * ey) * kMetresPerDegree};
}

}  // namespace

GeoPath::GeoPath(const std::vector<GeoPoint>& points, std::vector<double>* segmentMetres) {
    points_.reserve(points.size());
    cumulative_.reserve(points.size());
    if (segmentMetres) {
        segmentMetres->clear();
        segmentMetres->reserve(points.size());
    }
    // The last kept point's latitude cosine, worked out once for both its segments.
    double lastCos = 0;
    for (const GeoPoint& p : points) {
        const double cosLat = std::cos(p.lat * kDegToRad);
        if (points_.empty()) {
            points_.push_back(p);
            cumulative_.push_back(0);
            lastCos = cosLat;
            continue;
        }
        // Measured from the last kept point, not the last one read, so small steps add up: of
        // three points 0.6 mm apart in a line the second is dropped and the third, 1.2 mm away, is
        // kept.
        const double d = distanceBetween(points_.back(), p, lastCos, cosLat);
        // NaN fails the comparison and is dropped too.
        if (d > 0.001) {
            cumulative_.push_back(cumulative_.back() + d);
            points_.push_back(p);
            lastCos = cosLat;
            if (segmentMetres) segmentMetres->push_back(d);
        }
    }
    if (points_.size() < 2) {
        throw ArgumentError::withInt(QStringLiteral("points"),
                                     QStringLiteral("A path needs at least two distinct points"),
                                     static_cast<long long>(points.size()));
    }
}

size_t GeoPath::segmentAt(double distance) const {
    // A distance that is not a number reads as the start, as in pointAt, so that a split's
    // segment and its split point agree.
    const double d = std::isnan(distance) ? 0.0 : std::clamp(distance, 0.0, length());
    // Finds the first segment whose end is not before d. With cumulative distances 0, 100 and 250,
    // 100 gives segment 0 and 101 gives segment 1, so a vertex belongs to the segment that arrives
    // there. The constructor's two-point minimum keeps size() - 2 from wrapping.
    size_t lo = 0, hi = points_.size() - 2;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (d <= cumulative_[mid + 1]) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

GeoPoint GeoPath::pointAt(double distance) const {
    const double d = std::isnan(distance) ? 0.0 : std::clamp(distance, 0.0, length());
    const size_t i = segmentAt(d);
    // The constructor keeps segments longer than a millimetre, so the divisor is not zero; 175 in
    // a segment from 100 to 250 gives 0.5.
    const double f = (d - cumulative_[i]) / (cumulative_[i + 1] - cumulative_[i]);
    return interpolate(points_[i], points_[i + 1], f);
}

double GeoPath::bearingAt(double distance) const {
    const size_t i = segmentAt(distance);
    return bearingBetween(points_[i], points_[i + 1]);
}

std::pair<std::vector<GeoPoint>, std::vector<GeoPoint>> GeoPath::splitAt(double distance) const {
    const size_t i = segmentAt(distance);
    const GeoPoint s = pointAt(distance);
    // Both halves hold the split point and at least one original point. A split at a vertex
    // therefore repeats that vertex within a half.
    std::vector<GeoPoint> before(points_.begin(), points_.begin() + static_cast<long>(i) + 1);
    before.push_back(s);
    std::vector<GeoPoint> after;
    after.reserve(points_.size() - i);
    after.push_back(s);
    after.insert(after.end(), points_.begin() + static_cast<long>(i) + 1, points_.end());
    return {std::move(before), std::move(after)};
}

double GeoPath::project(const GeoPoint& point, double from) const {
    double result = std::clamp(from, 0.0, length());
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < points_.size(); ++i) {
        if (cumulative_[i + 1] < from) continue;
        const SegmentProjection sp = projectOnSegment(points_[i], points_[i + 1], point);
        double position = cumulative_[i] + sp.t * (cumulative_[i + 1] - cumulative_[i]);
        double distance = sp.distance;
        // The closest place on this segment lies behind the allowed start, so the start itself
        // competes, with its own distance to the point.
        if (position < from) {
            position = from;
            distance = distanceBetween(pointAt(from), point);
        }
        // The strict comparison keeps the earliest position on a tie, as where a path returns over
        // itself. With `from` past the end no segment is tried and the clamped start, the path's
        // length, is returned.
        if (distance < best) {
            best = distance;
            result = position;
        }
    }
    return result;
}

}  // namespace route_core
