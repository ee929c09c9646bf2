/*
 * Shows a route being drawn and reports taps, without adding the tapped point itself. The owner
 * answers a tap by passing the extended list to setInputs, which redraws the line and markers. The
 * opening camera is set once in the constructor, so redrawing does not move the map under the
 * user.
 */
#include "ui/map/draw_map.h"

#include "ui/map/map_texts.h"
#include "ui/map/place_map.h"
#include "ui/map/route_markers.h"
#include "ui/tokens/app_colors.h"

namespace ui {

DrawMap::DrawMap(Inputs inputs, QWidget* parent) : KitMap(parent), inputs_(std::move(inputs)) {
    if (inputs_.fitPoints.size() >= 2) view()->setInitialFit(inputs_.fitPoints, QMarginsF(48, 48, 48, 48), 16);
    else view()->setInitialCenter(inputs_.center, inputs_.zoom);
    connect(view(), &MapView::tapped, this, [this](QPointF, route_core::GeoPoint p) {
        route_core::GeoPoint tapped;
        tapped.lat = p.lat;
        tapped.lng = p.lng;
        emit this->tapped(tapped);
    });
    view()->setAccessibleName(
        mapText("Map to draw a route on. Tap to add a point.", "نقشه برای کشیدن مسیر. برای افزودن نقطه بزنید."));
    build();
}

void DrawMap::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    build();
}

void DrawMap::build() {
    setShowTiles(inputs_.showTiles);
    MapView* v = view();
    const auto& pts = inputs_.points;
    std::vector<MapPolyline> lines;
    if (pts.size() >= 2) lines.push_back({pts, AppColors::color(AppColors::primary)});
    v->setPolylines(std::move(lines));
    // Markers are rebuilt from nothing on each call; without this the earlier ones would pile up.
    v->clearMarkers();
    if (inputs_.realLocation) v->addMarker(new YouMarker, *inputs_.realLocation);
    if (pts.size() >= 3) {
        // Only inner points get a dot: four points give dots at 1 and 2, two points none. A single
        // point has just the start marker.
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            v->addMarker(new MapDot({12, 12, Qt::white, AppColors::color(AppColors::primary), 3}, QString()), pts[i]);
        }
    }
    if (pts.size() >= 2) v->addMarker(new EndMarker, pts.back());
    if (!pts.empty()) v->addMarker(new StartMarker, pts.front());
}

}  // namespace ui
