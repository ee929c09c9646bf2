#pragma once

#include "ui/map/kit_map.h"
#include "ui/map/route_map.h"

#include "route_core/model/geo_route.h"

#include <QHash>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class RouteEditHandle;

// The map on which a saved route's points are edited: a draggable handle for each route point in
// view (thinned so handles never crowd), taps on the line insert, taps elsewhere clear the
// selection. A long route's line is drawn thinned, with every point of the stretches in view, and
// its points are found through runs of points with their bounds, so a camera move costs the same
// for any length; the requests always name the route's real points. The route and its history live with the screens'
// route editor, which follows the three request signals and passes the new route and selection back through the inputs.
// A slot that throws refuses the request: the failure is reported and the route drawn as it was.
class RouteEditMap : public KitMap {
    Q_OBJECT
public:
    using Group = std::vector<int>;  // point indices, increasing

    struct Inputs {
        std::shared_ptr<const route_core::GeoRoute> route;  // never null
        std::optional<int> selected;
        int maxHandles = 150;
        bool showTiles = true;
        QMarginsF padding{48, 170, 48, 48};
    };

    static constexpr double handleSpacing = 28;  // px between handles
    static constexpr double insertReach = 24;    // px from the line within which a tap inserts
    // A route of more points is drawn thinned to about this many, beside the points in view.
    static constexpr std::size_t kMostDrawnPoints = 20'000;
    // Points in view beyond this are drawn thinned too: so many are finer than the pixels.
    static constexpr std::size_t kMostExactPoints = 50'000;

    explicit RouteEditMap(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    // Where a failing handler of a handle is reported: the area word of the part that edits.
    void setReportArea(const QString& area);

    // What the last build showed: the handled indices (none when too many points are in view).
    const std::optional<std::vector<int>>& handleIndices() const { return handles_; }
    bool captionShown() const;
    RouteEditHandle* handleFor(int index) const { return handleWidgets_.value(index); }
    // The group of an index as the last build gathered it, else the index alone.
    Group groupOf(int index) const;

    // Distance in pixels from p to the segment a..b.
    static double toSegment(QPointF p, QPointF a, QPointF b);
    // A long line's drawing is being worked out on a worker; the last one stands meanwhile.
    bool preparing() const { return preparing_; }
    // The route's indices of the line as the last build drew it, increasing.
    const std::vector<int>& drawnIndices() const { return drawn_; }

signals:
    // A handle drag ended: move the point and drop the rest of its group.
    void moveRequested(int index, route_core::GeoPoint point, ui::RouteEditMap::Group group);
    // A tap on the line.
    void insertRequested(route_core::GeoPoint point);
    // A press on a handle (its index and group), or a tap away from the line (none, empty).
    void selectRequested(std::optional<int> index, ui::RouteEditMap::Group group);

private:
    // A run of consecutive points with its bounds, the next run's first point included so that
    // the segment between two runs lies within the first one's bounds.
    struct Run {
        int from = 0;
        int to = 0;  // one past the last point
        double south = 0, west = 0, north = 0, east = 0;
    };
    static constexpr int kRunLength = 256;
    // What a long line's drawing and finding take from its points, worked out on a worker.
    struct Prepared {
        std::vector<int> thinned;
        std::vector<Run> runs;
        route_core::GeoPoint low, high;  // the line's bounds
    };
    static Prepared prepared(const std::vector<route_core::GeoPoint>& points);

    // The route's points, none without a route.
    const std::vector<route_core::GeoPoint>& points() const;
    // The point as drawn: the dragged one where it is being dragged to.
    route_core::GeoPoint pointAt(int index) const;
    void prepare();
    // The indices of the points within the bounds, increasing; none when more than `most`.
    std::optional<std::vector<int>> pointsWithin(const LatLngBounds& bounds, std::size_t most) const;
    std::vector<int> drawnLine() const;
    std::optional<std::vector<int>> computeHandles();
    void build();
    void tap(QPointF local, route_core::GeoPoint point);
    void press(int index);
    void dragTo(int index, QPoint global);
    void dragEnd();

    Inputs inputs_;
    std::shared_ptr<const route_core::GeoRoute> preparedFor_;
    bool long_ = false;         // drawn thinned, once prepared
    std::vector<int> thinned_;  // empty for a route drawn whole
    std::vector<Run> runs_;
    quint64 preparations_ = 0;
    bool preparing_ = false;
    std::vector<int> drawn_;
    bool ready_ = false;
    std::optional<std::pair<int, route_core::GeoPoint>> preview_;
    std::map<int, Group> groups_;
    std::optional<std::vector<int>> handles_;
    QHash<int, RouteEditHandle*> handleWidgets_;
    QString area_;
    std::vector<QWidget*> fixedMarkers_;
    MapCaption* caption_ = nullptr;
};

// A route point's handle: a 40 px box that takes the pointer as soon as it goes down.
class RouteEditHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int box = 40;
    RouteEditHandle(int index, QWidget* parent = nullptr);
    void setState(bool selected, bool last);
    bool isSelected() const { return selected_; }
    bool isLast() const { return last_; }
    // The circle's diameter for the current state.
    int diameter() const { return selected_ ? 24 : 18; }
    // The press of assistive technology: selects the point like a pointer press.
    void accessiblePress();
    void setReportArea(QString area) { area_ = std::move(area); }

signals:
    void pressed();
    // The pointer's screen position while dragging.
    void dragMoved(QPoint global);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index_;
    QString area_;
    bool selected_ = false;
    bool last_ = false;
    bool down_ = false;
};

}  // namespace ui
