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

    // A route of more points is drawn thinned: on a worker, to points along the line at least its
    // length over this apart, so drawing and following the position cost the same for any route.
    static constexpr std::size_t kMostDrawnPoints = 20'000;

    explicit RouteMap(Inputs inputs, QWidget* parent = nullptr);
    // New inputs; the camera stays where it is, the path is rebuilt only for another route object.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // The line is being thinned on a worker; it shows once that is done.
    bool thinning() const { return thinning_; }
    // The line as drawn (thinned for a long route); none while thinning or without a line, but
    // the last one while the same line read again is thinned.
    const std::optional<route_core::GeoPath>& drawnPath() const { return path_; }

    // The line of at most `most` points: all of them when that many or fewer, else the first, the
    // last and those at least the line's length over `most` from the one kept before (in the
    // map's world units), so it never strays more than that from the line.
    static std::vector<route_core::GeoPoint> thinned(const std::vector<route_core::GeoPoint>& points, std::size_t most);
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
    bool thinning_ = false;
    // The camera frames the line once its thinning is done.
    bool frameWhenThinned_ = false;
    // Counts the routes prepared, so a thinning done for an earlier one is dropped.
    quint64 preparations_ = 0;
};

}  // namespace ui
