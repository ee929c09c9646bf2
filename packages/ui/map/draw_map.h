#pragma once

#include "ui/map/kit_map.h"

#include <functional>
#include <optional>
#include <vector>

namespace ui {

// A map on which points are placed by tapping: the points so far as a line with start, end and
// vertex markers. Its opening camera is fixed when it is created.
class DrawMap : public KitMap {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<route_core::GeoPoint> points;
        std::function<void(route_core::GeoPoint)> onTap;
        std::vector<route_core::GeoPoint> fitPoints;  // fitted when it holds at least 2
        route_core::GeoPoint center;
        double zoom = 13;
        bool showTiles = true;
        std::optional<route_core::GeoPoint> realLocation;
    };

    explicit DrawMap(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

private:
    void build();
    Inputs inputs_;
};

}  // namespace ui
