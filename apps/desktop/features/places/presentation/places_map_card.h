#pragma once

#include "features/places/presentation/places_uses.h"
#include "ui/widgets/card_frame.h"

namespace ui {
class PlaceMap;
}  // namespace ui

namespace vepra {

class BusySpinner;
class DesktopPlaceJoystick;
class MyLocationButton;

// The map card of the places screen: a spinner until the map knows where to open, then the
// place map with the my-location button at its top end corner and, while a place is held, the
// joystick at its bottom end corner.
class PlacesMapCard : public ui::CardFrame {
    Q_OBJECT
public:
    static constexpr int kInset = 16;

    explicit PlacesMapCard(const PlacesUses& uses, QWidget* parent = nullptr);

    bool showsSpinner() const;
    // Null until the start point is known.
    ui::PlaceMap* map() const { return map_; }
    MyLocationButton* myLocationButton() const { return myLocation_; }
    // Null while nothing is held.
    DesktopPlaceJoystick* joystick() const { return joystick_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void place();

    PlacesUses uses_;
    BusySpinner* spinner_;
    ui::PlaceMap* map_ = nullptr;
    MyLocationButton* myLocation_ = nullptr;
    DesktopPlaceJoystick* joystick_ = nullptr;
};

}  // namespace vepra
