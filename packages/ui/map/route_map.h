#pragma once

#include "ui/map/kit_map.h"

#include "route_core/geo/geo_path.h"
#include "route_core/model/geo_route.h"

#include <QLabel>

#include <memory>
#include <optional>
#include <vector>

namespace ui {

// A position with its heading in degrees clockwise from north.
struct MapPosition {
    double lat = 0;
    double lng = 0;
    double bearing = 0;
    bool operator==(const MapPosition&) const = default;
};

// A small caption chip over a map, monospace on translucent white; it lets pointer events through.
class MapCaption : public QLabel {
    Q_OBJECT
public:
    explicit MapCaption(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The map of one route: its line (split at the playing position), a detour and the part it skips,
// the stops, start and end, the computer's location and the simulated position. Gestures come out
// as signals carrying the map point; long presses are taken only while `longPressed` is connected.
class RouteMap : public KitMap {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<const route_core::GeoRoute> route;  // at least two distinct points
        std::optional<MapPosition> position;
        std::vector<route_core::GeoPoint> detourPoints;
        std::vector<route_core::GeoPoint> skippedPoints;
        bool drawing = false;
        bool showTiles = true;
        QMarginsF padding{36, 36, 36, 36};
        std::optional<route_core::GeoPoint> realLocation;
    };

    explicit RouteMap(Inputs inputs, QWidget* parent = nullptr);
    // New inputs; the camera stays where it is, the path is rebuilt only for another route object.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // Frames the line, a detour and the part it skips again, as the map opened: for a road that
    // changed under a playing route.
    void frameAll();

signals:
    void tapped(route_core::GeoPoint point);
    // `global` is the pointer's screen position.
    void longPressed(route_core::GeoPoint point, QPoint global);
    void secondaryTapped(route_core::GeoPoint point, QPoint global);

private:
    void prepare();
    void build();
    // Every point the camera frames: the line, a detour and the part it skips.
    std::vector<route_core::GeoPoint> framed() const;

    Inputs inputs_;
    std::shared_ptr<const route_core::GeoRoute> preparedFor_;
    std::optional<route_core::GeoPath> path_;
};

}  // namespace ui
