#pragma once

#include "features/places/presentation/places_uses.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place_hit.h"
#include "ui/widgets/place_search_field.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vepra {

class BusySpinner;
class RaisedBox;

// The places screen's search field: suggestions a short while after typing, a full search on
// Enter, and the hits or a message in a card below. Picking a hit selects it and flies the map
// there.
class PlaceSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit PlaceSearchBar(const PlacesUses& uses, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    BusySpinner* spinner() const { return spinner_; }
    QWidget* resultsCard() const;
    bool showsResults() const;
    // The message shown in place of the hits, in the current language; empty for none.
    QString message() const { return search_->message(); }
    QLabel* messageLabel() const { return search_->messageLabel(); }
    const std::vector<route_core::PlaceHit>& hits() const { return search_->hits(); }
    const QList<ui::TapSurface*>& hitRows() const { return search_->hitRows(); }
    bool searching() const { return search_->searching(); }

    // What Enter runs; for tests and the tour.
    QCoro::Task<void> search() { return search_->search(); }
    void pick(std::size_t index) { search_->pick(index); }
    void clear() { search_->clear(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<route_core::GeoPoint> near() const;
    void picked(const route_core::PlaceHit& hit);
    void refresh();
    void retranslate();

    PlacesUses uses_;
    RaisedBox* box_;
    QLineEdit* field_;
    BusySpinner* spinner_;
    QToolButton* clear_;
    RaisedBox* results_;
    ui::PlaceSearchField* search_;
};

}  // namespace vepra
