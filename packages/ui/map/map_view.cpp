/*
 * Draws a map that can be panned and zoomed, and turns mouse, wheel and touch input into camera
 * moves and tap signals. Changes of centre and zoom end in applyCamera, which limits the values,
 * moves the child widgets, schedules a repaint and emits cameraChanged. The left button and a
 * single finger share the pointerDown, pointerMove and pointerUp steps, with timers for long
 * presses, delayed taps and flings. The framed_ flag says whether a resize may run the initial
 * camera again. The view becomes ready at its first resize to a non-empty size.
 */
#include "ui/map/map_view.h"

#include "ui/widgets/guarded.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

MapView::MapView(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget before a paint, so paintEvent has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);
    setLayoutDirection(Qt::LeftToRight);  // maps read left to right in every language
    camera_.viewport = QSizeF(size());
    longPressTimer_.setSingleShot(true);
    longPressTimer_.setInterval(longPressMs);
    connect(&longPressTimer_, &QTimer::timeout, this, [this] {
        if (!pressed_ || dragging_) return;
        // Set before the signal goes out, so the release that follows is not also taken as a tap
        // and further movement starts no drag.
        longPressed_ = true;
        const QPointF at = pressPos_;
        guarded("map", [&] { emit longPressed(at, camera_.toMap(at), mapToGlobal(at.toPoint())); });
    });
    tapTimer_.setSingleShot(true);
    connect(&tapTimer_, &QTimer::timeout, this, &MapView::flushTap);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // About 60 steps a second. flingStep measures the time that really passed, so a late tick
    // makes the motion coarser but not slower.
    flingTimer_.setInterval(16);
    connect(&flingTimer_, &QTimer::timeout, this, &MapView::flingStep);
    clock_.start();
}

MapView::~MapView() = default;

bool MapView::longPressInUse() const {
    if (longPressInUse_) return longPressInUse_();
    return isSignalConnected(QMetaMethod::fromSignal(&MapView::longPressed));
}

void MapView::setLongPressInUse(std::function<bool()> inUse) { longPressInUse_ = std::move(inUse); }

// Only stores the function and moves nothing. On a view that is already ready it takes effect at
// the next resize, and only while framed_ holds.
void MapView::setInitialCamera(std::function<MapCamera(QSizeF)> make) {
    initialCamera_ = std::move(make);
}

void MapView::setInitialCenter(const route_core::GeoPoint& center, double zoom) {
    setInitialCamera([center, zoom](QSizeF viewport) {
        MapCamera c;
        c.viewport = viewport;
        c.center = mercator::project(center);
        c.zoom = zoom;
        return c;
    });
}

void MapView::setInitialFit(std::vector<route_core::GeoPoint> points, QMarginsF padding, double maxZoom) {
    // The points are kept by value in the function because it runs again at each resize while the
    // view stays framed. When no fit is possible, a default camera with the right viewport is
    // used.
    setInitialCamera([points = std::move(points), padding, maxZoom](QSizeF viewport) {
        auto fitted = MapCamera::fit(points, viewport, padding, maxZoom);
        if (fitted) return *fitted;
        MapCamera c;
        c.viewport = viewport;
        return c;
    });
}

void MapView::fitTo(std::vector<route_core::GeoPoint> points, QMarginsF padding, double maxZoom) {
    if (!ready_ || size().isEmpty()) {
        setInitialFit(std::move(points), padding, maxZoom);
        return;
    }
    // The points are read here before they are moved into the stored fit. When no camera fits
    // them, the view and its earlier framing stay as they were.
    if (auto fitted = MapCamera::fit(points, QSizeF(size()), padding, maxZoom)) {
        applyCamera(*fitted);
        // Framed again at the next size, until the camera is moved.
        setInitialFit(std::move(points), padding, maxZoom);
        framed_ = true;
    }
}

void MapView::setCamera(QPointF worldCenter, double zoom) {
    // Without this the next resize would put the framed camera back. Drags and flings come through
    // here too. Before the first size, a stored initial camera still replaces whatever is set
    // here.
    framed_ = false;
    MapCamera next = camera_;
    next.center = worldCenter;
    next.zoom = zoom;
    applyCamera(next);
}

void MapView::moveTo(const route_core::GeoPoint& center, double zoom) { setCamera(mercator::project(center), zoom); }

void MapView::applyCamera(MapCamera next) {
    next.viewport = QSizeF(size());
    next.zoom = std::clamp(next.zoom, MapCamera::minZoom, MapCamera::maxZoom);
    next.center.setY(std::clamp(next.center.y(), 0.0, 1.0));
    // East and west join up, so x wraps into 0 to 1: 1.2 becomes 0.2 and -0.1 becomes 0.9. North
    // and south do not, which is why y is clamped instead.
    const double wrapped = next.center.x() - std::floor(next.center.x());
    next.center.setX(wrapped);
    // Compared before camera_ is overwritten, and without the viewport, so a resize that keeps
    // centre and zoom emits nothing.
    const bool moved = next.center != camera_.center || next.zoom != camera_.zoom;
    camera_ = next;
    placeAll();
    update();
    if (moved && ready_) emit cameraChanged();
}

void MapView::zoomAround(QPointF local, double newZoom) {
    framed_ = false;
    // Clamped before the centre is worked out. If only applyCamera did it, the centre would belong
    // to a different scale and the map would slide at the zoom limits.
    newZoom = std::clamp(newZoom, MapCamera::minZoom, MapCamera::maxZoom);
    const QPointF world = camera_.toWorld(local);
    MapCamera next = camera_;
    next.zoom = newZoom;
    // Keep the map point under the pointer where it is.
    const double s = next.scale();
    // In a view 400 px wide, a pointer at x = 300 is 100 px right of the middle, so the new centre
    // lies 100 / s world units left of the point under the pointer.
    next.center = QPointF(world.x() - (local.x() - width() / 2.0) / s, world.y() - (local.y() - height() / 2.0) / s);
    applyCamera(next);
}

void MapView::setBaseLayer(MapLayer* layer) {
    // Setting the same layer again must stop here, or the delete below would destroy the layer
    // about to be used.
    if (layer == baseLayer_) return;
    delete baseLayer_;
    baseLayer_ = layer;
    if (baseLayer_) {
        baseLayer_->setParent(this);
        connect(baseLayer_, &MapLayer::changed, this, qOverload<>(&QWidget::update));
    }
    update();
}

// worldLines_ keeps the same order and length as polylines_, because paintEvent looks both up by
// one index.
void MapView::setPolylines(std::vector<MapPolyline> lines) {
    polylines_ = std::move(lines);
    // Projected once here, so a paint only scales and shifts.
    worldLines_.clear();
    worldLines_.reserve(polylines_.size());
    for (const MapPolyline& line : polylines_) {
        std::vector<QPointF> world;
        world.reserve(line.points.size());
        for (const auto& pt : line.points) world.push_back(mercator::project(pt));
        worldLines_.push_back(std::move(world));
    }
    update();
}

std::vector<QPolygonF> MapView::screenPieces(const std::vector<QPointF>& world, const MapCamera& camera, double margin) {
    // What a paint strokes: the parts of the line near the view, and of each part only the points
    // where it bends by more than half a pixel. A run of points is one segment while every point
    // of it lies within the tolerance of one ray from the run's start (the directions each allows
    // still overlap) and none turns back. A long line costs a pass over its points, not a stroke
    // of every one of them.
    constexpr double kTolerance = 0.5;
    // A screen position is world * s + d. With s = 1000, centre x 0.5 and a width of 400, dx is
    // 200 - 500 = -300, so world x 0.5 lands at 200, the middle.
    const double s = camera.scale();
    const double dx = camera.viewport.width() / 2 - camera.center.x() * s;
    const double dy = camera.viewport.height() / 2 - camera.center.y() * s;
    const double left = -margin, top = -margin;
    const double right = camera.viewport.width() + margin, bottom = camera.viewport.height() + margin;
    const auto outside = [&](QPointF q) {
        // One bit for each edge the point lies beyond. Above left gives 1 | 4 = 5 and above right
        // 2 | 4 = 6; they share bit 4, so a segment between them stays above the view. Plain left
        // (1) and right (2) share nothing, so that segment is kept, as it may cross.
        return (q.x() < left ? 1 : 0) | (q.x() > right ? 2 : 0) | (q.y() < top ? 4 : 0) | (q.y() > bottom ? 8 : 0);
    };
    std::vector<QPolygonF> pieces;
    QPolygonF piece;
    // The directions from the piece's last point that pass near every point of the run since.
    bool aimed = false;
    double centre = 0, lo = 0, hi = 0, reach = 0;
    const auto fits = [&](QPointF q) {
        const QPointF d = q - piece.constLast();
        const double distance = std::hypot(d.x(), d.y());
        // This close, the point has no useful direction, and below the tolerance the quotient
        // passed to asin would exceed 1.
        if (distance <= kTolerance) return true;
        const double angle = std::atan2(d.y(), d.x());
        // The angle by which a ray may miss the point and still pass within half a pixel: at 10 px
        // it is asin(0.05), about 0.05 rad.
        const double spread = std::asin(kTolerance / distance);
        if (!aimed) {
            aimed = true;
            centre = angle;
            lo = -spread;
            hi = spread;
            reach = distance;
            return true;
        }
        // Brings the difference into -pi to pi, so directions of 3.1 and -3.1 count as 0.08 apart
        // and not 6.2.
        const double turn = std::remainder(angle - centre, 2 * std::numbers::pi);
        if (turn < lo || turn > hi || distance < reach - kTolerance) return false;
        // The allowed range only narrows. A first point at 10 px allows -0.05 to 0.05; a second at
        // 20 px, turned by 0.04, allows 0.015 to 0.065, leaving 0.015 to 0.05. A third point
        // turned by 0 is then refused and starts a new run.
        lo = std::max(lo, turn - spread);
        hi = std::min(hi, turn + spread);
        reach = std::max(reach, distance);
        return true;
    };
    const auto keep = [&](QPointF q) {
        piece << q;
        aimed = false;
    };
    const auto flush = [&] {
        // A piece with a single point has nothing to stroke and is dropped.
        if (piece.size() >= 2) pieces.push_back(std::move(piece));
        piece = QPolygonF();
        aimed = false;
    };
    QPointF prev;
    int prevCode = 0;
    for (std::size_t i = 0; i < world.size(); ++i) {
        const QPointF q(world[i].x() * s + dx, world[i].y() * s + dy);
        const int code = outside(q);
        if (i == 0) {
            prev = q;
            prevCode = code;
            continue;
        }
        if ((prevCode & code) != 0) {
            // Both ends beyond one edge: the segment cannot show, so the piece ends at its start.
            if (!piece.isEmpty()) {
                // The run may have taken prev in without storing it, so it is added unless it is
                // already the last point.
                if (piece.constLast() != prev) piece << prev;
                flush();
            }
        } else {
            // The piece starts at prev even when that lies outside, so the line enters from beyond
            // the edge.
            if (piece.isEmpty()) keep(prev);
            if (!fits(q)) {
                // The line bends here: the run ends at the point before, and the next one starts there.
                keep(prev);
                // keep has cleared the direction, so this call accepts q and aims the new run at
                // it; its result does not matter.
                fits(q);
            }
            // The last point is stored even if it fits the run, since otherwise the line would
            // stop short of its end.
            if (i + 1 == world.size()) keep(q);
        }
        prev = q;
        prevCode = code;
    }
    flush();
    return pieces;
}

void MapView::addMarker(QWidget* marker, const route_core::GeoPoint& point, QPointF anchor) {
    marker->setParent(this);
    markers_.push_back({marker, point, anchor});
    // Placed before it is shown, so it does not appear first at its old position. The anchor uses
    // the marker's current size, so size it before adding it.
    placeMarker(markers_.back());
    marker->show();
    restack();
}

void MapView::moveMarker(QWidget* marker, const route_core::GeoPoint& point) {
    for (auto& m : markers_) {
        if (m.widget == marker) {
            m.point = point;
            placeMarker(m);
        }
    }
}

void MapView::removeMarker(QWidget* marker) {
    // Entries whose widget was destroyed elsewhere are cleared out too. The marker is deleted
    // below whether or not it was in the list.
    std::erase_if(markers_, [&](const Marker& m) { return m.widget == marker || !m.widget; });
    delete marker;
}

void MapView::clearMarkers() {
    for (auto& m : markers_) delete m.widget.data();
    markers_.clear();
}

std::vector<QWidget*> MapView::markers() const {
    std::vector<QWidget*> out;
    for (const auto& m : markers_) {
        if (m.widget) out.push_back(m.widget);
    }
    return out;
}

void MapView::reorderMarkers(const std::vector<QWidget*>& order) {
    std::vector<Marker> listed, rest;
    for (auto& m : markers_) {
        if (!m.widget) continue;
        (std::find(order.begin(), order.end(), m.widget.data()) == order.end() ? rest : listed).push_back(m);
    }
    // The sort key is the position in `order`, found by a linear search at each comparison, so
    // this suits short lists.
    std::sort(listed.begin(), listed.end(), [&](const Marker& a, const Marker& b) {
        return std::find(order.begin(), order.end(), a.widget.data()) < std::find(order.begin(), order.end(), b.widget.data());
    });
    markers_ = std::move(rest);
    markers_.insert(markers_.end(), listed.begin(), listed.end());
    restack();
}

void MapView::addOverlay(QWidget* overlay, std::function<QPoint(QSize, QSize)> place) {
    overlay->setParent(this);
    overlays_.push_back({overlay, std::move(place)});
    overlay->adjustSize();
    // The view may have no size yet, so `place` must cope with an empty one. It is asked again
    // whenever the camera is applied.
    overlay->move(overlays_.back().place(size(), overlay->size()));
    overlay->show();
    overlay->raise();
}

void MapView::placeMarker(Marker& m) {
    if (!m.widget) return;
    const QPointF at = camera_.toScreen(m.point);
    const QSize s = m.widget->size();
    // With anchor (0.5, 1) a marker of 20 by 30 px whose point is at (100, 100) gets its corner at
    // (90, 70), so its bottom middle touches the point.
    m.widget->move(QPoint(qRound(at.x() - m.anchor.x() * s.width()), qRound(at.y() - m.anchor.y() * s.height())));
}

void MapView::placeAll() {
    for (auto& m : markers_) placeMarker(m);
    for (auto& o : overlays_) {
        if (!o.widget) continue;
        // Sized again before placing, because `place` is given the overlay's size and its content
        // may have changed.
        o.widget->adjustSize();
        o.widget->move(o.place(size(), o.widget->size()));
    }
}

// Each raise puts a widget on top of its siblings, so list order becomes bottom to top, and
// overlays must come after the markers.
void MapView::restack() {
    for (auto& m : markers_) {
        if (m.widget) m.widget->raise();
    }
    for (auto& o : overlays_) {
        if (o.widget) o.widget->raise();
    }
}

void MapView::resizeEvent(QResizeEvent*) {
    // Nothing can be framed in an empty area, so the first camera waits and a ready view keeps its
    // last one.
    if (size().isEmpty()) return;
    if (!ready_) {
        if (!initialCamera_) {
            MapCamera c = camera_;
            applyCamera(c);
        } else {
            applyCamera(initialCamera_(QSizeF(size())));
            framed_ = true;
        }
        // Set after the opening camera, so that one emits no cameraChanged, and before the signal,
        // so a slot calling fitTo frames at once instead of storing the fit.
        ready_ = true;
        emit ready();
        return;
    }
    // A map that still shows what it framed frames it again at its new size; one the user or the
    // program moved keeps its centre and zoom.
    if (framed_ && initialCamera_) {
        applyCamera(initialCamera_(QSizeF(size())));
    } else {
        applyCamera(camera_);
    }
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(background));
    camera_.viewport = QSizeF(size());
    if (baseLayer_) baseLayer_->paint(p, camera_, devicePixelRatioF());
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < polylines_.size(); ++i) {
        const MapPolyline& line = polylines_[i];
        if (line.points.size() < 2) continue;
        QPen pen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (line.dotted) {
            // Round-capped near-zero dashes are dots one line width across.
            const double dot = 0.001;
            // Dash lengths count in pen widths: at width 6 and spacing 2.0 the dots are 12 px
            // apart. The lower bound keeps the gap above zero for very small spacings.
            pen.setDashPattern({dot, std::max(0.01, line.dotSpacing - dot)});
        }
        p.setPen(pen);
        // Beyond the round caps, so no piece ends where it would show.
        for (const QPolygonF& piece : screenPieces(worldLines_[i], camera_, line.width + 2)) p.drawPolyline(piece);
    }
}

int MapView::doubleTapMs() const { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

// The clock is checked as well as the stored tap, because the timer that clears the tap can fire
// late.
bool MapView::nearPendingTap(QPointF pos) const {
    if (!pendingTap_) return false;
    const int distance = std::max(dragThreshold, QGuiApplication::styleHints()->mouseDoubleClickDistance());
    return (pos - *pendingTap_).manhattanLength() <= distance && clock_.elapsed() - pendingTapAt_ <= doubleTapMs();
}

void MapView::holdTap(QPointF pos) {
    // An earlier tap still waiting is reported first, so two quick taps in different places both
    // arrive, in order.
    flushTap();
    pendingTap_ = pos;
    pendingTapAt_ = clock_.elapsed();
    tapTimer_.start(doubleTapMs());
}

void MapView::flushTap() {
    tapTimer_.stop();
    if (!pendingTap_) return;
    const QPointF at = *pendingTap_;
    // Cleared before the signal, so a slot that leads back here finds nothing waiting and the tap
    // is reported once.
    pendingTap_.reset();
    guarded("map", [&] { emit tapped(at, camera_.toMap(at)); });
}

void MapView::pointerDown(QPointF pos) {
    flingTimer_.stop();
    pressed_ = true;
    dragging_ = false;
    longPressed_ = false;
    pressPos_ = lastPos_ = pos;
    recent_.clear();
    recent_.emplace_back(clock_.elapsed(), pos);
    // Without a listener a held click stays a tap.
    if (longPressInUse()) longPressTimer_.start();
}

void MapView::pointerMove(QPointF pos) {
    if (!pressed_) return;
    // The distance is the sum of both axes, so 3 px right and 3 px down already reach the
    // threshold of 6. After a long press no drag starts.
    if (!dragging_ && (pos - pressPos_).manhattanLength() >= dragThreshold && !longPressed_) {
        dragging_ = true;
        longPressTimer_.stop();
    }
    if (dragging_) {
        // lastPos_ also follows moves below the threshold, so the map does not jump when a drag
        // begins: pressed at 100 and moved to 104, then 108, it pans by 4 px, not 8.
        const QPointF delta = pos - lastPos_;
        const double s = camera_.scale();
        setCamera(camera_.center - QPointF(delta.x() / s, delta.y() / s), camera_.zoom);
        // Keeps roughly the last 80 ms of positions, and at least two, so the fling takes its
        // speed from the end of the drag rather than from its average.
        recent_.emplace_back(clock_.elapsed(), pos);
        while (recent_.size() > 2 && recent_.back().first - recent_.front().first > 80) recent_.pop_front();
    }
    lastPos_ = pos;
}

void MapView::pointerUp(QPointF pos) {
    if (!pressed_) return;
    pressed_ = false;
    longPressTimer_.stop();
    if (dragging_) {
        dragging_ = false;
        if (recent_.size() >= 2) {
            const auto& [t0, p0] = recent_.front();
            const auto& [t1, p1] = recent_.back();
            // At least 1 ms, so two samples at the same moment do not divide by zero. A move of 40
            // px in 80 ms gives 500 px per second.
            const double dt = std::max<qint64>(1, t1 - t0) / 1000.0;
            const QPointF v = (p1 - p0) / dt;
            // A finger or button held still for 60 ms before the release means the user stopped on
            // purpose, so no fling starts.
            if (clock_.elapsed() - t1 < 60 && std::hypot(v.x(), v.y()) > 300) {
                flingVelocity_ = v;
                flingLast_ = clock_.elapsed();
                flingTimer_.start();
            }
        }
        return;
    }
    if (longPressed_) return;
    holdTap(pos);
}

// Ends the press without a tap or a fling; a release that still follows finds pressed_ false and
// does nothing.
void MapView::cancelPointer() {
    pressed_ = false;
    dragging_ = false;
    longPressTimer_.stop();
}

void MapView::mousePressEvent(QMouseEvent* event) {
    // A press elsewhere, or of another button, ends the wait for a second click.
    if (event->button() != Qt::LeftButton || !nearPendingTap(event->position())) flushTap();
    if (event->button() == Qt::LeftButton) pointerDown(event->position());
    else flingTimer_.stop();
    event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent* event) { pointerMove(event->position()); }

void MapView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (event->button() == Qt::RightButton) {
        const QPoint global = event->globalPosition().toPoint();
        guarded("map", [&] { emit secondaryTapped(pos, camera_.toMap(pos), global); });
        return;
    }
    if (event->button() == Qt::LeftButton) pointerUp(pos);
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Both clicks of a double click only zoom in: the first one's tap is dropped, the second
    // press is no tap of its own.
    tapTimer_.stop();
    pendingTap_.reset();
    cancelPointer();
    // Goes to the next whole level from the nearest one: 12.4 becomes 13 and 12.6 becomes 14.
    zoomAround(event->position(), std::round(camera_.zoom) + 1);
}

void MapView::wheelEvent(QWheelEvent* event) {
    // Qt counts in eighths of a degree, so a usual 15 degree notch is 120 and zooms by half a
    // level. Finer devices give fractions of that.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) zoomAround(event->position(), camera_.zoom + steps * 0.5);
    event->accept();
}

bool MapView::touchEvent(QTouchEvent* event) {
    const auto& points = event->points();
    if (event->type() == QEvent::TouchBegin) {
        // A finger that lands on a marker is the marker's: Qt then hands it on as mouse input.
        if (points.isEmpty() || childAt(points.first().position().toPoint())) return false;
        touching_ = true;
        pinching_ = false;
        const QPointF pos = points.first().position();
        if (points.size() >= 2) {
            // Two fingers at once: a pinch from the start.
            flushTap();
            flingTimer_.stop();
        } else if (nearPendingTap(pos)) {
            // The second tap: held and dragged it zooms, let go it zooms in one level.
            tapTimer_.stop();
            pendingTap_.reset();
            flingTimer_.stop();
            doubleTapArmed_ = true;
            doubleTapDragging_ = false;
            doubleTapAnchor_ = pos;
            doubleTapZoom_ = camera_.zoom;
        } else {
            flushTap();
            pointerDown(pos);
        }
        event->accept();
        if (points.size() < 2) return true;
    }
    // A touch that was refused at its start is refused to its end.
    if (!touching_) return false;
    if (event->type() == QEvent::TouchCancel) {
        touching_ = pinching_ = doubleTapArmed_ = doubleTapDragging_ = false;
        cancelPointer();
        return true;
    }
    // The fingers still down.
    QList<QPointF> down;
    for (const auto& p : points) {
        if (p.state() != QEventPoint::Released) down << p.position();
    }
    if (down.size() >= 2) {
        const QPointF middle = (down[0] + down[1]) / 2;
        // At least 1 px, so fingers on the same spot neither divide by zero nor ask for the
        // logarithm of zero.
        const double distance = std::max(1.0, QLineF(down[0], down[1]).length());
        if (!pinching_) {
            pinching_ = true;
            doubleTapArmed_ = doubleTapDragging_ = false;
            cancelPointer();
            pinchDistance_ = distance;
            pinchZoom_ = camera_.zoom;
            pinchWorld_ = camera_.toWorld(middle);
        }
        // Zoom by the fingers' spread and keep the first map point under their middle.
        MapCamera next = camera_;
        // Measured from the pinch's start, so errors do not add up: a spread growing from 100 to
        // 200 px adds log2(2) = 1 level. Clamped before the scale is taken, so the centre matches
        // the zoom really used.
        next.zoom = std::clamp(pinchZoom_ + std::log2(distance / pinchDistance_), MapCamera::minZoom, MapCamera::maxZoom);
        const double s = next.scale();
        next.center = QPointF(pinchWorld_.x() - (middle.x() - width() / 2.0) / s,
                              pinchWorld_.y() - (middle.y() - height() / 2.0) / s);
        // applyCamera leaves this flag alone, so a pinch has to clear it itself or the next resize
        // would undo it.
        framed_ = false;
        applyCamera(next);
        return true;
    }
    const bool ended = event->type() == QEvent::TouchEnd;
    if (pinching_) {
        // A pinch ends only when every finger is up; the one left does not pan.
        if (ended) touching_ = pinching_ = false;
        return true;
    }
    const QPointF pos = points.isEmpty() ? lastPos_ : points.first().position();
    if (doubleTapArmed_) {
        if (!doubleTapDragging_ && (pos - doubleTapAnchor_).manhattanLength() >= dragThreshold) doubleTapDragging_ = true;
        if (doubleTapDragging_) {
            // Down zooms in, up zooms out, around the point first tapped.
            const double zoom = doubleTapZoom_ + (pos.y() - doubleTapAnchor_.y()) / doubleTapDragPx;
            zoomAround(doubleTapAnchor_, zoom);
        }
        if (ended) {
            if (!doubleTapDragging_) zoomAround(doubleTapAnchor_, std::round(camera_.zoom) + 1);
            touching_ = doubleTapArmed_ = doubleTapDragging_ = false;
        }
        return true;
    }
    if (ended) {
        touching_ = false;
        pointerUp(pos);
    } else {
        pointerMove(pos);
    }
    return true;
}

bool MapView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // A refused touch goes on to the base class unaccepted, which is what lets Qt offer it as
        // mouse input.
        if (touchEvent(static_cast<QTouchEvent*>(event))) return true;
        break;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The value is the relative change of this one event, so 0.1 means 1.1 times larger,
            // about 0.14 levels.
            zoomAround(gesture->position(), camera_.zoom + std::log2(1 + gesture->value()));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void MapView::flingStep() {
    const qint64 now = clock_.elapsed();
    const double dt = (now - flingLast_) / 1000.0;
    flingLast_ = now;
    const double s = camera_.scale();
    const QPointF move = flingVelocity_ * dt;
    setCamera(camera_.center - QPointF(move.x() / s, move.y() / s), camera_.zoom);
    // Decaying by the elapsed time makes the slowdown independent of the tick rate: the speed
    // falls to about 37% every quarter second, so 1000 px per second reaches the stop at 30 after
    // roughly 0.9 s.
    flingVelocity_ *= std::exp(-4.0 * dt);
    if (std::hypot(flingVelocity_.x(), flingVelocity_.y()) < 30) flingTimer_.stop();
}

}  // namespace ui
