#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/derived_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/geo_point.h"
#include "route_core/model/geo_route.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace vepra {

class DesktopSettingsMemory;
class DesktopSettingsStore;

using SavedRouteList = std::vector<route_core::SavedRoute>;

// The saved routes, newest import first. The disk is read when the holder is made and again
// only on `invalidate`; afterwards the list changes only through the operations below, each of
// which changes the disk first and the list after the disk work succeeded. A failed operation
// leaves the list as it was and passes its failure on.
class Routes : public StateNotifier<AsyncValue<SavedRouteList>> {
public:
    Routes(route_core::RouteRepository& repository, DesktopSettingsMemory& settingsMemory,
           DesktopSettingsStore& settingsStore, QObject* parent = nullptr);

    // Reads the list from disk again (after a backup restore).
    void invalidate();
    // The list once it is read; rethrows the failure of the read.
    QCoro::Task<SavedRouteList> future();

    // Parses the file on a background worker and stores it. Throws RouteParseException for a
    // file that holds no usable route.
    QCoro::Task<route_core::SavedRoute> importBytes(QString fileName, QByteArray bytes);
    // Stores a drawn line as a GPX track, named "Route" when the name is blank.
    QCoro::Task<route_core::SavedRoute> addDrawn(QString name, std::vector<route_core::GeoPoint> points);
    // Stores a route from a routing service as GPX, with its stops.
    QCoro::Task<route_core::SavedRoute> addRouted(route_core::GeoRoute route);
    // The copy, appended at the end; none when no listed entry has the id.
    QCoro::Task<std::optional<route_core::SavedRoute>> duplicate(QString id);
    // Deletes the route and its player settings.
    QCoro::Task<void> remove(QString id);
    // Stores an edited line in place of the entry's source; StateError when no entry has the id.
    QCoro::Task<route_core::SavedRoute> replaceLine(QString id, route_core::GeoRoute route);

private:
    QCoro::Task<void> read(int generation);
    // The list to build a change on: waits for a read in progress, and gives an empty list when
    // there is no list (the read failed).
    QCoro::Task<SavedRouteList> currentForChange();
    QCoro::Task<route_core::SavedRoute> saveGpx(QString name, QByteArray gpx);
    void putFirst(const route_core::SavedRoute& entry, SavedRouteList list);

    route_core::RouteRepository& repository_;
    DesktopSettingsMemory& settingsMemory_;
    DesktopSettingsStore& settingsStore_;
    int generation_ = 0;
};

// The selected saved route's id; the screens, the player and the command table set it.
class SelectedRoute : public StateNotifier<std::optional<QString>> {
public:
    using StateNotifier::StateNotifier;
    // Announces only a real change.
    void setState(std::optional<QString> id);
};

using ActiveSavedRoute = DerivedValue<std::optional<route_core::SavedRoute>>;

// The active saved route's line, loaded again whenever the active entry changes. A load that
// finishes after a newer one started is dropped.
class ActiveRoute : public StateNotifier<AsyncValue<std::optional<route_core::GeoRoute>>> {
public:
    ActiveRoute(ActiveSavedRoute& active, route_core::RouteRepository& repository, QObject* parent = nullptr);

    // Loads the active route again.
    void invalidate();
    // The route once the newest load finished; rethrows its failure.
    QCoro::Task<std::optional<route_core::GeoRoute>> future();

private:
    void reload();
    QCoro::Task<void> load(int request, route_core::SavedRoute saved);

    ActiveSavedRoute& active_;
    route_core::RouteRepository& repository_;
    int request_ = 0;
};

// The entry whose id is selected; else the first listed; none for an empty, unread or failed list.
std::optional<route_core::SavedRoute> activeSavedRouteOf(const AsyncValue<SavedRouteList>& routes,
                                                         const std::optional<QString>& selected);

std::unique_ptr<route_core::RouteRepository> makeRouteRepository(ProviderContainer& c);
std::unique_ptr<Routes> makeRoutes(ProviderContainer& c);
std::unique_ptr<ActiveSavedRoute> makeActiveSavedRoute(ProviderContainer& c);
std::unique_ptr<ActiveRoute> makeActiveRoute(ProviderContainer& c);

// The library in the folder "routes" of the application support folder.
inline const Provider<route_core::RouteRepository> routeRepositoryProvider{QStringLiteral("routeRepositoryProvider"),
                                                                           makeRouteRepository};
inline const Provider<Routes> routesProvider{QStringLiteral("routesProvider"), makeRoutes};
inline const Provider<SelectedRoute> selectedRouteProvider{
    QStringLiteral("selectedRouteProvider"), [](ProviderContainer&) { return std::make_unique<SelectedRoute>(); }};
inline const Provider<ActiveSavedRoute> activeSavedRouteProvider{QStringLiteral("activeSavedRouteProvider"),
                                                                 makeActiveSavedRoute};
inline const Provider<ActiveRoute> activeRouteProvider{QStringLiteral("activeRouteProvider"), makeActiveRoute};
// Whether the map views draw the base map.
inline const Provider<bool> showMapTilesProvider{QStringLiteral("showMapTilesProvider"),
                                                 [](ProviderContainer&) { return std::make_unique<bool>(true); }};

}  // namespace vepra
