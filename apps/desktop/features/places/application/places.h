#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/run_ticket.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place.h"
#include "route_core/place/place_repository.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace vepra {

using PlaceList = std::vector<route_core::Place>;

// The saved places, most recently used first. Read when made and again after each change.
class Places : public StateNotifier<AsyncValue<PlaceList>> {
public:
    explicit Places(route_core::PlaceRepository& repository, QObject* parent = nullptr);

    // The list once the newest read finished; rethrows its failure.
    QCoro::Task<PlaceList> future();
    // Reads the list from disk again (after a backup restore).
    void invalidate();
    // Each changes the file, then reads the list again before it completes; failures of the
    // change reach the caller and leave the list as it was.
    QCoro::Task<route_core::Place> use(route_core::GeoPoint point, std::optional<QString> name = std::nullopt);
    QCoro::Task<void> remove(QString id);
    QCoro::Task<route_core::Place> setFavorite(route_core::Place place, bool favorite);

private:
    QCoro::Task<void> read();

    route_core::PlaceRepository& repository_;
    RunTickets reads_;
};

}  // namespace vepra
