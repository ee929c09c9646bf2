#pragma once

#include "route_core/model/geo_point.h"

#include <vector>

namespace route_core {

// Every measure is on one sphere of this radius, in metres.
inline constexpr double kEarthRadius = 6371008.8;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;

// Great-circle distance in metres (haversine).
double distanceBetween(const GeoPoint& a, const GeoPoint& b);
// The same, with the cosines of the two latitudes given: a walk over points works each out once.
double distanceBetween(const GeoPoint& a, const GeoPoint& b, double cosLatA, double cosLatB);
// Initial bearing in degrees, in [0, 360), clockwise from north.
double bearingBetween(const GeoPoint& from, const GeoPoint& to);
// The point reached from `p` along `bearing` after `distance` metres; keeps p's altitude, no time.
GeoPoint destination(const GeoPoint& p, double bearing, double distance);
// The point at fraction f of the great circle from a to b; no time.
GeoPoint interpolate(const GeoPoint& a, const GeoPoint& b, double f);

// One end of a great-circle segment with the sines and cosines its formulas use, so that a walk
// over a path works them out once per point, not once per sample.
struct GreatCircleEnd {
    explicit GreatCircleEnd(const GeoPoint& p);
    const GeoPoint* point;
    double sinLat, cosLat, sinLng, cosLng;
};

// The great circle from a to b: `at` and `bearing` give exactly what interpolate(a, b, f) and
// bearingBetween(a, b) give, with the work that does not depend on f done once.
class GreatCircleSegment {
public:
    GreatCircleSegment(const GreatCircleEnd& a, const GreatCircleEnd& b);
    // With distanceBetween(a, b) already known.
    GreatCircleSegment(const GreatCircleEnd& a, const GreatCircleEnd& b, double metres);
    GeoPoint at(double f) const;
    double bearing() const;

private:
    GreatCircleEnd a_, b_;
    double delta_, sinDelta_;
};

// Sum of distances over consecutive pairs.
double pathLength(const std::vector<GeoPoint>& points);

// x modulo m with the sign of m.
double flooredMod(double x, double m);

}  // namespace route_core
