#pragma once

#include "foundation/core/date_time.h"
#include "route_core/detour/detour.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_route.h"
#include "route_core/routing/routing_provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace route_core {

// goTo: leave now and go by road to the target, where the run ends.
// via: leave now and go by road through the target to the route's last point.
enum class RerouteKind { goTo, via };

// The name of the detour the kind makes: "Go here", "Go via here".
QString rerouteDetourName(RerouteKind kind);

// Asks the provider for the road and turns it into a detour without a leave distance.
// Routing failures pass through unchanged.
QCoro::Task<DetourPtr> planReroute(std::shared_ptr<RoutingProvider> provider, GeoPoint here, RerouteKind kind,
                                   TravelMode mode, GeoRoute route, GeoPoint target);

struct NamedPoint {
    QString name;
    GeoPoint point;

    bool operator==(const NamedPoint&) const = default;
};

struct RouteStop {
    QString name;
    Micros pause{0};
    GeoPoint point;
};

// A GPX route by road from start through the stops to the destination, with a waypoint for each.
// Routing failures pass through unchanged.
QCoro::Task<GeoRoute> routeBetween(std::shared_ptr<RoutingProvider> provider, NamedPoint start, NamedPoint destination,
                                   std::vector<RouteStop> stops, TravelMode mode, QString name);

}  // namespace route_core
