/*
 * Spherical geometry on points given in degrees: distances, bearings, destinations and points
 * between two others. Each formula converts to radians, works on the sphere of kEarthRadius and
 * converts back. GreatCircleEnd and GreatCircleSegment hold the parts of interpolate and
 * bearingBetween that stay the same along a segment, for callers that sample it many times. The
 * two forms must give equal results, so a change to a formula or its order of operations belongs
 * in both.
 */
#include "route_core/geo/geodesy.h"

#include <algorithm>
#include <cmath>

namespace route_core {

double flooredMod(double x, double m) {
    // fmod takes the sign of x, so -10 modulo 360 gives -10 here and 350 after the correction.
    double r = std::fmod(x, m);
    if (r != 0 && ((r < 0) != (m < 0))) r += m;
    // fmod of a tiny negative can round up to m itself.
    if (r == m) r = 0;
    return r;
}

double distanceBetween(const GeoPoint& a, const GeoPoint& b, double cosLatA, double cosLatB) {
    const double dp = (b.lat - a.lat) * kDegToRad;
    const double dl = (b.lng - a.lng) * kDegToRad;
    const double s1 = std::sin(dp / 2), s2 = std::sin(dl / 2);
    const double h = s1 * s1 + cosLatA * cosLatB * s2 * s2;
    // The factor is twice kEarthRadius. Near opposite points rounding can lift the root just above
    // 1, where asin would give NaN; the cap prevents that, while a NaN from the coordinates still
    // passes through.
    return 12742017.6 * std::asin(std::min(std::sqrt(h), 1.0));
}

double distanceBetween(const GeoPoint& a, const GeoPoint& b) {
    return distanceBetween(a, b, std::cos(a.lat * kDegToRad), std::cos(b.lat * kDegToRad));
}

double bearingBetween(const GeoPoint& from, const GeoPoint& to) {
    const double p1 = from.lat * kDegToRad, p2 = to.lat * kDegToRad;
    const double dl = (to.lng - from.lng) * kDegToRad;
    const double theta = std::atan2(std::sin(dl) * std::cos(p2),
                                    std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
    // atan2 gives -180 to 180 degrees, so due west comes out as -90 and becomes 270.
    return flooredMod(theta * kRadToDeg + 360.0, 360.0);
}

GeoPoint destination(const GeoPoint& p, double bearing, double distance) {
    const double delta = distance / kEarthRadius;
    const double theta = bearing * kDegToRad;
    const double p1 = p.lat * kDegToRad, l1 = p.lng * kDegToRad;
    const double p2 = std::asin(std::sin(p1) * std::cos(delta) + std::cos(p1) * std::sin(delta) * std::cos(theta));
    const double l2 = l1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(p1),
                                      std::cos(delta) - std::sin(p1) * std::sin(p2));
    GeoPoint out;
    out.lat = p2 * kRadToDeg;
    // Brings the longitude into -180 up to but not including 180: 190 + 540 is 730, which leaves
    // 10 and ends as -170.
    out.lng = flooredMod(l2 * kRadToDeg + 540.0, 360.0) - 180.0;
    out.altitude = p.altitude;
    return out;
}

// Keeps a pointer to p, not a copy, so the point must outlive this end and any segment built from
// it. Adding to or moving the vector that holds the point can break that.
GreatCircleEnd::GreatCircleEnd(const GeoPoint& p)
    : point(&p),
      sinLat(std::sin(p.lat * kDegToRad)),
      cosLat(std::cos(p.lat * kDegToRad)),
      sinLng(std::sin(p.lng * kDegToRad)),
      cosLng(std::cos(p.lng * kDegToRad)) {}

GreatCircleSegment::GreatCircleSegment(const GreatCircleEnd& a, const GreatCircleEnd& b)
    // distanceBetween's haversine, with the cosines the ends carry.
    : GreatCircleSegment(a, b, distanceBetween(*a.point, *b.point, a.cosLat, b.cosLat)) {}

// metres must be the distance between these same ends: `at` takes its angle from it, and another
// value would put the samples off the segment.
GreatCircleSegment::GreatCircleSegment(const GreatCircleEnd& a, const GreatCircleEnd& b, double metres)
    : a_(a), b_(b), delta_(metres / kEarthRadius), sinDelta_(std::sin(delta_)) {}

GeoPoint GreatCircleSegment::at(double f) const {
    const GeoPoint& a = *a_.point;
    const GeoPoint& b = *b_.point;
    GeoPoint out;
    if (a.altitude && b.altitude) {
        out.altitude = *a.altitude + (*b.altitude - *a.altitude) * f;
    } else {
        // With one altitude known it holds for the whole segment; with neither the result has
        // none.
        out.altitude = a.altitude ? a.altitude : b.altitude;
    }
    // Below about 6 micrometres the ends count as one point, which also avoids dividing by a sine
    // of zero.
    if (delta_ < 1e-12) {
        out.lat = a.lat;
        out.lng = a.lng;
        return out;
    }
    // Weights for the two ends as unit vectors: f = 0 gives 1 and 0, and f = 0.5 gives equal
    // weights. Their sum is a point on the great circle, so crossing the 180 degree meridian needs
    // no special case.
    const double A = std::sin((1 - f) * delta_) / sinDelta_;
    const double B = std::sin(f * delta_) / sinDelta_;
    const double x = A * a_.cosLat * a_.cosLng + B * b_.cosLat * b_.cosLng;
    const double y = A * a_.cosLat * a_.sinLng + B * b_.cosLat * b_.sinLng;
    const double z = A * a_.sinLat + B * b_.sinLat;
    out.lat = std::atan2(z, std::sqrt(x * x + y * y)) * kRadToDeg;
    out.lng = std::atan2(y, x) * kRadToDeg;
    return out;
}

double GreatCircleSegment::bearing() const {
    const double dl = (b_.point->lng - a_.point->lng) * kDegToRad;
    const double theta =
        std::atan2(std::sin(dl) * b_.cosLat, a_.cosLat * b_.sinLat - a_.sinLat * b_.cosLat * std::cos(dl));
    // flooredMod(x, 360) without the division: x lies in [180, 540], where x - 360 is exact
    // (Sterbenz), so both give the same bits; a NaN stays one.
    const double x = theta * kRadToDeg + 360.0;
    // Written as a negation so that NaN returns here too. A theta just below zero can round to
    // exactly 360 in the sum and then gives 0.
    if (!(x >= 360.0)) return x;
    const double r = x - 360.0;
    return r == 360.0 ? 0.0 : r;
}

GeoPoint interpolate(const GeoPoint& a, const GeoPoint& b, double f) {
    GeoPoint out;
    if (a.altitude && b.altitude) {
        out.altitude = *a.altitude + (*b.altitude - *a.altitude) * f;
    } else {
        out.altitude = a.altitude ? a.altitude : b.altitude;
    }
    const double delta = distanceBetween(a, b) / kEarthRadius;
    if (delta < 1e-12) {
        out.lat = a.lat;
        out.lng = a.lng;
        return out;
    }
    const double p1 = a.lat * kDegToRad, l1 = a.lng * kDegToRad;
    const double p2 = b.lat * kDegToRad, l2 = b.lng * kDegToRad;
    const double A = std::sin((1 - f) * delta) / std::sin(delta);
    const double B = std::sin(f * delta) / std::sin(delta);
    const double x = A * std::cos(p1) * std::cos(l1) + B * std::cos(p2) * std::cos(l2);
    const double y = A * std::cos(p1) * std::sin(l1) + B * std::cos(p2) * std::sin(l2);
    const double z = A * std::sin(p1) + B * std::sin(p2);
    out.lat = std::atan2(z, std::sqrt(x * x + y * y)) * kRadToDeg;
    out.lng = std::atan2(y, x) * kRadToDeg;
    return out;
}

// Unlike GeoPath this drops no near-duplicates and accepts any count: an empty list or a single
// point gives 0.
double pathLength(const std::vector<GeoPoint>& points) {
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i) total += distanceBetween(points[i - 1], points[i]);
    return total;
}

}  // namespace route_core
