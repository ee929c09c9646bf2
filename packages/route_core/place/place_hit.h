#pragma once

#include "route_core/model/geo_point.h"

#include <QString>

namespace route_core {

// One result of place search or suggestion.
struct PlaceHit {
    // The rest of the address after the name; may be empty.
    QString address;
    QString name;
    // Without altitude.
    GeoPoint point;

    bool operator==(const PlaceHit&) const = default;
};

}  // namespace route_core
