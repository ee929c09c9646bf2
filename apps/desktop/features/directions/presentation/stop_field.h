#pragma once

#include "features/common/application/run_ticket.h"
#include "features/directions/domain/directions_state.h"
#include "features/directions/presentation/directions_uses.h"
#include "route_core/place/place_hit.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace route_core {
class TypeAhead;
}

namespace ui {
class SectionLabel;
}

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
    ~StopField() override;

    DirectionsEnd end() const { return end_; }
    QLineEdit* edit() const { return edit_; }
    QToolButton* myLocationButton() const { return myLocation_; }
    QToolButton* pickButton() const { return pick_; }
    QToolButton* removeButton() const { return remove_; }
    QLabel* coordinatesLabel() const { return coords_; }
    QLabel* messageLabel() const { return message_; }
    // The rows of the hits shown, in order.
    QList<QWidget*> hitRows() const;
    const std::vector<route_core::PlaceHit>& hits() const { return hits_; }
    bool searching() const { return searching_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void follow();
    void typed(const QString& text);
    QCoro::Task<void> search(QString text);
    void pickHit(const route_core::PlaceHit& hit);
    QCoro::Task<void> useMyLocation();
    std::optional<route_core::GeoPoint> near() const;
    void showHits(std::vector<route_core::PlaceHit> hits);
    // In a right-to-left interface, lays a Latin text out left to right with the icons mirrored.
    void setTextLeftToRight(bool ltr);

    DirectionsUses uses_;
    DirectionsController& controller_;
    DirectionsEnd end_;
    std::unique_ptr<route_core::TypeAhead> typeAhead_;
    std::vector<route_core::PlaceHit> hits_;
    std::optional<QString> messageText_;
    bool searching_ = false;
    // Each search and each typed text raises it; an answer with an older number is dropped.
    RunTickets requests_;
    RunTickets searches_;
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
    QLabel* message_;
    QWidget* hitsBox_;
    QVBoxLayout* hitsLayout_;
};

}  // namespace vepra
