#pragma once

#include "features/places/presentation/places_uses.h"
#include "route_core/place/place.h"
#include "ui/widgets/keyed_list_model.h"

#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ui {
class ElidedLabel;
class ModelRows;
class SectionLabel;
class TapSurface;
}  // namespace ui

namespace vepra {

// One saved place: its star, name and coordinates, and a delete button. A tap on the row picks
// the place.
class PlaceTile : public QWidget {
    Q_OBJECT
public:
    explicit PlaceTile(route_core::Place place, QWidget* parent = nullptr);

    const route_core::Place& place() const { return place_; }
    ui::TapSurface* row() const { return row_; }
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
    ui::TapSurface* row_;
    QToolButton* star_;
    QToolButton* remove_;
    ui::ElidedLabel* title_;
    ui::ElidedLabel* subtitle_;
};

// Saved places in the order shown, for the places list.
class PlaceListModel : public ui::KeyedListModel<route_core::Place> {
    Q_OBJECT
public:
    explicit PlaceListModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
};

// The saved-places list: the favourites and the recently held places, most recently used first
// in each. A change of one place remakes only its tile.
class PlaceListView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceListView(const PlacesUses& uses, QWidget* parent = nullptr);

    QList<PlaceTile*> favoriteTiles() const;
    QList<PlaceTile*> recentTiles() const;
    PlaceListModel* favoritesModel() const { return favoritesModel_; }
    PlaceListModel* recentModel() const { return recentModel_; }
    ui::SectionLabel* favoritesLabel() const { return favoritesLabel_; }
    ui::SectionLabel* recentLabel() const { return recentLabel_; }
    QLabel* noFavorites() const { return noFavorites_; }
    QLabel* noRecent() const { return noRecent_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh();
    PlaceTile* tile(const route_core::Place& place, QWidget* parent);

    PlacesUses uses_;
    ui::SectionLabel* favoritesLabel_;
    QLabel* noFavorites_;
    PlaceListModel* favoritesModel_;
    ui::ModelRows* favoritesBox_;
    ui::SectionLabel* recentLabel_;
    QLabel* noRecent_;
    PlaceListModel* recentModel_;
    ui::ModelRows* recentBox_;
};

}  // namespace vepra
