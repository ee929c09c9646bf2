#pragma once

#include "features/devices/domain/device.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place.h"

namespace vepra {

// A phone held at one place.
struct PlaceHoldState {
    // Degrees; 0 right after a hold.
    double bearing = 0;
    Device device;
    // The saved place the hold recorded.
    route_core::Place place;
    // The position last sent; at first exactly the point asked for, not the saved place's.
    route_core::GeoPoint point;
    bool operator==(const PlaceHoldState&) const = default;
};

}  // namespace vepra
