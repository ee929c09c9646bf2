/*
 * Holds one cycle's samples behind a shared pointer that may be null, which reading and comparing
 * both treat as an empty set.
 */
#include "route_core/timeline/timeline.h"

namespace route_core {

Timeline::Timeline(TimelineSamples samples, PlaybackRepeat repeat, Micros cycleDuration, double cycleDistanceMeters,
                   Micros interval)
    : samples_(std::make_shared<const TimelineSamples>(std::move(samples))),
      repeat_(repeat),
      interval_(interval),
      cycleDuration_(cycleDuration),
      cycleDistanceMeters_(cycleDistanceMeters) {}

const TimelineSamples& Timeline::samples() const {
    static const TimelineSamples none;
    return samples_ ? *samples_ : none;
}

// Repeat, interval, cycle duration and distance carry over unchanged; nothing is recomputed from
// the new samples.
Timeline Timeline::withSamples(TimelineSamples samples) const {
    Timeline t = *this;
    t.samples_ = std::make_shared<const TimelineSamples>(std::move(samples));
    return t;
}

bool Timeline::operator==(const Timeline& other) const {
    if (repeat_ != other.repeat_ || interval_ != other.interval_ || cycleDuration_ != other.cycleDuration_ ||
        cycleDistanceMeters_ != other.cycleDistanceMeters_)
        return false;
    // Copies sharing one sample set match by pointer without comparing samples.
    return samples_ == other.samples_ || samples() == other.samples();
}

}  // namespace route_core
