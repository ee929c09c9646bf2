/*
 * Converts between the time since a run's start, the position within a cycle and the sample index,
 * in whole microseconds. The functions keep no state, and their answers depend on their arguments
 * alone.
 */
#include "features/playback/domain/playback_timing.h"

#include <algorithm>

namespace vepra {

using foundation::Micros;
using route_core::PlaybackRepeat;
using route_core::Timeline;

Micros cyclePosition(const Timeline& timeline, Micros elapsed) {
    if (timeline.repeat() == PlaybackRepeat::once) return elapsed;
    const auto cycle = timeline.cycleDuration().count();
    if (cycle <= 0) return Micros(0);
    auto rest = elapsed.count() % cycle;
    // In C++ the remainder takes the sign of the dividend: with a cycle of 20, -5 leaves -5, which
    // becomes 15 here.
    if (rest < 0) rest += cycle;
    return Micros(rest);
}

std::size_t sampleIndexAt(const Timeline& timeline, Micros position) {
    const auto& samples = timeline.samples();
    // Offsets increase, so the first sample after `position` bounds the answer.
    const auto after = std::upper_bound(samples.begin(), samples.end(), position,
                                        [](Micros p, const route_core::TimelineSample& s) { return p < s.offset; });
    // With offsets 0, 10 and 20 and a position of 10, the first later sample is the third, so
    // count is 2 and the answer is index 1.
    const auto count = static_cast<std::size_t>(after - samples.begin());
    return count == 0 ? 0 : count - 1;
}

bool reachedEnd(const Timeline& timeline, Micros elapsed) {
    if (timeline.repeat() != PlaybackRepeat::once) return false;
    const auto& samples = timeline.samples();
    return samples.empty() || elapsed >= samples.back().offset;
}

Micros nextCycleStart(const Timeline& timeline, Micros childStart) {
    const auto cycle = timeline.cycleDuration().count();
    if (cycle <= 0) return childStart;
    auto n = childStart.count() / cycle;
    // Division cuts toward zero, so a negative start is stepped down. With a cycle of 20, -5 gives
    // n = -1 and the next start 0, while 25 gives n = 1 and 40.
    if (childStart.count() < 0 && childStart.count() % cycle != 0) --n;
    return Micros(cycle * (n + 1));
}

}  // namespace vepra
