#pragma once

#include "route_core/geo/geo_path.h"
#include "route_core/parse/route_parser.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vepra_fuzz {

// Every failure of a reader is a RouteParseException; anything else escapes and is a finding. A
// route that reads must hold what the readers promise.
inline int readRouteFile(const std::uint8_t* data, std::size_t size, const char* fileName) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const route_core::GeoRoute route = route_core::parseUsableRouteFile(bytes, QString::fromLatin1(fileName));
        for (const route_core::GeoPoint& p : route.points) {
            if (!std::isfinite(p.lat) || !std::isfinite(p.lng) || std::fabs(p.lat) > 90 || std::fabs(p.lng) > 180) std::abort();
            if (p.altitude && !std::isfinite(*p.altitude)) std::abort();
        }
        for (const route_core::Waypoint& w : route.waypoints) {
            if (w.name.isEmpty() || w.pause.count() < 0) std::abort();
        }
        if (route.points.size() < 2 || route.name.isEmpty()) std::abort();
        (void)route.distanceMeters();
    } catch (const route_core::RouteParseException&) {
    }
    return 0;
}

}  // namespace vepra_fuzz
