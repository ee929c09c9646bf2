#pragma once

#include "foundation/core/json.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"
#include "route_core/model/geo_route.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace route_core {

// A line the played position follows instead of a stretch of the route. Compared by identity:
// hold it as DetourPtr.
class Detour {
public:
    // Throws ArgumentError ("path": "Needs two points") for fewer than two points.
    Detour(QString name, std::vector<GeoPoint> points, std::optional<double> leaveAtMeters = std::nullopt,
           bool rejoin = true);

    const QString& name() const { return name_; }
    const std::vector<GeoPoint>& points() const { return points_; }
    // Metres from the route's start where the position leaves it; none: where the first point projects.
    const std::optional<double>& leaveAtMeters() const { return leaveAtMeters_; }
    // False: the played route ends with the detour's last point.
    bool rejoin() const { return rejoin_; }

    std::shared_ptr<const Detour> leavingAt(double meters) const;

    // {"name", "points": [[lat, lng], ...], "leaveAtMeters" (when set), "rejoin": false (when not)}.
    Json toMap() const;
    // Throws FormatException for a map that does not describe a detour.
    static std::shared_ptr<const Detour> fromMap(const Json& map);

private:
    QString name_;
    std::vector<GeoPoint> points_;
    std::optional<double> leaveAtMeters_;
    bool rejoin_ = true;
};

using DetourPtr = std::shared_ptr<const Detour>;

DetourPtr makeDetour(QString name, std::vector<GeoPoint> points, std::optional<double> leaveAtMeters = std::nullopt,
                     bool rejoin = true);

// Whether a live detour leaves the route at the current position or where the detour starts.
enum class DetourLeave { now, atStart };

// A route with a detour spliced in. Compared by identity: hold it as DetouredRoutePtr.
struct DetouredRoute {
    DetourPtr detour;
    GeoRoute base;
    GeoRoute route;
    // Along the base route, where the position leaves it.
    double leaveAtMeters = 0;
    // Along the new route, where the detour ends (without rejoining: the new route's length).
    double rejoinAtMeters = 0;
    // The same point along the base route (without rejoining: the base route's length).
    double rejoinBaseMeters = 0;

    // The base route's stretch the detour replaces; empty when it leaves and rejoins < 0.5 m apart.
    std::vector<GeoPoint> skippedPoints() const;
    // The new route's stretch from leaving to rejoining.
    std::vector<GeoPoint> detourPoints() const;
};

using DetouredRoutePtr = std::shared_ptr<const DetouredRoute>;

// Splices the detour into the route, searching for where it leaves from `from` metres on.
// The route needs two distinct points.
DetouredRoutePtr applyDetour(const GeoRoute& route, const DetourPtr& detour, double from = 0);

// The detour while the route plays, `done` metres along it.
DetouredRoutePtr detourLive(const GeoRoute& route, const DetourPtr& detour, DetourLeave leave, double done);

// Metres from the current position to where the detour's first point projects ahead on the route.
double metersToDetourStart(const GeoRoute& route, const DetourPtr& detour, double done);

}  // namespace route_core
