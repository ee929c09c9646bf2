#pragma once

#include "features/common/application/monotonic_clock.h"
#include "testing/manual_scheduler.h"

#include <chrono>

namespace testing_support {

// A monotonic clock that reads the manual scheduler's time, so ticks and elapsed time agree.
class SchedulerClock final : public vepra::MonotonicClock {
public:
    explicit SchedulerClock(ManualScheduler& s) : s_(s) {}
    foundation::Micros now() const override { return std::chrono::duration_cast<foundation::Micros>(s_.now()); }

private:
    ManualScheduler& s_;
};

}  // namespace testing_support
