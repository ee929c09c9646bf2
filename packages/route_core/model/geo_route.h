#pragma once

#include "route_core/model/geo_point.h"
#include "route_core/model/route_format.h"
#include "route_core/model/waypoint.h"

#include <QString>

#include <vector>

namespace route_core {

struct GeoRoute {
    QString name;
    RouteFormat format = RouteFormat::gpx;
    std::vector<GeoPoint> points;
    std::vector<Waypoint> waypoints;

    bool operator==(const GeoRoute&) const = default;

    // Length of the line in metres; recomputed on every call.
    double distanceMeters() const;
    // More than two points and the ends less than 1 m apart.
    bool isClosed() const;

    GeoRoute withName(QString n) const {
        GeoRoute r = *this;
        r.name = std::move(n);
        return r;
    }
    GeoRoute withFormat(RouteFormat f) const {
        GeoRoute r = *this;
        r.format = f;
        return r;
    }
    // Built beside this route's points, not over a copy of them: a long route's copy is costly.
    GeoRoute withPoints(std::vector<GeoPoint> p) const {
        GeoRoute r{name, format, {}, waypoints};
        r.points = std::move(p);
        return r;
    }
    GeoRoute withWaypoints(std::vector<Waypoint> w) const {
        GeoRoute r = *this;
        r.waypoints = std::move(w);
        return r;
    }

    QString toString() const;
};

}  // namespace route_core
