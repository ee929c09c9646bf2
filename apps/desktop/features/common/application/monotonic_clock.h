#pragma once

#include "features/common/application/provider_container.h"
#include "foundation/core/date_time.h"

#include <chrono>
#include <memory>

namespace vepra {

// A clock that only moves forward, for measuring how long something has run; a change of the
// computer's time does not move it. Tests put one here that moves with their manual scheduler.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual foundation::Micros now() const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    foundation::Micros now() const override {
        return std::chrono::duration_cast<foundation::Micros>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

inline const Provider<MonotonicClock> monotonicClockProvider{
    QStringLiteral("monotonicClockProvider"),
    [](ProviderContainer&) -> std::unique_ptr<MonotonicClock> { return std::make_unique<SteadyClock>(); }};

}  // namespace vepra
