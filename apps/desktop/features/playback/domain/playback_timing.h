#pragma once

#include "foundation/core/date_time.h"
#include "route_core/timeline/timeline.h"

#include <cstddef>

namespace vepra {

// Where a run stands on its timeline at a time since its start. Loop and ping-pong runs repeat
// the one cycle of the timeline; a once run plays it a single time.

// The time within the current cycle: `elapsed` itself for once, else the remainder by the cycle's
// duration, never negative; zero for a timeline whose cycle has no length.
foundation::Micros cyclePosition(const route_core::Timeline& timeline, foundation::Micros elapsed);

// The last sample whose offset is at or before `position`; 0 when none is.
std::size_t sampleIndexAt(const route_core::Timeline& timeline, foundation::Micros position);

// A once run is over when `elapsed` reaches the offset of its last (end) sample; repeating runs
// never are.
bool reachedEnd(const route_core::Timeline& timeline, foundation::Micros elapsed);

// Where the next cycle begins after a child that began playing at `childStart` (a time since the
// run's start) has played to the end of its cycle. Counting from the child's own start keeps the
// tool's start-up delay from skipping a whole cycle.
foundation::Micros nextCycleStart(const route_core::Timeline& timeline, foundation::Micros childStart);

}  // namespace vepra
