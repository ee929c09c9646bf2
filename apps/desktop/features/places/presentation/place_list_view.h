#pragma once

#include "features/common/application/provider_container.h"
#include "route_core/place/place.h"

#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ui {
class ElidedLabel;
class SectionLabel;
}  // namespace ui

namespace vepra {

class TapRow;

// One saved place: its star, name and coordinates, and a delete button. A tap on the row picks
// the place.
class PlaceTile : public QWidget {
    Q_OBJECT
public:
    explicit PlaceTile(route_core::Place place, QWidget* parent = nullptr);

    const route_core::Place& place() const { return place_; }
    TapRow* row() const { return row_; }
    QToolButton* starButton() const { return star_; }
    QToolButton* removeButton() const { return remove_; }
    ui::ElidedLabel* title() const { return title_; }
    ui::ElidedLabel* subtitle() const { return subtitle_; }

signals:
    void tapped();
    void starPressed();
    void removePressed();

private:
    route_core::Place place_;
    TapRow* row_;
    QToolButton* star_;
    QToolButton* remove_;
    ui::ElidedLabel* title_;
    ui::ElidedLabel* subtitle_;
};

// The saved-places list: the favourites and the recently held places, most recently used first
// in each.
class PlaceListView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceListView(ProviderContainer& container, QWidget* parent = nullptr);

    const QList<PlaceTile*>& favoriteTiles() const { return favorites_; }
    const QList<PlaceTile*>& recentTiles() const { return recent_; }
    ui::SectionLabel* favoritesLabel() const { return favoritesLabel_; }
    ui::SectionLabel* recentLabel() const { return recentLabel_; }
    QLabel* noFavorites() const { return noFavorites_; }
    QLabel* noRecent() const { return noRecent_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh(bool force = false);
    PlaceTile* tile(const route_core::Place& place, QWidget* parent);

    ProviderContainer& container_;
    ui::SectionLabel* favoritesLabel_;
    QLabel* noFavorites_;
    QWidget* favoritesBox_;
    QVBoxLayout* favoritesColumn_;
    ui::SectionLabel* recentLabel_;
    QLabel* noRecent_;
    QWidget* recentBox_;
    QVBoxLayout* recentColumn_;
    QList<PlaceTile*> favorites_;
    QList<PlaceTile*> recent_;
    std::optional<std::vector<route_core::Place>> shown_;
};

}  // namespace vepra
