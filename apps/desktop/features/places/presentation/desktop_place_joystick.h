#pragma once

#include <QWidget>

#include <memory>

namespace ui {
class Joystick;
}  // namespace ui

namespace vepra {

class DesktopJoystickSpeed;
class DesktopPlaceHold;
class PlaceJoystick;
class Scheduler;

// The joystick over the places map while a place is held: the kit's 140 px pad turned into
// moves of the held place at the chosen speed, always laid out left to right. The moves stop
// when it goes away.
class DesktopPlaceJoystick : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 140;

    DesktopPlaceJoystick(DesktopPlaceHold& hold, Scheduler& scheduler, DesktopJoystickSpeed& speed,
                         QWidget* parent = nullptr);
    ~DesktopPlaceJoystick() override;

    ui::Joystick* pad() const { return pad_; }
    // Whether the one-second moves run.
    bool moving() const;
    // Ends the moves for good, before the joystick goes away with the hold.
    void halt();

private:
    ui::Joystick* pad_;
    std::unique_ptr<PlaceJoystick> stick_;
};

}  // namespace vepra
