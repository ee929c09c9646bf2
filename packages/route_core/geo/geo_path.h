#pragma once

#include "route_core/model/geo_point.h"

#include <utility>
#include <vector>

namespace route_core {

// A measured polyline: near-duplicate points dropped, cumulative distances computed once.
class GeoPath {
public:
    // Throws ArgumentError on "points" when fewer than two distinct points remain. Given
    // `segmentMetres`, fills it with each kept segment's distanceBetween.
    explicit GeoPath(const std::vector<GeoPoint>& points, std::vector<double>* segmentMetres = nullptr);

    const std::vector<GeoPoint>& points() const { return points_; }
    const std::vector<double>& cumulative() const { return cumulative_; }
    double length() const { return cumulative_.back(); }

    GeoPoint pointAt(double distance) const;
    double bearingAt(double distance) const;
    std::pair<std::vector<GeoPoint>, std::vector<GeoPoint>> splitAt(double distance) const;
    // Metres along the path of the closest position to `point`, at or after `from`.
    double project(const GeoPoint& point, double from = 0) const;

    // The segment that holds a distance (clamped), by bisection.
    size_t segmentAt(double distance) const;

private:
    std::vector<GeoPoint> points_;
    std::vector<double> cumulative_;
};

}  // namespace route_core
