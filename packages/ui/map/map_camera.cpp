/*
 * Converts between world units, where the map spans 0 to 1, and viewport pixels, and finds the
 * camera that frames a set of points. The centre always falls on the middle of the viewport, and
 * toScreen and toWorld are inverses built on the same scale.
 */
#include "ui/map/map_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

QPointF MapCamera::toScreen(QPointF world) const {
    const double s = scale();
    return {(world.x() - center.x()) * s + viewport.width() / 2, (world.y() - center.y()) * s + viewport.height() / 2};
}

QPointF MapCamera::toWorld(QPointF screen) const {
    const double s = scale();
    return {center.x() + (screen.x() - viewport.width() / 2) / s,
            center.y() + (screen.y() - viewport.height() / 2) / s};
}

LatLngBounds MapCamera::visibleBounds() const {
    const auto nw = toMap(QPointF(0, 0));
    const auto se = toMap(QPointF(viewport.width(), viewport.height()));
    // A viewport wider than the world reaches past its edges, so the longitudes are cut to -180
    // and 180.
    return {se.lat, std::max(-180.0, nw.lng), nw.lat, std::min(180.0, se.lng)};
}

std::optional<MapCamera> MapCamera::fit(const std::vector<route_core::GeoPoint>& points, QSizeF viewport,
                                        QMarginsF padding, double maxFitZoom) {
    if (points.empty()) return std::nullopt;
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const auto& p : points) {
        const QPointF w = mercator::project(p);
        minX = std::min(minX, w.x());
        maxX = std::max(maxX, w.x());
        minY = std::min(minY, w.y());
        maxY = std::max(maxY, w.y());
    }
    MapCamera camera;
    camera.viewport = viewport;
    // Padding larger than the viewport still leaves one pixel, which keeps the logarithm below
    // defined.
    const double availW = std::max(1.0, viewport.width() - padding.left() - padding.right());
    const double availH = std::max(1.0, viewport.height() - padding.top() - padding.bottom());
    const double spanX = maxX - minX, spanY = maxY - minY;
    double zoom = maxFitZoom;
    if (spanX > 0 || spanY > 0) {
        // An axis without extent sets no limit. The tighter axis decides: ratios of 8 and 16 give
        // log2(8), zoom 3. A single point skips this and takes maxFitZoom.
        const double sx = spanX > 0 ? availW / (spanX * mercator::tileSize) : std::numeric_limits<double>::max();
        const double sy = spanY > 0 ? availH / (spanY * mercator::tileSize) : std::numeric_limits<double>::max();
        zoom = std::log2(std::min(sx, sy));
    }
    camera.zoom = std::clamp(std::min(zoom, maxFitZoom), minZoom, maxZoom);
    // Centre the box of points inside the padded area, not inside the whole viewport.
    const double s = camera.scale();
    const QPointF boxCentre((minX + maxX) / 2, (minY + maxY) / 2);
    // Half the padding difference, turned into world units: 100 pixels left and 0 right move the
    // centre 50 pixels west, so the box appears 50 pixels right of the middle.
    const double dx = (padding.left() - padding.right()) / 2 / s;
    const double dy = (padding.top() - padding.bottom()) / 2 / s;
    camera.center = QPointF(boxCentre.x() - dx, std::clamp(boxCentre.y() - dy, 0.0, 1.0));
    return camera;
}

}  // namespace ui
