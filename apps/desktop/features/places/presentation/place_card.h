#pragma once

#include "features/places/presentation/places_uses.h"
#include "ui/widgets/card_frame.h"

#include <QCoro/QCoroTask>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace ui {
class ElidedLabel;
class StatusPill;
}  // namespace ui

namespace vepra {

class ClampedText;
class DesktopJoystickSpeedChips;

// The held or selected place on the places screen, with the way to hold it there and to end the
// hold; a hint while there is neither.
class PlaceCard : public ui::CardFrame {
    Q_OBJECT
public:
    enum class Face { holding, empty, selected };

    explicit PlaceCard(const PlacesUses& uses, QWidget* parent = nullptr);

    Face face() const { return face_; }
    bool busy() const { return busy_; }

    // Holding.
    ui::StatusPill* holdingPill() const { return pill_; }
    ui::ElidedLabel* heldName() const { return heldName_; }
    QLabel* heldPoint() const { return heldPoint_; }
    QLabel* dragHint() const { return dragHint_; }
    DesktopJoystickSpeedChips* speedChips() const { return chips_; }
    QPushButton* stopButton() const { return stop_; }
    // Nothing held or selected.
    QLabel* emptyHint() const { return emptyHint_; }
    // Selected.
    ClampedText* selectedName() const { return selectedName_; }
    QLabel* selectedPoint() const { return selectedPoint_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* holdButton() const { return hold_; }
    QLabel* readyHint() const { return readyHint_; }

    // What the buttons run; for tests and the tour.
    QCoro::Task<void> holdHere();
    QCoro::Task<void> save();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh();

    PlacesUses uses_;
    Face face_ = Face::empty;
    bool busy_ = false;
    QWidget* holdingFace_;
    QHBoxLayout* pillRow_;
    ui::StatusPill* pill_ = nullptr;
    ui::ElidedLabel* heldName_;
    QLabel* heldPoint_;
    QLabel* dragHint_;
    DesktopJoystickSpeedChips* chips_;
    QPushButton* stop_;
    QLabel* emptyHint_;
    QWidget* selectedFace_;
    ClampedText* selectedName_;
    QLabel* selectedPoint_;
    QPushButton* save_;
    QPushButton* hold_;
    QLabel* readyHint_;
};

}  // namespace vepra
