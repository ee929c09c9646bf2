#pragma once

#include "features/common/application/use.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routing/presentation/routing_uses.h"

#include <functional>

namespace route_core {
class PlaceSuggester;
}  // namespace route_core

class QObject;

namespace vepra {

class AppRouter;
class DirectionsController;
class GeoApi;
class RealLocation;
class RoadRouting;
class RoutingKey;

// What the directions dialog uses. Built by the application's root.
struct DirectionsUses {
    Use<ActiveSavedRoute> activeSavedRoute;
    Use<AppRouter> appRouter;
    Use<GeoApi> geoApi;
    Use<route_core::PlaceSuggester> placeSuggest;
    Use<RealLocation> realLocation;
    Use<RoadRouting> roadRouting;
    Use<RoutingKey> routingKey;
    Use<bool> showMapTiles;
    RoutingUses routing;
    // The dialog's controller, owned by `parent`.
    std::function<DirectionsController*(QObject* parent)> makeController;
};

}  // namespace vepra
