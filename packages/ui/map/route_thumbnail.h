#pragma once

#include "route_core/model/geo_point.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace ui {

// A library route's 64 px painted preview: its preview points as a line and its stops as dots,
// north up, without a map or tiles.
class RouteThumbnail : public QWidget {
    Q_OBJECT
public:
    using Points = std::shared_ptr<const std::vector<route_core::GeoPoint>>;
    static constexpr int side = 64;

    RouteThumbnail(Points points, Points stops, QWidget* parent = nullptr);
    // Repaints only when either list is another object than before.
    void setRoute(Points points, Points stops);
    int paintCount() const { return paints_; }

    // The painting on a canvas of the given size, for the widget and for tests.
    static void paint(QPainter& painter, QSizeF size, const std::vector<route_core::GeoPoint>& points,
                      const std::vector<route_core::GeoPoint>& stops);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Points points_;
    Points stops_;
    int paints_ = 0;
};

}  // namespace ui
