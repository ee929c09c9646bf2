#pragma once

#include "ui/map/kit_map.h"

#include <optional>
#include <vector>

namespace ui {

// A map on which points are placed by tapping: the points so far as a line with start, end and
// vertex markers; each tap is emitted as `tapped`. Its opening camera is fixed when it is created.
class DrawMap : public KitMap {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<route_core::GeoPoint> points;
        std::vector<route_core::GeoPoint> fitPoints;  // fitted when it holds at least 2
        route_core::GeoPoint center;
        double zoom = 13;
        bool showTiles = true;
        std::optional<route_core::GeoPoint> realLocation;
    };

    explicit DrawMap(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

signals:
    void tapped(route_core::GeoPoint point);

private:
    void build();
    Inputs inputs_;
};

}  // namespace ui
