#pragma once

#include "features/directions/presentation/directions_uses.h"
#include "ui/widgets/app_button.h"

#include <QScrollArea>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {
class SectionLabel;
class SegmentedControl;
}  // namespace ui

namespace vepra {

class AddPickupButton;
class BusySpinner;
class DirectionsController;
class DirectionsResult;
class PickupStop;
class StopField;

// The stops, the travel mode, the get-route button and the result, in one scrolling column.
class DirectionsForm : public QScrollArea {
    Q_OBJECT
public:
    DirectionsForm(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent = nullptr);

    StopField* startField() const { return start_; }
    StopField* destinationField() const { return destination_; }
    // None while the pickup row is hidden.
    PickupStop* pickupStop() const { return pickup_; }
    AddPickupButton* addPickupButton() const { return addPickup_; }
    QLabel* hintLabel() const { return hint_; }
    ui::SegmentedControl* modeControl() const { return mode_; }
    QPushButton* getRouteButton() const { return getRoute_; }
    DirectionsResult* result() const { return result_; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildModes();
    void refresh();
    void revealSave();

    DirectionsUses uses_;
    DirectionsController& controller_;
    QVBoxLayout* column_;
    StopField* start_;
    QWidget* pickupSlot_;
    QVBoxLayout* pickupLayout_;
    PickupStop* pickup_ = nullptr;
    AddPickupButton* addPickup_ = nullptr;
    StopField* destination_;
    QLabel* hint_;
    ui::SectionLabel* modeLabel_;
    ui::SegmentedControl* mode_ = nullptr;
    ui::AppButton* getRoute_;
    BusySpinner* busy_;
    DirectionsResult* result_ = nullptr;
    // A new route's save form is to come into view once the column has grown to hold it.
    bool revealing_ = false;
};

}  // namespace vepra
