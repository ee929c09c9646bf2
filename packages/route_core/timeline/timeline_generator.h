#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/timeline/timeline.h"
#include "route_core/timeline/timeline_options.h"

#include <cstdint>

namespace route_core {

// Turns a route into the timeline of one cycle: a sample every second at the profile's speed,
// waiting out the pauses of the route's timed stops. Stateless; `generate` is a pure function.
class TimelineGenerator {
public:
    // More samples than this are refused before any is made (about 23 days of one cycle): a
    // run's timeline, its track file and the player's distances stay within a few hundred MB.
    static constexpr std::int64_t kMaxSamples = 2'000'000;

    constexpr TimelineGenerator() = default;

    // Throws ArgumentError on "speed" for a speed that is not above 0 km/h, is infinite, or is so
    // slow that the cycle would need more than kMaxSamples samples (on "route" when the stops'
    // pauses alone tip it over), and lets the GeoPath error pass for a route with fewer than two
    // distinct points.
    Timeline generate(const GeoRoute& route, const TimelineOptions& options) const;
};

}  // namespace route_core
