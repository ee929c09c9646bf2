#pragma once

#include "features/directions/presentation/directions_uses.h"
#include "route_core/model/geo_route.h"

#include <QWidget>

#include <optional>

namespace ui {
class DrawMap;
class KitMap;
class MapCaption;
class RouteMap;
}  // namespace ui

namespace vepra {

class DirectionsController;

// The stops as a straight line until a route exists, then the route; a click sets the stop being
// picked. The map frames the stops again only when asked to (the camera counter) or when the
// computer's location comes or goes, so the view stays where the user moved it.
class DirectionsMap : public QWidget {
    Q_OBJECT
public:
    DirectionsMap(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent = nullptr);

    // The map shown: a ui::DrawMap before a route exists, else a ui::RouteMap.
    ui::KitMap* map() const { return map_; }
    ui::DrawMap* drawMap() const;
    ui::RouteMap* routeMap() const;
    // None while a route is shown.
    ui::MapCaption* caption() const { return caption_; }
    // How many maps were made so far.
    int builds() const { return builds_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void place();
    bool sized() const;

    DirectionsUses uses_;
    DirectionsController& controller_;
    ui::KitMap* map_ = nullptr;
    ui::MapCaption* caption_ = nullptr;
    std::optional<route_core::GeoRoute> mapRoute_;
    int builtCamera_ = -1;
    bool builtWithLocation_ = false;
    int builds_ = 0;
    bool pending_ = false;
};

}  // namespace vepra
