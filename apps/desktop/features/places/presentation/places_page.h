#pragma once

#include "features/places/presentation/places_uses.h"
#include "shell/frame/desktop_page.h"

class QBoxLayout;
class QScrollArea;

namespace vepra {

class PickerField;
class PlaceCard;
class PlaceListView;
class PlaceSearchBar;
class PlacesMapCard;

// The places tab: a 320 px column with the place search, the phone, the held or selected place
// and the saved places, beside the map where a place is picked, held and steered.
class PlacesPage : public DesktopPage {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 320;

    explicit PlacesPage(const PlacesUses& uses, QWidget* parent = nullptr);

    QScrollArea* column() const { return scroll_; }
    PlaceSearchBar* searchBar() const { return search_; }
    PickerField* devicePicker() const { return devices_; }
    PlaceCard* placeCard() const { return card_; }
    PlaceListView* placeList() const { return list_; }
    PlacesMapCard* mapCard() const { return map_; }

    // Too narrow for the map beside the column: the map goes below it.
    static bool stacked(int bodyWidth) { return bodyWidth < kColumnWidth + 16 + kLeastMapWidth; }
    static constexpr int kLeastMapWidth = 280;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void refresh();

    PlacesUses uses_;
    QScrollArea* scroll_;
    QBoxLayout* row_ = nullptr;
    PlaceSearchBar* search_;
    PickerField* devices_;
    PlaceCard* card_;
    PlaceListView* list_;
    PlacesMapCard* map_;
};

}  // namespace vepra
