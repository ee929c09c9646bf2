/*
 * Draws one route on a map and keeps its line in step with the inputs. New inputs go through
 * prepare(), which turns the route's points into path_, and then build(), which sets the polylines
 * and markers from path_ and the inputs. A route above kMostDrawnPoints gets its path from a
 * worker, whose finished handler stores the result and builds again. Until then path_ is empty or
 * holds the previous line, so code that reads it checks it first.
 */
#include "ui/map/route_map.h"

#include "ui/map/map_texts.h"
#include "ui/map/place_map.h"
#include "ui/map/position_marker.h"
#include "ui/map/route_markers.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QFutureWatcher>
#include <QMetaMethod>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace ui {

namespace {
constexpr QRgb primary = AppColors::primary;
constexpr QRgb primaryPressed = AppColors::primaryPressed;
constexpr QRgb muted = AppColors::muted;
constexpr QRgb detour = AppColors::warningAccent;  // the maps' detour colour

route_core::GeoPoint at(double lat, double lng) {
    route_core::GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// The path of a line, none for one without two distinct points (the screens never pass one).
std::optional<route_core::GeoPath> pathOf(const std::vector<route_core::GeoPoint>& points) {
    // A path that cannot be built becomes an empty optional, so callers test for a line instead of
    // handling an exception.
    try {
        return route_core::GeoPath(points);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

std::vector<route_core::GeoPoint> RouteMap::thinned(const std::vector<route_core::GeoPoint>& points, std::size_t most) {
    // A limit below 3 would make `most - 2` zero or wrap around as an unsigned value, so such a
    // call gets its points back as they are.
    if (points.size() <= most || most < 3) return points;
    std::vector<QPointF> world;
    world.reserve(points.size());
    double length = 0;
    for (const auto& p : points) {
        // Distances are measured between projected points, so the spacing is even on the drawn map
        // and not in degrees.
        world.push_back(mercator::project(p));
        if (world.size() > 1)
            length += std::hypot(world.back().x() - world[world.size() - 2].x(),
                                 world.back().y() - world[world.size() - 2].y());
    }
    // Points at least this far apart along a line of this length are at most `most - 2` many,
    // beside the ends.
    const double step = length / static_cast<double>(most - 2);
    // A length of zero, or one that is not a number, fails this test; the two ends then stand for
    // the whole line.
    if (!(step > 0)) return {at(points.front().lat, points.front().lng), at(points.back().lat, points.back().lng)};
    std::vector<route_core::GeoPoint> out;
    out.reserve(most + 1);
    out.push_back(at(points.front().lat, points.front().lng));
    QPointF kept = world.front();
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        // The distance runs from the last kept point, not from the previous one, so short steps
        // add up. With a length of 1 and `most` 12 the step is 0.1: a point 0.06 along a straight
        // line is dropped, one at 0.12 is kept, and the next is measured from 0.12.
        if (std::hypot(world[i].x() - kept.x(), world[i].y() - kept.y()) < step) continue;
        out.push_back(at(points[i].lat, points[i].lng));
        kept = world[i];
    }
    // The last point is added even when it is closer than a step to the one before, so the drawn
    // line ends where the route does.
    out.push_back(at(points.back().lat, points.back().lng));
    return out;
}

MapCaption::MapCaption(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A sentence, in either language: the reading face, never the code one.
    const TextStyle style = AppTypography::body().withSize(12).withWeight(500);
    setFont(style.font());
    setContentsMargins(10, 4, 10, 4);
    setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::hex(style.color)));
}

void MapCaption::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::color(AppColors::white, 240));
    p.drawRoundedRect(rect(), 10, 10);
    // A widget takes one active painter at a time, so this one ends before QLabel opens its own to
    // draw the text over the chip.
    p.end();
    QLabel::paintEvent(event);
}

RouteMap::RouteMap(Inputs inputs, QWidget* parent) : KitMap(parent), inputs_(std::move(inputs)) {
    MapView* v = view();
    connect(v, &MapView::tapped, this, [this](QPointF, route_core::GeoPoint p) { emit tapped(at(p.lat, p.lng)); });
    connect(v, &MapView::longPressed, this,
            [this](QPointF, route_core::GeoPoint p, QPoint g) { emit longPressed(at(p.lat, p.lng), g); });
    connect(v, &MapView::secondaryTapped, this,
            [this](QPointF, route_core::GeoPoint p, QPoint g) { emit secondaryTapped(at(p.lat, p.lng), g); });
    // The condition is worked out when the view asks, so a slot connected to longPressed later
    // counts without telling the view.
    v->setLongPressInUse([this] { return isSignalConnected(QMetaMethod::fromSignal(&RouteMap::longPressed)); });
    prepare();
    view()->setInitialFit(framed(), inputs_.padding);
    // A long route has no path yet, so the fit above covers at most the detour and skipped points.
    // The flag makes the finished worker fit again with the line included.
    frameWhenThinned_ = thinning_;
    build();
}

std::vector<route_core::GeoPoint> RouteMap::framed() const {
    std::vector<route_core::GeoPoint> fit = path_ ? path_->points() : std::vector<route_core::GeoPoint>{};
    fit.insert(fit.end(), inputs_.detourPoints.begin(), inputs_.detourPoints.end());
    fit.insert(fit.end(), inputs_.skippedPoints.begin(), inputs_.skippedPoints.end());
    return fit;
}

void RouteMap::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    prepare();
    build();
}

void RouteMap::frameAll() {
    view()->fitTo(framed(), inputs_.padding);
    // While a line is being thinned this fit uses the old path or none, so it is repeated once the
    // new one arrives.
    if (thinning_) frameWhenThinned_ = true;
}

void RouteMap::prepare() {
    // Routes are compared as objects, not by content: a moved position costs no path work, while
    // an equal route in a new object is prepared again.
    if (inputs_.route == preparedFor_) return;
    // The same line read again (a playing route reloaded): its last thinned line stays drawn
    // until the new one is ready.
    const auto& next = inputs_.route;
    // This compares the size and both ends without reading the points between, so a route that
    // differs only in its middle also keeps the old line meanwhile. It has to run before
    // preparedFor_ takes the new route.
    const bool sameLine = preparedFor_ && next && path_ && preparedFor_->points.size() == next->points.size() &&
                          !next->points.empty() && preparedFor_->points.front() == next->points.front() &&
                          preparedFor_->points.back() == next->points.back();
    preparedFor_ = inputs_.route;
    // The number also rises for a null or short route, so a worker still busy with an earlier long
    // one cannot overwrite what is set here.
    const quint64 preparation = ++preparations_;
    // An outdated worker returns before it touches this flag, so it is cleared here.
    thinning_ = false;
    if (!inputs_.route) {
        path_.reset();
        return;
    }
    if (inputs_.route->points.size() <= kMostDrawnPoints) {
        path_ = pathOf(inputs_.route->points);
        return;
    }
    if (!sameLine) path_.reset();
    // Thinning a long line reads every point: a worker does it, the route held until it is done.
    thinning_ = true;
    auto* watcher = new QFutureWatcher<std::optional<route_core::GeoPath>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, preparation] {
        watcher->deleteLater();
        if (preparation != preparations_) return;
        thinning_ = false;
        path_ = watcher->future().takeResult();
        // The fit has to follow the new path_, because framed() reads it.
        if (frameWhenThinned_) view()->fitTo(framed(), inputs_.padding);
        frameWhenThinned_ = false;
        build();
    });
    // The future is set after the connection is made, so a thinning that ends at once still
    // reaches the handler.
    watcher->setFuture(QtConcurrent::run([route = inputs_.route]() -> std::optional<route_core::GeoPath> {
        try {
            return pathOf(thinned(route->points, kMostDrawnPoints));
        } catch (...) {
            // Out of memory: no line rather than an exception in the event loop.
            return std::nullopt;
        }
    }));
}

void RouteMap::build() {
    setShowTiles(inputs_.showTiles);
    MapView* v = view();

    std::vector<MapPolyline> lines;
    if (inputs_.skippedPoints.size() >= 2) lines.push_back({inputs_.skippedPoints, rgb(muted, 0.35)});
    if (path_) {
        if (!inputs_.position) {
            lines.push_back({path_->points(), rgb(primary)});
        } else {
            // project() places the position on the drawn path and splitAt() cuts it there: the
            // part behind is solid, the part ahead dotted.
            const double m = path_->project(at(inputs_.position->lat, inputs_.position->lng), 0);
            auto [travelled, ahead] = path_->splitAt(m);
            MapPolyline dotted{std::move(ahead), rgb(primary, 0.55)};
            dotted.dotted = true;
            dotted.dotSpacing = 2.0;
            lines.push_back(std::move(dotted));
            lines.push_back({std::move(travelled), rgb(primaryPressed)});
        }
    }
    if (inputs_.detourPoints.size() >= 2) lines.push_back({inputs_.detourPoints, rgb(detour)});
    v->setPolylines(std::move(lines));

    v->clearMarkers();
    if (inputs_.realLocation) v->addMarker(new YouMarker, *inputs_.realLocation);
    if (inputs_.route) {
        // Stops come from the route and not from the path, so they show while a long line is still
        // being thinned.
        for (const auto& w : inputs_.route->waypoints) v->addMarker(new StopMarker(w.name, 16), w.point);
    }
    if (inputs_.drawing) {
        // The first detour point gets its dot here before there are two points to make a line.
        for (const auto& p : inputs_.detourPoints) {
            v->addMarker(new MapDot({14, 14, Qt::white, rgb(detour), 3}, QString()), p);
        }
    }
    if (path_) {
        v->addMarker(new EndMarker, path_->points().back());
        v->addMarker(new StartMarker, path_->points().front());
    }
    if (inputs_.position) {
        // The marker stands at the position as given, which may lie off the line; only the split
        // uses its projection.
        v->addMarker(new PositionMarker(inputs_.position->bearing), at(inputs_.position->lat, inputs_.position->lng));
    }
    const QString name = inputs_.route ? inputs_.route->name : QString();
    v->setAccessibleName(mapText("Map of ", "نقشه‌ی ") + name);
}

}  // namespace ui
