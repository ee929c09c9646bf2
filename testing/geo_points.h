#pragma once

#include "route_core/model/geo_point.h"

#include <optional>

namespace testing_support {

// A point by latitude and longitude (and altitude), no time.
inline route_core::GeoPoint at(double lat, double lng, std::optional<double> altitude = std::nullopt) {
    return route_core::GeoPoint{lat, lng, altitude, std::nullopt};
}

}  // namespace testing_support
