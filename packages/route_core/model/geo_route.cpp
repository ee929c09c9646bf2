/*
 * Derives a route's length, closedness and text from its current points and waypoints, keeping no
 * cached result.
 */
#include "route_core/model/geo_route.h"

#include "route_core/geo/geodesy.h"

#include <QStringList>

namespace route_core {

double GeoRoute::distanceMeters() const { return pathLength(points); }

// The size test comes first, since front() and back() may not be called on an empty vector.
bool GeoRoute::isClosed() const { return points.size() > 2 && distanceBetween(points.front(), points.back()) < 1.0; }

QString GeoRoute::toString() const {
    QStringList p, w;
    for (const auto& pt : points) p << pt.toString();
    for (const auto& wp : waypoints) w << wp.toString();
    return QStringLiteral("GeoRoute(name: %1, format: %2, points: [%3], waypoints: [%4])")
        .arg(name, routeFormatToString(format), p.join(QStringLiteral(", ")), w.join(QStringLiteral(", ")));
}

}  // namespace route_core
