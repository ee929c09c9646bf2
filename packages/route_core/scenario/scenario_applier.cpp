/*
 * Resolves each scenario's trigger to a start offset, makes a time window of it, and rewrites the
 * timeline samples inside that window. A scenario whose start can't be found gets no window.
 * apply() runs the remaining windows one after another over a single working set of samples, so
 * where two overlap the later one changes what the earlier one left. The list order also picks the
 * random draws, because each window seeds its own generator by its position.
 */
#include "route_core/scenario/scenario_applier.h"

#include "foundation/core/number_text.h"
#include "route_core/geo/geodesy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace route_core {

namespace {

constexpr double kStopReachMeters = 30;

// start + duration without overflow, for windows built from absurd stored values.
Micros windowEnd(Micros start, Micros duration) {
    using Limits = std::numeric_limits<std::int64_t>;
    // The limits are tested by subtraction before the sum is formed, as signed overflow is
    // undefined. A start 10 below the maximum with a duration of 20 exceeds max - 20, so the end
    // sticks at the maximum.
    const std::int64_t s = start.count(), d = duration.count();
    if (d > 0 && s > Limits::max() - d) return Micros(Limits::max());
    if (d < 0 && s < Limits::min() - d) return Micros(Limits::min());
    return Micros(s + d);
}

// A uniform double in [0, 1) from the generator's raw 64 bits, so every standard library agrees
// (the library distributions do not).
class UnitRandom {
public:
    explicit UnitRandom(std::int64_t seed) : engine_(static_cast<std::uint64_t>(seed)) {}
    // The shift keeps 53 bits, as many as a double holds exactly, so the conversion doesn't round
    // and the largest result is 1 - 2^-53.
    double next() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 engine_;
};

std::optional<Micros> startOf(const ScenarioTrigger& trigger, const Timeline& timeline, const GeoRoute& route) {
    if (const auto* t = std::get_if<AtTime>(&trigger)) return t->offset;
    const std::int64_t i = std::get<AtStop>(trigger).index;
    // A stop index outside the route's list gives no start, which drops the scenario.
    if (i < 0 || i >= static_cast<std::int64_t>(route.waypoints.size())) return std::nullopt;
    const GeoPoint& w = route.waypoints[static_cast<size_t>(i)].point;
    std::optional<Micros> best;
    double bestDistance = 0;
    for (const TimelineSample& s : timeline.samples()) {
        const double d = distanceBetween(GeoPoint{s.lat, s.lng, std::nullopt, std::nullopt}, w);
        if (d <= kStopReachMeters) {
            // The strict comparison keeps the earlier of two equally near samples. Distances of
            // 50, 20, 5, 12, 40 and 3 m give the sample at 5 m: the 40 ends the pass before the 3
            // is seen.
            if (!best || d < bestDistance) {
                best = s.offset;
                bestDistance = d;
            }
        } else if (best) {
            break;  // only the first pass counts
        }
    }
    return best;
}

TimelineSample moved(const TimelineSample& s, double bearing, double meters) {
    // The bearing is wrapped first: a push at right angles to a heading of 300 is 390, which
    // becomes 30.
    const GeoPoint p =
        destination(GeoPoint{s.lat, s.lng, std::nullopt, std::nullopt}, flooredMod(bearing, 360.0), meters);
    return s.withLatLng(p.lat, p.lng);
}

// The nearest whole millisecond to `seconds`, kept inside what a duration can hold.
Micros lagOf(double seconds) {
    // In milliseconds; times 1000 this is 4e18 microseconds, which still fits in 64 signed bits.
    constexpr double kLimit = 4e15;
    double millis = seconds * 1000;
    // NaN has to go before the clamp, which would let it through. For ordinary input, 0.0625 s is
    // 62.5 ms and becomes 63 ms.
    if (std::isnan(millis)) millis = 0;
    millis = std::clamp(millis, -kLimit, kLimit);
    return Micros(roundHalfAway(millis) * 1000);
}

TimelineSample applyOne(const Scenario& sc, const TimelineSample& s, double x, UnitRandom& random) {
    const double a = sc.amount;
    switch (sc.kind) {
        case ScenarioKind::jitter: {
            // Two separate statements fix the order of the draws; as arguments of one call their
            // order would be unspecified.
            const double u1 = random.next();
            const double u2 = random.next();
            return moved(s, u1 * 360.0, u2 * a).withAccuracy(std::max(s.accuracy, a));
        }
        case ScenarioKind::accuracy: return s.withAccuracy(a);
        // The offset grows with x, the elapsed share of the window: an amount of 20 at x = 0.25
        // moves the sample 5 m.
        case ScenarioKind::drift: return moved(s, s.bearing + 90.0, a * x);
        case ScenarioKind::signalLoss: return s.withNoFix(true);
        case ScenarioKind::staleTimestamps: return s.withTimeLag(lagOf(a));
        case ScenarioKind::teleport: return moved(s, s.bearing + 90.0, a);
    }
    return s;
}

}  // namespace

std::vector<ScenarioWindow> ScenarioApplier::windows(const Timeline& timeline, const GeoRoute& route,
                                                     const std::vector<Scenario>& scenarios) const {
    std::vector<ScenarioWindow> out;
    for (const Scenario& sc : scenarios) {
        const auto start = startOf(sc.trigger, timeline, route);
        if (!start) continue;
        out.push_back({*start, windowEnd(*start, sc.duration), sc});
    }
    return out;
}

Timeline ScenarioApplier::apply(const Timeline& timeline, const GeoRoute& route, const std::vector<Scenario>& scenarios,
                                bool isIos) const {
    std::vector<ScenarioWindow> kept;
    for (auto& w : windows(timeline, route, scenarios)) {
        // Filtering comes before seeding, so on an iPhone the seed position counts just the
        // windows that are kept.
        if (!isIos || scenarioKindAppliesOnIos(w.scenario.kind)) kept.push_back(std::move(w));
    }
    if (kept.empty()) return timeline;

    TimelineSamples samples = timeline.samples();
    for (size_t j = 0; j < kept.size(); ++j) {
        const ScenarioWindow& w = kept[j];
        // Added as unsigned, so a seed near the maximum wraps instead of overflowing.
        UnitRandom random(static_cast<std::int64_t>(static_cast<std::uint64_t>(seed_) + j));
        // In whole milliseconds and at least 1, which keeps the division below from dividing by
        // zero.
        const double span = static_cast<double>(std::max<std::int64_t>(w.scenario.duration.count() / 1000, 1));
        // Offsets increase, so the window is one run of samples.
        const size_t last = w.end <= w.start ? 0 : samples.lowerBound(w.end);
        for (size_t i = samples.lowerBound(w.start); i < last; ++i) {
            const TimelineSample s = samples[i];
            // Unsigned, since offset >= start: exact even for a window starting far before the cycle.
            const std::uint64_t since =
                static_cast<std::uint64_t>(s.offset.count()) - static_cast<std::uint64_t>(w.start.count());
            // A sample 2.5 s into a 10 s window gets 2500 / 10000 = 0.25.
            const double x = static_cast<double>(since / 1000) / span;
            samples.set(i, applyOne(w.scenario, s, x, random));
        }
    }
    return timeline.withSamples(std::move(samples));
}

}  // namespace route_core
