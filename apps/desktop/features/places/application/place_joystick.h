#pragma once

#include "features/common/data/scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace vepra {

class DesktopPlaceHold;

// Where the stick points: degrees clockwise from north in [0, 360), and how far it is pushed
// from 0 to 1.
struct JoystickValue {
    double bearing = 0;
    double strength = 0;
    bool operator==(const JoystickValue&) const = default;
};

// Turns the places screen's joystick into moves of the held place: one at once when pushed,
// then one a second while it stays pushed, each the distance of one second at the joystick
// speed scaled by the push. Destroying it stops the moves.
class PlaceJoystick {
public:
    static constexpr double kDefaultKmh = 5;

    // `speedKmh` gives the chosen joystick speed at each move.
    PlaceJoystick(
        DesktopPlaceHold& hold, Scheduler& scheduler, std::function<double()> speedKmh = [] { return kDefaultKmh; });
    ~PlaceJoystick();

    // The joystick's latest value; none when released, cancelled or in the dead zone.
    void changed(std::optional<JoystickValue> value);
    bool running() const { return timer_ != nullptr; }

private:
    void moveOnce();

    DesktopPlaceHold& hold_;
    Scheduler& scheduler_;
    std::function<double()> speedKmh_;
    std::optional<JoystickValue> value_;
    std::unique_ptr<ScheduledCall> timer_;
};

}  // namespace vepra
