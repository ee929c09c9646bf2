#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"

#include <QString>

namespace route_core {

struct Waypoint {
    QString name;
    GeoPoint point;
    // Above zero makes the waypoint a timed stop.
    Micros pause{0};

    bool operator==(const Waypoint&) const = default;
    bool isStop() const { return pause.count() > 0; }

    Waypoint withPause(Micros d) const {
        Waypoint w = *this;
        w.pause = d;
        return w;
    }

    QString toString() const;
};

// A duration as "h:mm:ss.uuuuuu", the form duration texts take.
QString durationText(Micros d);

}  // namespace route_core
