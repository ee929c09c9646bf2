/*
 * Feeds the pad's values to a PlaceJoystick, which does the moving. Each change is rewrapped from
 * the ui type to this layer's own, and an empty value is passed on as empty.
 */
#include "features/places/presentation/desktop_place_joystick.h"

#include "features/places/application/desktop_joystick_speed.h"
#include "features/places/application/place_joystick.h"
#include "shell/frame/guarded.h"
#include "ui/widgets/joystick.h"

#include <QVBoxLayout>

namespace vepra {

// The speed is handed over as a function, so it can be read afresh at each use; it is captured by
// reference and must outlive stick_.
DesktopPlaceJoystick::DesktopPlaceJoystick(DesktopPlaceHold& hold, Scheduler& scheduler, DesktopJoystickSpeed& speed,
                                           QWidget* parent)
    : QWidget(parent), stick_(std::make_unique<PlaceJoystick>(hold, scheduler, [&speed] { return speed.state(); })) {
    setObjectName(QStringLiteral("placeJoystick"));
    // Up is north and right is east in either language.
    setLayoutDirection(Qt::LeftToRight);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    pad_ = new ui::Joystick(kSize, this);
    pad_->setReportArea(QStringLiteral("places"));
    box->addWidget(pad_);
    setFixedSize(kSize, kSize);
    connect(pad_, &ui::Joystick::valueChanged, this, [this](std::optional<ui::JoystickValue> value) {
        guarded(QStringLiteral("places"), this, [&] {
            std::optional<JoystickValue> next;
            if (value) next = JoystickValue{value->bearing, value->strength};
            stick_->changed(next);
        });
    });
}

DesktopPlaceJoystick::~DesktopPlaceJoystick() {
    // The pad may still report its release while it is taken down, after the moves are gone.
    disconnect(pad_, nullptr, this, nullptr);
}

bool DesktopPlaceJoystick::moving() const { return stick_ && stick_->running(); }

// The pad is cut off first because its handler uses stick_ without a null check. Afterwards
// moving() answers false.
void DesktopPlaceJoystick::halt() {
    disconnect(pad_, nullptr, this, nullptr);
    stick_.reset();
}

}  // namespace vepra
