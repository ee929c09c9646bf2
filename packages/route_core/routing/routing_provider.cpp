/*
 * Gives travel modes and routing failures their fixed text names, each spelled like its
 * enumerator.
 */
#include "route_core/routing/routing_provider.h"

namespace route_core {

// The switch has no default label, so a compiler can warn when a new mode lacks a name. The last
// return only serves values outside the enum.
QString travelModeName(TravelMode mode) {
    switch (mode) {
        case TravelMode::car: return QStringLiteral("car");
        case TravelMode::bike: return QStringLiteral("bike");
        case TravelMode::foot: return QStringLiteral("foot");
    }
    return QStringLiteral("car");
}

// Built like travelModeName: a new failure needs its own case here, otherwise it is named "other".
QString routingFailureName(RoutingFailure failure) {
    switch (failure) {
        case RoutingFailure::noKey: return QStringLiteral("noKey");
        case RoutingFailure::badKey: return QStringLiteral("badKey");
        case RoutingFailure::quota: return QStringLiteral("quota");
        case RoutingFailure::rateLimit: return QStringLiteral("rateLimit");
        case RoutingFailure::noRoad: return QStringLiteral("noRoad");
        case RoutingFailure::needStartAndDestination: return QStringLiteral("needStartAndDestination");
        case RoutingFailure::tooManyStops: return QStringLiteral("tooManyStops");
        case RoutingFailure::offline: return QStringLiteral("offline");
        case RoutingFailure::timeout: return QStringLiteral("timeout");
        case RoutingFailure::badReply: return QStringLiteral("badReply");
        case RoutingFailure::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

}  // namespace route_core
