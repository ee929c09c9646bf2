/*
 * A plain value type for one position: the with methods leave the original alone and return a
 * changed copy that keeps the other fields.
 */
#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"

#include <QString>

#include <optional>

namespace route_core {

struct GeoPoint {
    double lat = 0;
    double lng = 0;
    // No altitude is distinct from altitude 0, also when two points are compared.
    std::optional<double> altitude;
    std::optional<DateTime> time;

    bool operator==(const GeoPoint&) const = default;

    GeoPoint withLatLng(double newLat, double newLng) const {
        GeoPoint p = *this;
        p.lat = newLat;
        p.lng = newLng;
        return p;
    }
    GeoPoint withAltitude(std::optional<double> a) const {
        GeoPoint p = *this;
        p.altitude = a;
        return p;
    }
    // Passing an empty optional clears the time.
    GeoPoint withTime(std::optional<DateTime> t) const {
        GeoPoint p = *this;
        p.time = t;
        return p;
    }

    // "GeoPoint(lat: <lat>, lng: <lng>, altitude: <altitude>, time: <time>)", absent as null.
    QString toString() const;
};

}  // namespace route_core
