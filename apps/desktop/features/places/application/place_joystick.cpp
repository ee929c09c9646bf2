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

namespace {

QCoro::Task<void> sendMove(QCoro::Task<void> move, std::shared_ptr<bool> inFlight) {
    struct Clear {
        std::shared_ptr<bool> flag;
        ~Clear() { *flag = false; }
    } clear{std::move(inFlight)};
    co_await std::move(move);
}

}  // namespace

void PlaceJoystick::moveOnce() {
    if (!value_) return;
    // A tick while the last move is still unanswered is skipped: queued moves would reach the
    // phone late and in a burst, after the stick has let go.
    if (*inFlight_) return;
    const double metersPerSecond = speedKmh_() / 3.6 * value_->strength;
    *inFlight_ = true;
    runDetached(sendMove(hold_.move(value_->bearing, metersPerSecond, metersPerSecond), inFlight_), QStringLiteral("places"));
}

}  // namespace vepra
