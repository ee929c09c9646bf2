#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/run_ticket.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace vepra {

class GeoApi;

using OwnLocation = std::optional<route_core::GeoPoint>;

// The computer's own position, asked from the system when made and again after each
// `invalidate`; none when it cannot be had. Never fails.
class RealLocation : public StateNotifier<AsyncValue<OwnLocation>> {
public:
    explicit RealLocation(GeoApi& geo, QObject* parent = nullptr);

    // Asks the system again; the state loads until the answer.
    void invalidate();
    // The position once the newest request has answered.
    QCoro::Task<OwnLocation> future();
    // The position now, none while it loads.
    OwnLocation value() const;

private:
    QCoro::Task<void> read();

    GeoApi& geo_;
    RunTickets reads_;
};

}  // namespace vepra
