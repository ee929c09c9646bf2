#pragma once

#include "ui/map/map_camera.h"
#include "ui/tokens/app_colors.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMarginsF>
#include <QPolygonF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QTouchEvent;

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class MapView;

// Something drawn under the lines and markers: the tile layers.
class MapLayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void paint(QPainter& painter, const MapCamera& camera, qreal devicePixelRatio) = 0;

signals:
    // New content arrived (a tile, a style); the view repaints.
    void changed();
};

struct MapPolyline {
    std::vector<route_core::GeoPoint> points;
    QColor color;
    double width = 6;
    bool dotted = false;
    double dotSpacing = 2.0;  // centre to centre, in line widths
};

// The platform map: a Web Mercator camera that the user moves (drag, fling, wheel, double click,
// and on touch screens pinch and double-tap drag), never rotated, with tile layers, polylines,
// child-widget markers and overlays.
class MapView : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb background = AppColors::mapBackground;
    static constexpr int dragThreshold = 6;   // px before a press becomes a drag
    static constexpr int longPressMs = 500;
    static constexpr double doubleTapDragPx = 150;  // px of a double-tap drag per zoom level

    explicit MapView(QWidget* parent = nullptr);
    ~MapView() override;

    // The opening camera, applied once when the view first has a size; `ready` follows it.
    void setInitialCamera(std::function<MapCamera(QSizeF viewport)> make);
    void setInitialCenter(const route_core::GeoPoint& center, double zoom);
    void setInitialFit(std::vector<route_core::GeoPoint> points, QMarginsF padding, double maxZoom = MapCamera::maxZoom);

    // Frames the points now, or from the first size on when the view has none yet.
    void fitTo(std::vector<route_core::GeoPoint> points, QMarginsF padding, double maxZoom = MapCamera::maxZoom);

    bool isReady() const { return ready_; }
    const MapCamera& camera() const { return camera_; }
    // Moves without animation; zoom clamped to 3..18.
    void setCamera(QPointF worldCenter, double zoom);
    void moveTo(const route_core::GeoPoint& center, double zoom);
    route_core::GeoPoint center() const { return mercator::unproject(camera_.center); }
    double zoom() const { return camera_.zoom; }
    QPointF toScreen(const route_core::GeoPoint& p) const { return camera_.toScreen(p); }
    route_core::GeoPoint toMap(QPointF local) const { return camera_.toMap(local); }
    LatLngBounds visibleBounds() const { return camera_.visibleBounds(); }

    // The base layer; the view takes ownership. Null removes it.
    void setBaseLayer(MapLayer* layer);
    MapLayer* baseLayer() const { return baseLayer_; }
    void setPolylines(std::vector<MapPolyline> lines);
    const std::vector<MapPolyline>& polylines() const { return polylines_; }
    // The screen polylines a paint strokes for a line of world points: the parts within `margin`
    // of the viewport, with the points left out that lie within half a pixel of the segment that
    // replaces them (the ends kept).
    static std::vector<QPolygonF> screenPieces(const std::vector<QPointF>& world, const MapCamera& camera, double margin);

    // A marker is a child widget placed so that `anchor` (fractions of its size) lies on the point.
    // Later markers lie above earlier ones; the view owns them.
    void addMarker(QWidget* marker, const route_core::GeoPoint& point, QPointF anchor = {0.5, 0.5});
    void moveMarker(QWidget* marker, const route_core::GeoPoint& point);
    void removeMarker(QWidget* marker);
    void clearMarkers();
    std::vector<QWidget*> markers() const;
    // Stacks the listed markers in this order, bottom to top; others keep their places below.
    void reorderMarkers(const std::vector<QWidget*>& order);

    // Overlays lie above every marker; `place` gives the top-left corner for the view's size.
    void addOverlay(QWidget* overlay, std::function<QPoint(QSize view, QSize overlay)> place);

    // Whether anything wants long presses: by default, whether `longPressed` is connected. A map
    // that forwards the signal asks its own listeners instead.
    bool longPressInUse() const;
    // Whether a click waits to be reported as a tap, until the double-click time has passed.
    bool tapPending() const { return pendingTap_.has_value(); }
    void setLongPressInUse(std::function<bool()> inUse);

signals:
    void ready();
    void cameraChanged();
    // Gestures, with the position inside the view and the map point there. A tap is reported once
    // the double-click time has passed without a second one.
    void tapped(QPointF local, route_core::GeoPoint point);
    void longPressed(QPointF local, route_core::GeoPoint point, QPoint global);
    void secondaryTapped(QPointF local, route_core::GeoPoint point, QPoint global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

    // The moment a click could still become a double click; a tap waits for it to pass.
    int doubleTapMs() const;

private:
    struct Marker {
        QPointer<QWidget> widget;
        route_core::GeoPoint point;
        QPointF anchor;
    };
    struct Overlay {
        QPointer<QWidget> widget;
        std::function<QPoint(QSize, QSize)> place;
    };

    void applyCamera(MapCamera next);
    void zoomAround(QPointF local, double newZoom);
    void placeMarker(Marker& m);
    void placeAll();
    void restack();
    void flingStep();

    // One pointer, from the left mouse button or a single finger.
    void pointerDown(QPointF pos);
    void pointerMove(QPointF pos);
    void pointerUp(QPointF pos);
    void cancelPointer();
    // A tap waits until no second tap can follow; a new press elsewhere lets it go at once.
    void holdTap(QPointF pos);
    void flushTap();
    bool nearPendingTap(QPointF pos) const;
    bool touchEvent(QTouchEvent* event);

    MapCamera camera_;
    bool ready_ = false;
    // The camera is still the one the initial camera or the last fit chose.
    bool framed_ = false;
    std::function<MapCamera(QSizeF)> initialCamera_;
    std::function<bool()> longPressInUse_;
    MapLayer* baseLayer_ = nullptr;
    std::vector<MapPolyline> polylines_;
    // Each polyline's points in world units.
    std::vector<std::vector<QPointF>> worldLines_;
    std::vector<Marker> markers_;
    std::vector<Overlay> overlays_;

    // Gesture state of the left button.
    bool pressed_ = false;
    bool dragging_ = false;
    bool longPressed_ = false;
    QPointF pressPos_;
    QPointF lastPos_;
    QTimer longPressTimer_;
    QElapsedTimer clock_;
    std::deque<std::pair<qint64, QPointF>> recent_;  // for the fling's velocity
    QTimer flingTimer_;
    QPointF flingVelocity_;  // px per second
    qint64 flingLast_ = 0;

    std::optional<QPointF> pendingTap_;
    qint64 pendingTapAt_ = 0;
    QTimer tapTimer_;

    // Touch: a second tap that is held zooms as it is dragged; two fingers pinch.
    bool touching_ = false;
    bool doubleTapArmed_ = false;
    bool doubleTapDragging_ = false;
    QPointF doubleTapAnchor_;
    double doubleTapZoom_ = 0;
    bool pinching_ = false;
    double pinchDistance_ = 0;
    double pinchZoom_ = 0;
    QPointF pinchWorld_;  // the map point first under the fingers' middle
};

}  // namespace ui
