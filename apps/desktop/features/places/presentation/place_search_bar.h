#pragma once

#include "features/common/application/run_ticket.h"
#include "features/places/presentation/places_uses.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place_hit.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace route_core {
class TypeAhead;
}

namespace ui {
class CardFrame;
class TapSurface;
}  // namespace ui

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
    ~PlaceSearchBar() override;

    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    BusySpinner* spinner() const { return spinner_; }
    QWidget* resultsCard() const;
    bool showsResults() const;
    // The message shown in place of the hits, in the current language; empty for none.
    QString message() const;
    QLabel* messageLabel() const { return messageLabel_; }
    const std::vector<route_core::PlaceHit>& hits() const { return hits_; }
    const QList<ui::TapSurface*>& hitRows() const { return rows_; }
    bool searching() const { return searching_; }

    // What Enter runs; for tests and the tour.
    QCoro::Task<void> search();
    void pick(std::size_t index);
    void clear();

protected:
    void changeEvent(QEvent* event) override;

private:
    void typed(const QString& text);
    std::optional<route_core::GeoPoint> near() const;
    void refresh();
    void rebuildRows();
    void retranslate();

    PlacesUses uses_;
    std::unique_ptr<route_core::TypeAhead> ahead_;
    RaisedBox* box_;
    QLineEdit* field_;
    BusySpinner* spinner_;
    QToolButton* clear_;
    RaisedBox* results_;
    QLabel* messageLabel_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsColumn_;
    QList<ui::TapSurface*> rows_;
    std::vector<route_core::PlaceHit> hits_;
    std::vector<route_core::PlaceHit> rowsShown_;
    // Kept as what happened, not as words, so that a change of language rewords it.
    struct Message {
        bool nothingFound = false;
        QString text;  // the submitted text, or the search's failure message
    };
    std::optional<Message> message_;
    bool searching_ = false;
    // Each search takes the next number; only the answer to the newest is shown.
    RunTickets searches_;
};

}  // namespace vepra
