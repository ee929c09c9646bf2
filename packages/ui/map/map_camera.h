#pragma once

#include "ui/map/web_mercator.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace ui {

// The visible part of the map in degrees; edges included.
struct LatLngBounds {
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;

    bool contains(double lat, double lng) const { return lat >= south && lat <= north && lng >= west && lng <= east; }
};

// What the map shows: a centre, a zoom (never rotated) and the viewport it fills.
struct MapCamera {
    static constexpr double minZoom = 3;
    static constexpr double maxZoom = 18;

    QPointF center{0.5, 0.5};  // world units
    double zoom = minZoom;
    QSizeF viewport;

    double scale() const { return mercator::worldSize(zoom); }
    QPointF toScreen(QPointF world) const;
    QPointF toScreen(const route_core::GeoPoint& p) const { return toScreen(mercator::project(p)); }
    QPointF toWorld(QPointF screen) const;
    route_core::GeoPoint toMap(QPointF screen) const { return mercator::unproject(toWorld(screen)); }
    LatLngBounds visibleBounds() const;

    // The camera that shows every point inside the viewport less the padding, at most `maxFitZoom`.
    // Nothing when there is no point.
    static std::optional<MapCamera> fit(const std::vector<route_core::GeoPoint>& points, QSizeF viewport,
                                        QMarginsF padding, double maxFitZoom = maxZoom);
};

}  // namespace ui
