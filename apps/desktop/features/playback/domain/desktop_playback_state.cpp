/*
 * Answers questions about a playback state by reading its shared timeline and metres at the
 * current index or elapsed time, with none or zero while they are not built.
 */
#include "features/playback/domain/desktop_playback_state.h"

#include "features/playback/domain/playback_timing.h"

#include <algorithm>

namespace vepra {

std::optional<route_core::TimelineSample> DesktopPlaybackState::sample() const {
    if (!timeline || timeline->samples().empty()) return std::nullopt;
    const auto& samples = timeline->samples();
    // The emptiness check keeps last at 0 or above, as std::clamp needs. With 5 samples an index
    // of 9 reads sample 4.
    const auto last = static_cast<int>(samples.size()) - 1;
    return samples[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

double DesktopPlaybackState::doneMeters() const {
    if (!cumulativeMeters || cumulativeMeters->empty()) return 0;
    const auto last = static_cast<int>(cumulativeMeters->size()) - 1;
    return (*cumulativeMeters)[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

foundation::Micros DesktopPlaybackState::cycleElapsed() const {
    // The null check has to come first, because cyclePosition takes the timeline by reference.
    if (!timeline || timeline->cycleDuration().count() == 0) return foundation::Micros(0);
    return cyclePosition(*timeline, elapsed);
}

}  // namespace vepra
