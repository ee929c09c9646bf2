/*
 * Builds the route library's objects from what the container hands out. The repository gets its
 * folder and clock, the route list gets the repository and both settings holders, and the active
 * entry is computed from the list and the selected id. The active route then builds on that entry
 * and the repository.
 */
#include "features/routes/application/routes_providers.h"

#include "features/common/application/common_providers.h"
#include "features/routes/application/desktop_player_settings.h"
#include "foundation/storage/support_folder.h"

namespace vepra {

std::unique_ptr<route_core::RouteRepository> makeRouteRepository(ProviderContainer& c) {
    return std::make_unique<route_core::RouteRepository>(route_core::routeRepositoryIn(
        foundation::under(c.read(supportFolderProvider), QStringLiteral("routes")), c.read(clockProvider)));
}

std::unique_ptr<Routes> makeRoutes(ProviderContainer& c) {
    auto& repository = c.read(routeRepositoryProvider);
    auto& memory = c.read(desktopSettingsMemoryProvider);
    auto& store = c.read(desktopSettingsStoreProvider);
    return std::make_unique<Routes>(repository, memory, store);
}

std::unique_ptr<ActiveSavedRoute> makeActiveSavedRoute(ProviderContainer& c) {
    auto& routes = c.read(routesProvider);
    auto& selected = c.read(selectedRouteProvider);
    // The lambda keeps references to both notifiers, so they have to outlive the object made here.
    return std::make_unique<ActiveSavedRoute>(
        std::initializer_list<Notifier*>{&routes, &selected},
        [&routes, &selected] { return activeSavedRouteOf(routes.state(), selected.state()); });
}

std::unique_ptr<ActiveRoute> makeActiveRoute(ProviderContainer& c) {
    auto& active = c.read(activeSavedRouteProvider);
    auto& repository = c.read(routeRepositoryProvider);
    return std::make_unique<ActiveRoute>(active, repository);
}

}  // namespace vepra
