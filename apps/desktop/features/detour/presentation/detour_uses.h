/*
 * Bundles accessors for the services the detour screens need, so a widget can take one copyable
 * value. Calling a member, as in uses.detourDrawing(), gives a reference to the service.
 */
#pragma once

#include "features/common/application/use.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routing/presentation/routing_uses.h"

namespace route_core {
class RouteRepository;
}  // namespace route_core

namespace vepra {

// Declared only by name; a source file that calls into one of these includes its header itself.
class DesktopPlayback;
class DesktopPlayerSettings;
class DetourDrawing;
class RouteEditor;
class Routes;
class SelectedRoute;

// What the detour screens use. Built by the application's root.
struct DetourUses {
    Use<ActiveSavedRoute> activeSavedRoute;
    Use<DesktopPlayback> desktopPlayback;
    Use<DesktopPlayerSettings> desktopPlayerSettings;
    Use<DetourDrawing> detourDrawing;
    Use<RouteEditor> routeEditor;
    Use<route_core::RouteRepository> routeRepository;
    Use<Routes> routes;
    Use<SelectedRoute> selectedRoute;
    RoutingUses routing;
};

}  // namespace vepra
