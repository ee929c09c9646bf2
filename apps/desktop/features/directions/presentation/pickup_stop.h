#pragma once

#include "features/directions/presentation/directions_uses.h"

#include <QWidget>

namespace ui {
class SectionLabel;
class SegmentedControl;
}  // namespace ui

namespace vepra {

class DirectionsController;
class StopField;

// The pickup's stop field and how long the route waits there.
class PickupStop : public QWidget {
    Q_OBJECT
public:
    PickupStop(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent = nullptr);
    StopField* field() const { return field_; }
    ui::SegmentedControl* waitControl() const { return wait_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();

    DirectionsController& controller_;
    StopField* field_;
    ui::SectionLabel* label_;
    ui::SegmentedControl* wait_ = nullptr;
};

}  // namespace vepra
