#pragma once

#include "features/routes/domain/desktop_settings.h"
#include "route_core/model/geo_route.h"
#include "route_core/timeline/timeline.h"

#include <vector>

namespace vepra {

// What a run plays: one cycle of samples under the run's settings and signal effects, and the
// metres from the first sample to each sample.
struct RunTimeline {
    route_core::Timeline timeline;
    std::vector<double> cumulative;
};

// The sample's latitude and longitude as a point.
route_core::GeoPoint samplePosition(const route_core::TimelineSample& sample);

// Generates the route's timeline under the settings' speed and repeat and applies the settings'
// scenarios (only the kinds an iPhone honours when `ios`). The metres are measured on the samples
// before the effects moved them, so jitter and teleports leave the progress alone. Throws what
// the generator throws for a route or speed it cannot play.
RunTimeline buildRunTimeline(const route_core::GeoRoute& route, const DesktopSettings& settings, bool ios);

}  // namespace vepra
