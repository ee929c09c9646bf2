/*
 * Generates a plain timeline from a route and the settings, derives the played one from it by
 * applying the scenarios, and sums the distances along the plain one. Both results are moved into
 * the returned value, so nothing is shared with the caller's inputs.
 */
#include "features/playback/domain/run_timeline.h"

#include "route_core/geo/geodesy.h"
#include "route_core/scenario/scenario_applier.h"
#include "route_core/timeline/timeline_generator.h"

#include <algorithm>

namespace vepra {

route_core::GeoPoint samplePosition(const route_core::TimelineSample& sample) {
    route_core::GeoPoint p;
    p.lat = sample.lat;
    p.lng = sample.lng;
    return p;
}

RunTimeline buildRunTimeline(const route_core::GeoRoute& route, const DesktopSettings& settings, bool ios) {
    route_core::TimelineOptions options;
    options.speed = settings.speed;
    options.repeat = settings.repeat;
    const route_core::Timeline plain = route_core::TimelineGenerator().generate(route, options);
    route_core::Timeline played = route_core::ScenarioApplier(route_core::ScenarioApplier::kPlayerSeed)
                                      .apply(plain, route, settings.scenarios, ios);
    // The leading 0 belongs to the first sample and is there even without samples. Steps of 3 m
    // and 4 m give 0, 3 and 7.
    std::vector<double> cumulative{0.0};
    const auto& samples = plain.samples();
    cumulative.reserve(std::max<std::size_t>(samples.size(), 1));
    for (std::size_t i = 1; i < samples.size(); ++i) {
        cumulative.push_back(cumulative.back() +
                             route_core::distanceBetween(samplePosition(samples[i - 1]), samplePosition(samples[i])));
    }
    return RunTimeline{std::move(played), std::move(cumulative)};
}

}  // namespace vepra
