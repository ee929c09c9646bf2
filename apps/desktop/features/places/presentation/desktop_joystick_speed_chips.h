#pragma once

#include <QWidget>

#include <vector>

namespace ui {
class AppChip;
class FlowLayout;
}  // namespace ui

namespace vepra {

class DesktopJoystickSpeed;

// Walk, Bike and Car: the joystick's three speeds, the current one selected.
class DesktopJoystickSpeedChips : public QWidget {
    Q_OBJECT
public:
    struct Preset {
        const char* en;
        const char* fa;
        double kmh;
    };
    static const std::vector<Preset>& presets();

    explicit DesktopJoystickSpeedChips(DesktopJoystickSpeed& speed, QWidget* parent = nullptr);

    const std::vector<ui::AppChip*>& chips() const { return chips_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();

    DesktopJoystickSpeed& speed_;
    ui::FlowLayout* flow_;
    std::vector<ui::AppChip*> chips_;
};

}  // namespace vepra
