#pragma once

#include "features/directions/domain/directions_state.h"
#include "features/directions/presentation/directions_uses.h"
#include "route_core/place/place_hit.h"
#include "ui/widgets/place_search_field.h"

#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ui {
class SectionLabel;
}  // namespace ui

namespace vepra {

class BusySpinner;
class DirectionsController;

// One stop of the directions form: a place search with suggestions while typing and a full
// search on Enter, the pick-on-map toggle, and the my-location or remove button of its end.
class StopField : public QWidget {
    Q_OBJECT
public:
    StopField(const DirectionsUses& uses, DirectionsController& controller, DirectionsEnd end,
              QWidget* parent = nullptr);

    DirectionsEnd end() const { return end_; }
    QLineEdit* edit() const { return edit_; }
    QToolButton* myLocationButton() const { return myLocation_; }
    QToolButton* pickButton() const { return pick_; }
    QToolButton* removeButton() const { return remove_; }
    QLabel* coordinatesLabel() const { return coords_; }
    QLabel* messageLabel() const { return search_->messageLabel(); }
    // The rows of the hits shown, in order.
    QList<QWidget*> hitRows() const;
    const std::vector<route_core::PlaceHit>& hits() const { return search_->hits(); }
    bool searching() const { return search_->searching(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void follow();
    void pickHit(const route_core::PlaceHit& hit);
    QCoro::Task<void> useMyLocation();
    std::optional<route_core::GeoPoint> near() const;
    // Keeps the icons at the interface's sides whichever way the text runs.
    void followTextDirection();

    DirectionsUses uses_;
    DirectionsController& controller_;
    DirectionsEnd end_;
    std::optional<NamedPoint> shownStop_;

    ui::SectionLabel* label_;
    QLineEdit* edit_;
    QAction* leading_;
    QHBoxLayout* trail_;
    int trailWidth_ = 0;
    bool textLtr_ = false;
    BusySpinner* spinner_;
    QToolButton* myLocation_ = nullptr;
    QToolButton* pick_;
    QToolButton* remove_ = nullptr;
    QLabel* coords_;
    ui::PlaceSearchField* search_;
};

}  // namespace vepra
