#pragma once

#include "route_core/foundation_names.h"
#include "route_core/model/geo_route.h"
#include "route_core/scenario/scenario.h"
#include "route_core/timeline/timeline.h"

#include <cstdint>
#include <vector>

namespace route_core {

// The stretch of the cycle a scenario acts on: [start, end) from the cycle's start.
struct ScenarioWindow {
    Micros start{0};
    Micros end{0};
    Scenario scenario;
    bool operator==(const ScenarioWindow&) const = default;
};

// Rewrites a timeline's samples inside each scenario's window. Pure: the random draws of a window
// come from a generator seeded with seed + the window's position, so the same input always gives
// the same samples, on every platform.
class ScenarioApplier {
public:
    // The seed the player uses.
    static constexpr std::int64_t kPlayerSeed = 42;

    explicit constexpr ScenarioApplier(std::int64_t seed = kPlayerSeed) : seed_(seed) {}
    std::int64_t seed() const { return seed_; }

    // One window per scenario whose start is found, in list order. `route` is the route the
    // timeline was made from; an AtStop trigger starts at the closest sample of the first pass
    // within 30 m of its waypoint.
    std::vector<ScenarioWindow> windows(const Timeline& timeline, const GeoRoute& route,
                                        const std::vector<Scenario>& scenarios) const;

    // On an iPhone only the kinds it can show take effect. Gives the same timeline back, samples
    // shared, when no window remains.
    Timeline apply(const Timeline& timeline, const GeoRoute& route, const std::vector<Scenario>& scenarios,
                   bool isIos) const;

private:
    std::int64_t seed_;
};

}  // namespace route_core
