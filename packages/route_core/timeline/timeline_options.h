/*
 * Holds the settings a timeline is generated from as a plain value: the with-methods leave the
 * object as it is and return a changed copy, so one set of options can be varied without touching
 * the original.
 */
#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/timeline/playback_repeat.h"
#include "route_core/timeline/speed_profile.h"

namespace route_core {

struct TimelineOptions {
    SpeedProfile speed = SpeedProfile::car();
    PlaybackRepeat repeat = PlaybackRepeat::once;
    // The generator always steps in whole seconds and stamps 5 m; these record that.
    Micros interval{1'000'000};
    double accuracyMeters = 5.0;

    bool operator==(const TimelineOptions&) const = default;

    TimelineOptions withSpeed(SpeedProfile s) const {
        TimelineOptions o = *this;
        o.speed = std::move(s);
        return o;
    }
    TimelineOptions withRepeat(PlaybackRepeat r) const {
        TimelineOptions o = *this;
        o.repeat = r;
        return o;
    }
};

}  // namespace route_core
