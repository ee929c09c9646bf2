#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/run_ticket.h"
#include "features/routes/application/active_saved_route.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/geo_route.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vepra {

// The active saved route's line, loaded again whenever the active entry changes, but for when it
// was last played. A load that finishes after a newer one started is dropped.
class ActiveRoute : public StateNotifier<AsyncValue<std::optional<route_core::GeoRoute>>> {
public:
    ActiveRoute(ActiveSavedRoute& active, route_core::RouteRepository& repository, QObject* parent = nullptr);

    // Loads the active route again.
    void invalidate();
    // The route once the newest load finished; rethrows its failure.
    QCoro::Task<std::optional<route_core::GeoRoute>> future();
    // The loaded line as one shared object, for the map that keeps it while it draws; none until
    // a load finished.
    std::shared_ptr<const route_core::GeoRoute> line() const { return line_; }

private:
    void reload();
    QCoro::Task<void> load(RunTicket ticket, route_core::SavedRoute saved);
    // The entry less what the line does not depend on.
    static route_core::SavedRoute lineOf(const route_core::SavedRoute& saved);

    ActiveSavedRoute& active_;
    route_core::RouteRepository& repository_;
    RunTickets loads_;
    // What the newest load was for.
    std::optional<route_core::SavedRoute> loadedFor_;
    std::shared_ptr<const route_core::GeoRoute> line_;
};

}  // namespace vepra
