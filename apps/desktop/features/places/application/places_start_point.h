#pragma once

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

}  // namespace vepra
