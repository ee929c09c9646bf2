#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/timeline/playback_repeat.h"
#include "route_core/timeline/timeline_sample.h"
#include "route_core/timeline/timeline_samples.h"

#include <memory>
#include <vector>

namespace route_core {

// The samples of one cycle of a route. A timeline for `once` ends with an end sample at
// `cycleDuration`; `loop` and `pingPong` timelines stop short of it, and the player starts the
// next cycle there. The samples are shared and never change, so copies are cheap.
class Timeline {
public:
    Timeline() = default;
    Timeline(TimelineSamples samples, PlaybackRepeat repeat, Micros cycleDuration, double cycleDistanceMeters,
             Micros interval = Micros(1'000'000));

    // In increasing offset.
    const TimelineSamples& samples() const;
    PlaybackRepeat repeat() const { return repeat_; }
    Micros interval() const { return interval_; }
    Micros cycleDuration() const { return cycleDuration_; }
    double cycleDistanceMeters() const { return cycleDistanceMeters_; }

    // The same timeline with other samples, as the signal effects make it.
    Timeline withSamples(TimelineSamples samples) const;

    bool operator==(const Timeline& other) const;

private:
    std::shared_ptr<const TimelineSamples> samples_;
    PlaybackRepeat repeat_ = PlaybackRepeat::once;
    Micros interval_{1'000'000};
    Micros cycleDuration_{0};
    double cycleDistanceMeters_ = 0;
};

}  // namespace route_core
