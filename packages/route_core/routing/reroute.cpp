/*
 * Asks a routing provider for a road and shapes the answer into a detour from the current place or
 * into a complete route with waypoints. Both coroutines take their arguments by value, so these
 * live as long as the task; the shared pointer thereby keeps the provider alive until its answer
 * is in, as RoutingProvider::route demands.
 */
#include "route_core/routing/reroute.h"

#include "foundation/core/errors.h"
#include "route_core/geo/geo_path.h"

namespace route_core {

QString rerouteDetourName(RerouteKind kind) {
    return kind == RerouteKind::goTo ? QStringLiteral("Go here") : QStringLiteral("Go via here");
}

QCoro::Task<DetourPtr> planReroute(std::shared_ptr<RoutingProvider> provider, GeoPoint here, RerouteKind kind,
                                   TravelMode mode, GeoRoute route, GeoPoint target) {
    std::vector<GeoPoint> ask = {here, target};
    if (kind == RerouteKind::via) {
        // Going via the target needs a last point to go on to; an empty route fails here, before
        // the provider is asked.
        if (route.points.empty()) throw StateError(QStringLiteral("No element"));
        ask.push_back(route.points.back());
    }
    const RoutingResult road = co_await provider->route(std::move(ask), mode);
    co_return makeDetour(rerouteDetourName(kind), road.points, std::nullopt, kind == RerouteKind::via);
}

QCoro::Task<GeoRoute> routeBetween(std::shared_ptr<RoutingProvider> provider, NamedPoint start, NamedPoint destination,
                                   std::vector<RouteStop> stops, TravelMode mode, QString name) {
    std::vector<GeoPoint> ask = {start.point};
    for (const RouteStop& s : stops) ask.push_back(s.point);
    ask.push_back(destination.point);
    const RoutingResult road = co_await provider->route(std::move(ask), mode);
    // Every provider promises two points; a broken one must not reach an empty list below.
    if (road.points.size() < 2) throw ArgumentError(QStringLiteral("path"), QStringLiteral("Needs two points"));

    std::vector<Waypoint> waypoints;
    // The first and last waypoints sit on the ends of the returned road, not on the points asked
    // for, since a service may move those to the nearest road.
    waypoints.push_back(Waypoint{start.name, road.points.front(), Micros{0}});
    if (!stops.empty()) {
        const GeoPath path(road.points);
        double from = 0;
        // Searching on from the previous stop keeps stops in order where the road passes twice.
        for (const RouteStop& s : stops) {
            // The position found serves twice: it places this waypoint on the road and is where
            // the search for the next stop begins.
            from = path.project(s.point, from);
            waypoints.push_back(Waypoint{s.name, path.pointAt(from), s.pause});
        }
    }
    waypoints.push_back(Waypoint{destination.name, road.points.back(), Micros{0}});

    GeoRoute route;
    route.name = std::move(name);
    route.format = RouteFormat::gpx;
    route.points = road.points;
    route.waypoints = std::move(waypoints);
    co_return route;
}

}  // namespace route_core
