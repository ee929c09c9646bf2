/*
 * Bundles what the routes page works with into one value, so `RoutesPage` takes a single argument
 * for it and keeps it as `uses_`. It has no behaviour of its own: classes are reached through
 * `Use` fields, and the parts for editing, detours, reroutes and directions bring their own
 * bundles, nested whole at the end of the struct.
 */
#pragma once

#include "features/common/application/use.h"
#include "features/detour/presentation/detour_uses.h"
#include "features/devices/application/active_device.h"
#include "features/directions/presentation/directions_uses.h"
#include "features/editing/presentation/editing_uses.h"
#include "features/reroute/presentation/reroute_uses.h"
#include "features/routes/application/active_saved_route.h"

namespace vepra {

// The names are enough to declare the `Use` fields below; code that calls into one of these
// classes needs its full definition.
class ActiveRoute;
class BackupService;
class DesktopPlannedDetour;
class DesktopPlayback;
class DesktopPlayerSettings;
class DetourDrawing;
class Devices;
class LiveReroute;
class OpenBytesDialog;
class RouteEditor;
class RouteExporter;
class Routes;
class SelectedDevice;
class SelectedRoute;

// What the routes page and its parts use, with what the parts it composes use.
// Built by the application's root.
struct RoutesUses {
    Use<ActiveDevice> activeDevice;
    Use<ActiveRoute> activeRoute;
    Use<ActiveSavedRoute> activeSavedRoute;
    Use<BackupService> backupService;
    Use<DesktopPlannedDetour> desktopPlannedDetour;
    Use<DesktopPlayback> desktopPlayback;
    Use<DesktopPlayerSettings> desktopPlayerSettings;
    Use<DetourDrawing> detourDrawing;
    Use<Devices> devices;
    Use<LiveReroute> liveReroute;
    Use<OpenBytesDialog> openBytesDialog;
    Use<RouteEditor> routeEditor;
    Use<RouteExporter> routeExporter;
    Use<Routes> routes;
    Use<SelectedDevice> selectedDevice;
    Use<SelectedRoute> selectedRoute;
    Use<bool> showMapTiles;
    EditingUses editing;
    DetourUses detour;
    RerouteUses reroute;
    DirectionsUses directions;
};

}  // namespace vepra
