#include "features/places/application/place_joystick.h"

#include "features/common/application/detached_task.h"
#include "features/places/application/desktop_place_hold.h"

#include <chrono>

namespace vepra {

PlaceJoystick::PlaceJoystick(DesktopPlaceHold& hold, Scheduler& scheduler, std::function<double()> speedKmh)
    : hold_(hold), scheduler_(scheduler), speedKmh_(std::move(speedKmh)) {}

PlaceJoystick::~PlaceJoystick() = default;

void PlaceJoystick::changed(std::optional<JoystickValue> value) {
    value_ = value;
    if (!value_) {
        timer_.reset();
        return;
    }
    if (timer_) return;
    moveOnce();
    timer_ = scheduler_.every(std::chrono::seconds(1), [this] { moveOnce(); });
}

void PlaceJoystick::moveOnce() {
    if (!value_) return;
    const double metersPerSecond = speedKmh_() / 3.6 * value_->strength;
    // Not awaited: the next second's move does not wait for a slow phone; the hold keeps the
    // sends in order.
    runDetached(hold_.move(value_->bearing, metersPerSecond, metersPerSecond), QStringLiteral("places"));
}

}  // namespace vepra
