#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/places/application/places.h"
#include "features/places/data/geo_api.h"
#include "features/routes/application/active_saved_route.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace vepra {

// Where the places map opens when nothing better is known.
inline constexpr double kPlacesFallbackLat = 52.3731;
inline constexpr double kPlacesFallbackLng = 4.8928;

// The computer's own position, asked anew at each call; none when it cannot be read.
QCoro::Task<std::optional<route_core::GeoPoint>> readRealLocation(GeoApi& geo);
// Own position, else the most recently used place, else the active route's first preview
// point, else the fixed point. Never fails.
QCoro::Task<route_core::GeoPoint> readPlacesStartPoint(GeoApi& geo, Places& places, ActiveSavedRoute& activeRoute);
// The same with the own position already asked for.
QCoro::Task<route_core::GeoPoint> placesStartPointAfter(std::optional<route_core::GeoPoint> own, Places& places,
                                                        ActiveSavedRoute& activeRoute);

class RealLocation;

// Where the places map opens, worked out once when first read, from the run's own position.
class PlacesStartPoint : public StateNotifier<AsyncValue<route_core::GeoPoint>> {
public:
    PlacesStartPoint(RealLocation& own, Places& places, ActiveSavedRoute& activeRoute, QObject* parent = nullptr);

    // The point, none while it is worked out.
    std::optional<route_core::GeoPoint> value() const;

private:
    QCoro::Task<void> compute(RealLocation& own, Places& places, ActiveSavedRoute& activeRoute);
};

}  // namespace vepra
