#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/run_ticket.h"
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
    // Records that the route was played now; nothing when it is no longer listed.
    QCoro::Task<void> markPlayed(QString id);
    // Stores an edited line in place of the entry's source; StateError when no entry has the id.
    QCoro::Task<route_core::SavedRoute> replaceLine(QString id, route_core::GeoRoute route);

private:
    QCoro::Task<void> read(RunTicket ticket);
    // The list to build a change on: waits for a read in progress, and gives an empty list when
    // there is no list (the read failed).
    QCoro::Task<SavedRouteList> currentForChange();
    QCoro::Task<route_core::SavedRoute> saveGpx(QString name, QByteArray gpx);
    void putFirst(const route_core::SavedRoute& entry, SavedRouteList list);

    route_core::RouteRepository& repository_;
    DesktopSettingsMemory& settingsMemory_;
    DesktopSettingsStore& settingsStore_;
    RunTickets reads_;
};

}  // namespace vepra
