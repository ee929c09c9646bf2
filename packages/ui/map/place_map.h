#pragma once

#include "ui/map/kit_map.h"
#include "ui/map/route_map.h"

#include <optional>

namespace ui {

// The computer's real location: a grey dot with a white border and a soft shadow, 22 px.
class YouMarker : public QWidget {
    Q_OBJECT
public:
    static constexpr int box = 22;
    explicit YouMarker(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A location pin, 40 px, whose box stands above its point so the tip marks it.
class PlacePin : public QWidget {
    Q_OBJECT
public:
    static constexpr int box = 40;
    explicit PlacePin(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The latest request to fly to a point; the counter grows with every request.
struct MapFocus {
    int n = 0;
    route_core::GeoPoint point;
    bool operator==(const MapFocus&) const = default;
};

// A map of one place being picked: the real location, the picked place and the held position; taps are
// emitted as `picked`; the camera flies only when a new focus request arrives.
class PlaceMap : public KitMap {
    Q_OBJECT
public:
    struct Inputs {
        route_core::GeoPoint start;
        std::optional<MapFocus> focus;
        std::optional<route_core::GeoPoint> selected;
        std::optional<MapPosition> held;
        std::optional<route_core::GeoPoint> realLocation;
        double zoom = 15;
        bool showTiles = true;
    };

    explicit PlaceMap(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

signals:
    void picked(route_core::GeoPoint point);

private:
    void build();
    Inputs inputs_;
};

}  // namespace ui
