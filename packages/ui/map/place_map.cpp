/*
 * Shows a map for picking one place and paints two of its markers: a grey dot for the real
 * location and a pin for the picked place. The inputs are the map's whole state: setInputs stores
 * new ones, moves the camera if they bring a new focus request, and then rebuilds the markers. A
 * tap changes nothing here. It only emits the point, and the pin moves once the receiver passes
 * back inputs with that point selected.
 */
#include "ui/map/place_map.h"

#include "ui/map/map_texts.h"
#include "ui/map/position_marker.h"
#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

YouMarker::YouMarker(QWidget* parent) : QWidget(parent) {
    setFixedSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(mapText("Your real location", "موقعیت واقعی شما"));
}

void YouMarker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(box / 2.0, box / 2.0);
    p.setPen(Qt::NoPen);
    // A shadow at 20 % spread softly past the edge.
    for (int i = 3; i >= 1; --i) {
        // The largest and faintest circle comes first: radii 10.8, 10.2 and 9.6 with alpha 12, 17
        // and 25, so the overlaps darken towards the dot.
        p.setBrush(AppColors::color(AppColors::shadow, 51 / (i + 1)));
        p.drawEllipse(c + QPointF(0, 1), box / 2.0 - 2 + i * 0.6, box / 2.0 - 2 + i * 0.6);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(c, box / 2.0 - 1, box / 2.0 - 1);
    p.setBrush(AppColors::color(AppColors::muted));
    p.drawEllipse(c, box / 2.0 - 5, box / 2.0 - 5);
}

PlacePin::PlacePin(QWidget* parent) : QWidget(parent) {
    setFixedSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

namespace {
// A pin of height `h` whose tip lies at `tip`.
QPainterPath pinPath(QPointF tip, double h) {
    const double r = h * 0.36;
    // At height 40 the radius is 14.4 and the centre lies 24 above the tip, so the head ends 38.4
    // above it and fits the 40 px box.
    const QPointF centre(tip.x(), tip.y() - h + r + h * 0.04);
    QPainterPath path;
    path.moveTo(tip);
    path.cubicTo(tip.x() - r * 0.4, tip.y() - h * 0.25, centre.x() - r, centre.y() + r * 0.6, centre.x() - r,
                 centre.y());
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 180, -180);
    path.cubicTo(centre.x() + r, centre.y() + r * 0.6, tip.x() + r * 0.4, tip.y() - h * 0.25, tip.x(), tip.y());
    QPainterPath hole;
    hole.addEllipse(centre, r * 0.42, r * 0.42);
    return path.subtracted(hole);
}
}  // namespace

void PlacePin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF tip(box / 2.0, box - 1.0);
    p.fillPath(pinPath(tip, 40), Qt::white);
    p.fillPath(pinPath(QPointF(tip.x(), tip.y() - 3), 34), AppColors::color(AppColors::primary));
}

PlaceMap::PlaceMap(Inputs inputs, QWidget* parent) : KitMap(parent), inputs_(std::move(inputs)) {
    view()->setInitialCenter(inputs_.start, inputs_.zoom);
    connect(view(), &MapView::tapped, this, [this](QPointF, route_core::GeoPoint p) {
        route_core::GeoPoint pick;
        pick.lat = p.lat;
        pick.lng = p.lng;
        emit picked(pick);
    });
    view()->setAccessibleName(mapText("Map. Tap to pick a place.", "نقشه. برای انتخاب یک مکان بزنید."));
    build();
}

void PlaceMap::setInputs(Inputs inputs) {
    const std::optional<MapFocus> previous = inputs_.focus;
    inputs_ = std::move(inputs);
    // The counter takes part in the comparison, so asking again for the same point still flies
    // there, while an unchanged request leaves the camera where the user put it.
    if (inputs_.focus && inputs_.focus != previous) {
        // A zoom of 12 becomes 14 and one of 20 becomes 18.
        view()->moveTo(inputs_.focus->point, std::clamp(inputs_.zoom, 14.0, 18.0));
    }
    build();
}

void PlaceMap::build() {
    setShowTiles(inputs_.showTiles);
    MapView* v = view();
    v->clearMarkers();
    if (inputs_.realLocation) v->addMarker(new YouMarker, *inputs_.realLocation);
    if (inputs_.selected) v->addMarker(new PlacePin, *inputs_.selected, QPointF(0.5, 1.0));
    if (inputs_.held) {
        route_core::GeoPoint at;
        at.lat = inputs_.held->lat;
        at.lng = inputs_.held->lng;
        v->addMarker(new PositionMarker(inputs_.held->bearing), at);
    }
}

}  // namespace ui
