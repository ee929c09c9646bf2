#pragma once

#include "features/common/application/use.h"
#include "features/routes/application/active_saved_route.h"

namespace vepra {

class DesktopPlayback;
class RouteEditor;
class Routes;
class SelectedRoute;

// What the editing screens use: the editor and the routes it edits.
// Built by the application's root.
struct EditingUses {
    Use<ActiveSavedRoute> activeSavedRoute;
    Use<DesktopPlayback> desktopPlayback;
    Use<RouteEditor> routeEditor;
    Use<Routes> routes;
    Use<SelectedRoute> selectedRoute;
    Use<bool> showMapTiles;
};

}  // namespace vepra
