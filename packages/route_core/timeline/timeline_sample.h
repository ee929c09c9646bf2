#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"

#include <optional>

namespace route_core {

// One timed position of a cycle.
struct TimelineSample {
    // From the start of the cycle.
    Micros offset{0};
    double lat = 0;
    double lng = 0;
    // Absent when the route has no altitude there.
    std::optional<double> altitude;
    // Degrees clockwise from north, in [0, 360).
    double bearing = 0;
    // Metres per second; 0 while waiting at a stop.
    double speed = 0;
    // Horizontal accuracy in metres.
    double accuracy = 5.0;
    // Set only by the signal-loss effect.
    bool noFix = false;
    // How far the reported time stamp lags behind; set only by the stale-timestamps effect.
    Micros timeLag{0};

    bool operator==(const TimelineSample&) const = default;

    TimelineSample withOffset(Micros o) const {
        TimelineSample s = *this;
        s.offset = o;
        return s;
    }
    TimelineSample withLatLng(double newLat, double newLng) const {
        TimelineSample s = *this;
        s.lat = newLat;
        s.lng = newLng;
        return s;
    }
    TimelineSample withAccuracy(double a) const {
        TimelineSample s = *this;
        s.accuracy = a;
        return s;
    }
    TimelineSample withNoFix(bool n) const {
        TimelineSample s = *this;
        s.noFix = n;
        return s;
    }
    TimelineSample withTimeLag(Micros lag) const {
        TimelineSample s = *this;
        s.timeLag = lag;
        return s;
    }
};

}  // namespace route_core
