#pragma once

#include "route_core/model/geo_point.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

// Web Mercator (EPSG:3857) in world units: the whole world is the square 0..1, y growing south.
namespace mercator {

inline constexpr double maxLatitude = 85.05112877980659;
inline constexpr double tileSize = 256.0;  // logical pixels of one tile

inline QPointF project(double lat, double lng) {
    const double clamped = std::clamp(lat, -maxLatitude, maxLatitude);
    const double s = std::sin(clamped * std::numbers::pi / 180.0);
    const double x = lng / 360.0 + 0.5;
    const double y = 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi);
    return {x, y};
}

inline QPointF project(const route_core::GeoPoint& p) { return project(p.lat, p.lng); }

inline route_core::GeoPoint unproject(QPointF world) {
    const double lng = (world.x() - 0.5) * 360.0;
    const double n = std::numbers::pi * (1 - 2 * world.y());
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    route_core::GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// Logical pixels across the whole world at a zoom.
inline double worldSize(double zoom) { return tileSize * std::exp2(zoom); }

}  // namespace mercator
}  // namespace ui
