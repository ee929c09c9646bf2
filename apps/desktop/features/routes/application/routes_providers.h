/*
 * Wires the route library together as providers, each pairing a name with the function that makes
 * its object. The repository feeds the route list, the list and the selected id feed the active
 * entry, and that entry and the repository feed the active route. Being inline, each provider is
 * one object shared by every source file that includes this header.
 */
#pragma once

#include "features/common/application/provider_container.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/selected_route.h"
#include "route_core/library/route_repository.h"

#include <memory>

namespace vepra {

std::unique_ptr<route_core::RouteRepository> makeRouteRepository(ProviderContainer& c);
std::unique_ptr<Routes> makeRoutes(ProviderContainer& c);
std::unique_ptr<ActiveSavedRoute> makeActiveSavedRoute(ProviderContainer& c);
std::unique_ptr<ActiveRoute> makeActiveRoute(ProviderContainer& c);

// The library in the folder "routes" of the application support folder.
inline const Provider<route_core::RouteRepository> routeRepositoryProvider{QStringLiteral("routeRepositoryProvider"),
                                                                           makeRouteRepository};
// Making the list also starts its first disk read, because the constructor launches it.
inline const Provider<Routes> routesProvider{QStringLiteral("routesProvider"), makeRoutes};
inline const Provider<SelectedRoute> selectedRouteProvider{
    QStringLiteral("selectedRouteProvider"), [](ProviderContainer&) { return std::make_unique<SelectedRoute>(); }};
inline const Provider<ActiveSavedRoute> activeSavedRouteProvider{QStringLiteral("activeSavedRouteProvider"),
                                                                 makeActiveSavedRoute};
// Reading this provider also brings up the list and the selection, since its maker reads the
// active entry, which is built from both.
inline const Provider<ActiveRoute> activeRouteProvider{QStringLiteral("activeRouteProvider"), makeActiveRoute};
// Whether the map views draw the base map.
inline const Provider<bool> showMapTilesProvider{QStringLiteral("showMapTilesProvider"),
                                                 [](ProviderContainer&) { return std::make_unique<bool>(true); }};

}  // namespace vepra
