/*
 * Draws a route as a line with draggable handles and turns taps, presses and drags into requests
 * to insert, select or move points; the route itself is not changed here. New inputs, drags and,
 * once the map is ready, camera moves end in build(), which chooses the points to draw and those
 * that get a handle, then updates the markers. A route of more than kMostDrawnPoints is thinned
 * and cut into runs with bounding boxes on a worker. Until its result lands the earlier runs stay
 * in use, so their indices are cut to the current point count. A drag lives in preview_, which
 * pointAt() puts over the route's own point.
 */
#include "ui/map/route_edit_map.h"

#include "ui/map/map_texts.h"
#include "ui/map/route_markers.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/guarded.h"

#include "foundation/events/app_errors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace ui {

namespace {

// Takes over latitude and longitude only; anything else a point carries stays at its default.
route_core::GeoPoint plain(const route_core::GeoPoint& p) {
    route_core::GeoPoint out;
    out.lat = p.lat;
    out.lng = p.lng;
    return out;
}

// Squared distance, to be compared with a squared limit, which saves a root for each pair of
// points.
double squared(QPointF a, QPointF b) {
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

// A handle to assistive technology: a button, marked selected, whose press selects the point.
class HandleAccessible : public QAccessibleWidget {
public:
    explicit HandleAccessible(RouteEditHandle* handle) : QAccessibleWidget(handle, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // Read from the handle at each query, so it follows setState() without a copy to keep in
        // step.
        s.selected = handle()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) handle()->accessiblePress();
    }

private:
    RouteEditHandle* handle() const { return static_cast<RouteEditHandle*>(widget()); }
};

// Returning null for other objects leaves them to the other factories and Qt's own interfaces. The
// class name check is also what makes the cast to RouteEditHandle valid.
QAccessibleInterface* handleAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(RouteEditHandle::staticMetaObject.className()) && object && object->isWidgetType()) {
        return new HandleAccessible(static_cast<RouteEditHandle*>(object));
    }
    return nullptr;
}

}  // namespace

RouteEditHandle::RouteEditHandle(int index, QWidget* parent) : QWidget(parent), index_(index) {
    // The static's initialiser runs once per process, with the first handle made.
    static const bool installed = [] {
        QAccessible::installFactory(handleAccessible);
        return true;
    }();
    (void)installed;
    setFixedSize(box, box);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::OpenHandCursor);
    // Spoken numbers start at 1: index 0 is "Point 1".
    setAccessibleName(mapText("Point ", "نقطه‌ی ") + QString::number(index + 1));
}

// build() calls this for each handle it shows on every pass, so assistive technology is told only
// when the selection really changed. The new value is stored before the event goes out, because a
// listener may read the state at once.
void RouteEditHandle::setState(bool selected, bool last) {
    const bool changed = selected != selected_;
    selected_ = selected;
    last_ = last;
    setAccessibleDescription(selected ? mapText("selected", "انتخاب‌شده") : QString());
    if (changed && QAccessible::isActive()) {
        QAccessible::State which;
        // In a change event this bit says which state changed, not its new value.
        which.selected = true;
        QAccessibleStateChangeEvent event(this, which);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

// Reaches the handles that exist now; later ones get the area when build() makes them.
void RouteEditMap::setReportArea(const QString& area) {
    area_ = area;
    for (RouteEditHandle* handle : std::as_const(handleWidgets_)) handle->setReportArea(area);
}

// Emits the same signal as a mouse press, but no drag follows, so it selects the point without
// moving it.
void RouteEditHandle::accessiblePress() {
    guarded(area_, [this] { emit pressed(); });
}

void RouteEditHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(box / 2.0, box / 2.0);
    const double r = diameter() / 2.0;
    QColor fill = Qt::white, border = AppColors::color(AppColors::primary);
    // Selection wins over being last: a selected end point is drawn in the primary colour, not in
    // ink.
    if (selected_) fill = AppColors::color(AppColors::primary), border = Qt::white;
    else if (last_) fill = AppColors::color(AppColors::ink), border = Qt::white;
    p.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {  // shadow, black at 20 %, blur 3
        p.setBrush(AppColors::color(AppColors::shadow, 51 / (i + 1)));
        p.drawEllipse(c + QPointF(0, 1), r + i * 0.7, r + i * 0.7);
    }
    p.setBrush(border);
    p.drawEllipse(c, r, r);
    p.setBrush(fill);
    p.drawEllipse(c, r - 3, r - 3);
}

void RouteEditHandle::mousePressEvent(QMouseEvent* event) {
    // An ignored event goes on to the parent widget, so other buttons are not claimed by the
    // handle.
    if (event->button() != Qt::LeftButton) return event->ignore();
    // Claimed at once: the map under the handle never starts a pan or a tap from here.
    down_ = true;
    event->accept();
    emit pressed();
}

void RouteEditHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!down_) return;
    // Global coordinates, because build() moves the handle during the drag and a position relative
    // to it would shift with it.
    emit dragMoved(event->globalPosition().toPoint());
}

void RouteEditHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !down_) return;
    down_ = false;
    // Emitted last: the drag's end runs build(), which may remove this handle if it was dropped
    // out of view.
    emit dragEnded();
}

RouteEditMap::RouteEditMap(Inputs inputs, QWidget* parent) : KitMap(parent), inputs_(std::move(inputs)) {
    MapView* v = view();
    // The line's bounds frame it as the whole line would: the projection keeps their order.
    std::vector<route_core::GeoPoint> fit;
    // A longer route gets no frame here, since that would mean reading every point on this thread;
    // prepare() fits the view when the worker's first result arrives.
    if (!points().empty() && points().size() <= kMostDrawnPoints) {
        route_core::GeoPoint low = plain(points().front()), high = low;
        for (const auto& p : points()) {
            low.lat = std::min(low.lat, p.lat), low.lng = std::min(low.lng, p.lng);
            high.lat = std::max(high.lat, p.lat), high.lng = std::max(high.lng, p.lng);
        }
        fit = {low, high};
    }
    v->setInitialFit(std::move(fit), inputs_.padding);
    v->setAccessibleName(mapText(
        "Map to edit the route. Drag a point to move it, tap the line to add one.",
        "نقشه‌ی ویرایش مسیر. نقطه را بکشید تا جابه‌جا شود، روی خط بزنید تا نقطه‌ی تازه اضافه شود."));
    connect(v, &MapView::tapped, this, &RouteEditMap::tap);
    connect(v, &MapView::ready, this, [this] {
        ready_ = true;
        build();
    });
    // Handles are chosen by their distance on the screen and by what is in view, so each camera
    // change can alter the choice.
    connect(v, &MapView::cameraChanged, this, [this] {
        if (ready_) build();
    });
    // Made before the first build(), which sets its visibility.
    caption_ = new MapCaption(
        mapText("Zoom in to edit points", "برای ویرایش نقطه‌ها بزرگ‌نمایی کنید"));
    v->addOverlay(caption_, [](QSize view, QSize own) { return QPoint((view.width() - own.width()) / 2, 12); });
    caption_->hide();
    build();
}

void RouteEditMap::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    build();
}

// Asks for the caption's own hidden flag, so the answer holds even while the map is not on screen.
bool RouteEditMap::captionShown() const { return caption_ && !caption_->isHidden(); }

// The shared empty list lets a reference be returned when there is no route. Take the reference
// anew after setInputs(), which replaces the route behind it.
const std::vector<route_core::GeoPoint>& RouteEditMap::points() const {
    static const std::vector<route_core::GeoPoint> none;
    return inputs_.route ? inputs_.route->points : none;
}

// The dragged point is answered from the preview, so the line, handles and groups follow the
// pointer before the route changes. Any other index must lie within the route, as it is not
// checked here.
route_core::GeoPoint RouteEditMap::pointAt(int index) const {
    if (preview_ && preview_->first == index) return preview_->second;
    return plain(points()[static_cast<std::size_t>(index)]);
}

// Works from its argument alone and touches no member of the map, which lets it run on a worker.
// An empty list gives no runs and no thinned points.
RouteEditMap::Prepared RouteEditMap::prepared(const std::vector<route_core::GeoPoint>& pts) {
    Prepared out;
    const int n = static_cast<int>(pts.size());
    if (n == 0) return out;
    out.low = out.high = plain(pts.front());
    out.runs.reserve(static_cast<std::size_t>(n / kRunLength + 1));
    for (int from = 0; from < n; from += kRunLength) {
        Run run;
        run.from = from;
        run.to = std::min(n, from + kRunLength);
        run.south = run.north = pts[static_cast<std::size_t>(from)].lat;
        run.west = run.east = pts[static_cast<std::size_t>(from)].lng;
        // A run owns the points from `from` up to but not including `to`, yet its box also takes
        // in point `to`, so the segment to the next run is covered. With runs of 4 and 10 points,
        // the runs are 0-4, 4-8 and 8-10, and the first box spans points 0 to 4.
        for (int i = from + 1; i <= std::min(n - 1, run.to); ++i) {
            const route_core::GeoPoint& p = pts[static_cast<std::size_t>(i)];
            run.south = std::min(run.south, p.lat), run.north = std::max(run.north, p.lat);
            run.west = std::min(run.west, p.lng), run.east = std::max(run.east, p.lng);
        }
        out.low.lat = std::min(out.low.lat, run.south), out.low.lng = std::min(out.low.lng, run.west);
        out.high.lat = std::max(out.high.lat, run.north), out.high.lng = std::max(out.high.lng, run.east);
        out.runs.push_back(run);
    }
    // Thinned in degrees with the longitude scaled at the middle point: no projection per point.
    // Each kept point lies a step from the one before, so they are at most the line over a step.
    const double scale = std::cos(pts[static_cast<std::size_t>(n / 2)].lat * M_PI / 180.0);
    auto apart2 = [&](const route_core::GeoPoint& a, const route_core::GeoPoint& b) {
        const double dx = (b.lng - a.lng) * scale, dy = b.lat - a.lat;
        return dx * dx + dy * dy;
    };
    double length = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) length += std::sqrt(apart2(pts[i - 1], pts[i]));
    // Each kept point uses up at least one step of the line. For a line with a length above zero,
    // at most kMostDrawnPoints - 2 points are therefore kept after the first, and the last one
    // makes it kMostDrawnPoints in all.
    const double step = length / static_cast<double>(kMostDrawnPoints - 2);
    out.thinned.reserve(kMostDrawnPoints + 1);
    out.thinned.push_back(0);
    std::size_t kept = 0;
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        // Negated so that a distance or step that is not a number skips the point instead of
        // keeping it.
        if (!(apart2(pts[kept], pts[i]) >= step * step)) continue;
        out.thinned.push_back(static_cast<int>(i));
        kept = i;
    }
    // The loop stops short of the last point, so it is added exactly once; a single point is
    // already in as index 0.
    if (n > 1) out.thinned.push_back(n - 1);
    return out;
}

void RouteEditMap::prepare() {
    // Camera moves and drags come through here with the same route and cost no new preparation.
    if (inputs_.route == preparedFor_) return;
    preparedFor_ = inputs_.route;
    // Raised for short routes too, so that a worker still busy with an earlier long one finds its
    // number outdated and its result is dropped.
    const quint64 preparation = ++preparations_;
    preparing_ = false;
    if (points().size() <= kMostDrawnPoints) {
        // For a short route, empty runs mean that every point is drawn and searched; with long_
        // set, they mean that nothing is prepared yet.
        long_ = false;
        thinned_.clear();
        runs_.clear();
        return;
    }
    long_ = true;
    preparing_ = true;
    // Reading every point is a worker's: until it is done the last version's line and runs
    // stand (an edit moves the indices by a few at most), or nothing for the first.
    auto* watcher = new QFutureWatcher<std::shared_ptr<Prepared>>(this);
    // Runs on the map's own thread, so it may set members without a lock. The watcher is released
    // before any early return.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, preparation] {
        watcher->deleteLater();
        std::shared_ptr<Prepared> done = watcher->result();
        if (preparation != preparations_) return;
        preparing_ = false;
        if (!done) return;
        // Only when no runs stood before is the route framed; later results leave the camera
        // alone, so an edit does not make the map jump.
        const bool first = runs_.empty();
        thinned_ = std::move(done->thinned);
        runs_ = std::move(done->runs);
        if (first) view()->fitTo({done->low, done->high}, inputs_.padding);
        build();
    });
    // The worker gets its own copy of the route handle and no pointer to the map, so new inputs
    // can arrive while it reads.
    watcher->setFuture(QtConcurrent::run([route = inputs_.route]() -> std::shared_ptr<Prepared> {
        try {
            return std::make_shared<Prepared>(prepared(route->points));
        } catch (...) {
            // Out of memory: the line stays as it was rather than an exception in the event loop.
            return nullptr;
        }
    }));
}

// Returns the indices in ascending order, or nothing at all if more than `most` points lie within
// the bounds. An empty list is a different answer: no point is in view, or the route is not
// prepared yet.
std::optional<std::vector<int>> RouteEditMap::pointsWithin(const LatLngBounds& bounds, std::size_t most) const {
    const std::vector<route_core::GeoPoint>& pts = points();
    std::vector<int> out;
    auto take = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const route_core::GeoPoint& p = pts[static_cast<std::size_t>(i)];
            if (!bounds.contains(p.lat, p.lng)) continue;
            // Stops at the first point too many: with `most` at 2, the third hit ends the search.
            if (out.size() == most) return false;
            out.push_back(i);
        }
        return true;
    };
    if (long_ && runs_.empty()) return out;  // not prepared yet
    if (runs_.empty()) {
        if (!take(0, static_cast<int>(pts.size()))) return std::nullopt;
        return out;
    }
    const int n = static_cast<int>(pts.size());
    for (const Run& run : runs_) {
        // A run whose box misses the bounds is skipped without reading its points; in the others
        // each point is still tested by itself.
        if (run.north < bounds.south || run.south > bounds.north || run.east < bounds.west || run.west > bounds.east)
            continue;
        // The runs may stem from a longer earlier version, so their ends are cut to the current
        // count.
        if (!take(std::min(run.from, n), std::min(run.to, n))) return std::nullopt;
    }
    return out;
}

// Returns the indices to draw, ascending and without duplicates; build() and tap() join each one
// to the next. A short route is drawn whole. A long one is the thinned line merged with the exact
// points near the view and around a drag.
std::vector<int> RouteEditMap::drawnLine() const {
    const int n = static_cast<int>(points().size());
    std::vector<int> out;
    if (long_ && runs_.empty()) return out;  // not prepared yet
    if (runs_.empty()) {
        out.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
        return out;
    }
    // Whole the runs in view and a little around it (a tap near the edge finds its line), each
    // with the segment to the next run, unless so many that the thinned line is as fine.
    std::vector<int> exact;
    if (ready_) {
        LatLngBounds near = view()->visibleBounds();
        // A view 1 degree high is widened by 0.1 degrees above and below.
        const double dLat = (near.north - near.south) * 0.1, dLng = (near.east - near.west) * 0.1;
        near.south -= dLat, near.north += dLat, near.west -= dLng, near.east += dLng;
        for (const Run& run : runs_) {
            if (run.north < near.south || run.south > near.north || run.east < near.west || run.west > near.east)
                continue;
            // Neighbouring runs meet in a shared point: one goes up to its `to`, where the next
            // begins. Skipping indices not above the last one keeps the list sorted and unique, as
            // set_union needs.
            for (int i = run.from; i <= std::min(n - 1, run.to); ++i)  // none past a shorter version's end
                if (exact.empty() || exact.back() < i) exact.push_back(i);
            if (exact.size() > kMostExactPoints) {
                exact.clear();
                break;
            }
        }
    }
    // The dragged point with its neighbours, wherever it is.
    if (preview_ && preview_->first >= 0 && preview_->first < n) {
        // Both segments at the dragged point move with it, so its neighbours must be drawn too. At
        // the ends the range is cut: dragging point 0 gives 0 and 1.
        std::vector<int> dragged;
        for (int i = std::max(0, preview_->first - 1); i <= std::min(n - 1, preview_->first + 1); ++i)
            dragged.push_back(i);
        std::vector<int> both;
        std::set_union(exact.begin(), exact.end(), dragged.begin(), dragged.end(), std::back_inserter(both));
        exact = std::move(both);
    }
    out.reserve(thinned_.size() + exact.size());
    // Indices from a longer earlier version are cut off. With thinned points 0, 40, 90 and 99 and
    // 95 points left, 0, 40 and 90 remain and 94 is added below.
    const auto thinnedEnd = std::lower_bound(thinned_.begin(), thinned_.end(), n);
    std::set_union(thinned_.begin(), thinnedEnd, exact.begin(), exact.end(), std::back_inserter(out));
    // The last point ends the line even where a shorter version is drawn with the last one's.
    if (n > 0 && (out.empty() || out.back() != n - 1)) out.push_back(n - 1);
    return out;
}

// A point without a stored group stands for itself alone.
RouteEditMap::Group RouteEditMap::groupOf(int index) const {
    auto it = groups_.find(index);
    return it != groups_.end() ? it->second : Group{index};
}

// Distance from `p` to the nearest place on the segment, not on its endless line. For a segment
// from (0, 0) to (10, 0), the point (5, 3) gives t 0.5 and distance 3, while (14, 3) gives t 1.4,
// cut to 1, and distance 5. A segment of no length is measured from `a`.
double RouteEditMap::toSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    QPointF q = a;
    if (len2 > 0) {
        const double t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2, 0.0, 1.0);
        q = a + d * t;
    }
    return std::sqrt(squared(p, q));
}

// Chooses the points that get a handle and fills groups_ with the points each handle stands for.
// No value means too many points in view, which makes build() show the caption; an empty list
// before the map is ready shows neither handles nor caption.
std::optional<std::vector<int>> RouteEditMap::computeHandles() {
    if (!ready_) return std::vector<int>{};
    // A negative maxHandles counts as 0, as it would otherwise turn into a huge unsigned limit.
    const std::optional<std::vector<int>> within =
        pointsWithin(view()->visibleBounds(), static_cast<std::size_t>(std::max(0, inputs_.maxHandles)));
    if (!within) return std::nullopt;
    const std::vector<int>& visible = *within;
    const int last = static_cast<int>(points().size()) - 1;
    // The ends, the selected point and the dragged one get a handle whenever they are in view,
    // however close together. They are placed first so that the other points give way to them.
    std::vector<int> always{0, last};
    if (inputs_.selected) always.push_back(*inputs_.selected);
    if (preview_) always.push_back(preview_->first);
    auto isAlways = [&](int i) { return std::find(always.begin(), always.end(), i) != always.end(); };

    std::vector<int> handles;
    std::vector<QPointF> kept;
    const MapCamera& camera = view()->camera();
    for (int i : visible) {
        if (!isAlways(i)) continue;
        handles.push_back(i);
        kept.push_back(camera.toScreen(pointAt(i)));
    }
    const double spacing2 = handleSpacing * handleSpacing;
    for (int i : visible) {
        if (isAlways(i)) continue;
        const QPointF s = camera.toScreen(pointAt(i));
        // Taken in index order against the handles kept so far. With a spacing of 20 and points in
        // a row at 0, 12, 24 and 36, where 0 is kept, 12 is too close, 24 gets a handle and 36 is
        // too close to 24.
        const bool clear = std::all_of(kept.begin(), kept.end(), [&](QPointF k) { return squared(s, k) >= spacing2; });
        if (!clear) continue;
        handles.push_back(i);
        kept.push_back(s);
    }
    // The points placed first may be out of order, and the binary searches here and in build()
    // need sorted indices.
    std::sort(handles.begin(), handles.end());

    std::map<int, Group> groups;
    auto hasHandle = [&](int k) { return std::binary_search(handles.begin(), handles.end(), k); };
    for (int j : handles) {
        const QPointF c = camera.toScreen(pointAt(j));
        // A handle stands for the unbroken stretch of points around it that lie within the spacing
        // and have no handle. If 4, 6 and 7 are near handle 5 but 3 is not, the group is 4 to 7,
        // even if 2 is near again. A point between two close handles can be in both groups.
        auto near = [&](int k) { return !hasHandle(k) && squared(camera.toScreen(pointAt(k)), c) < spacing2; };
        int lo = j, hi = j;
        while (lo - 1 >= 0 && near(lo - 1)) --lo;
        while (hi + 1 <= last && near(hi + 1)) ++hi;
        Group g;
        for (int k = lo; k <= hi; ++k) g.push_back(k);
        groups[j] = std::move(g);
    }
    groups_ = std::move(groups);
    return handles;
}

// Brings the view in line with the inputs, the preview and the prepared runs, and can be run at
// any time after the caption exists. prepare() must come first, as it decides whether the route
// counts as long, which the line and the handles depend on. drawn_ is kept so that tap() measures
// against the very line on the screen.
void RouteEditMap::build() {
    setShowTiles(inputs_.showTiles);
    MapView* v = view();
    prepare();
    drawn_ = drawnLine();
    std::vector<route_core::GeoPoint> line;
    line.reserve(drawn_.size());
    for (int i : drawn_) line.push_back(pointAt(i));
    v->setPolylines({MapPolyline{std::move(line), AppColors::color(AppColors::primary)}});
    handles_ = computeHandles();
    const int count = static_cast<int>(points().size());

    // The start, end and stop markers take no part in a drag, so they are simply made anew each
    // time.
    for (QWidget* m : fixedMarkers_) v->removeMarker(m);
    fixedMarkers_.clear();
    // Handles are kept across builds: the one being dragged holds the pointer.
    QHash<int, RouteEditHandle*> next;
    if (handles_) {
        for (int i : *handles_) {
            // Taking reused handles out of the old table leaves in it just those that no longer
            // have a place, which the loop below deals with.
            RouteEditHandle* h = handleWidgets_.take(i);
            if (!h) {
                h = new RouteEditHandle(i);
                h->setReportArea(area_);
                // A handle belongs to an index, not to a point: after an insertion before it, the
                // same widget stands for whichever point now has that index.
                connect(h, &RouteEditHandle::pressed, this, [this, i] { press(i); });
                connect(h, &RouteEditHandle::dragMoved, this, [this, i](QPoint global) { dragTo(i, global); });
                connect(h, &RouteEditHandle::dragEnded, this, &RouteEditMap::dragEnd);
                v->addMarker(h, pointAt(i));
            } else {
                v->moveMarker(h, pointAt(i));
            }
            // With no selection the comparison is false for every index.
            h->setState(inputs_.selected == i, i == count - 1);
            next.insert(i, h);
        }
    }
    for (auto it = handleWidgets_.begin(); it != handleWidgets_.end(); ++it) {
        // The dragged handle holds the pointer even when dragged out of view: it stays alive.
        if (preview_ && it.key() == preview_->first && it.key() < count) {
            // This also keeps the drag alive when too many points are in view for any handles. A
            // handle whose index the route no longer has is removed instead.
            v->moveMarker(it.value(), pointAt(it.key()));
            next.insert(it.key(), it.value());
        } else {
            v->removeMarker(it.value());
        }
    }
    handleWidgets_ = std::move(next);

    std::vector<QWidget*> order;
    if (count > 0) {
        auto* start = new StartMarker;
        auto* end = new EndMarker;
        v->addMarker(start, pointAt(0));
        v->addMarker(end, pointAt(count - 1));
        fixedMarkers_ = {start, end};
        order = {start, end};
    }
    std::vector<int> sorted = handles_ ? *handles_ : std::vector<int>{};
    for (int i : sorted) order.push_back(handleWidgets_.value(i));
    // A handle kept only for its drag is not among the chosen ones, so it has to be added to the
    // order separately.
    if (preview_ && !std::binary_search(sorted.begin(), sorted.end(), preview_->first) &&
        handleWidgets_.contains(preview_->first)) {
        order.push_back(handleWidgets_.value(preview_->first));
    }
    if (inputs_.route) {
        for (const auto& w : inputs_.route->waypoints) {
            auto* stop = new StopMarker(w.name, 14);
            v->addMarker(stop, w.point);
            fixedMarkers_.push_back(stop);
            order.push_back(stop);
        }
    }
    v->reorderMarkers(order);
    // Shown exactly when computeHandles() gave up because of too many points.
    caption_->setVisible(!handles_.has_value());
}

void RouteEditMap::tap(QPointF local, route_core::GeoPoint point) {
    // Against the line as drawn: every point near the view, the thinned line elsewhere.
    const MapCamera& camera = view()->camera();
    // Measured in screen pixels, so the reach is the same at every zoom. With fewer than two drawn
    // points it stays infinite, and the tap clears the selection.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < drawn_.size(); ++i) {
        best = std::min(best,
                        toSegment(local, camera.toScreen(pointAt(drawn_[i - 1])), camera.toScreen(pointAt(drawn_[i]))));
    }
    // A receiver's exception comes back through the emit; it is reported here so that it does not
    // pass on into Qt's event handling.
    try {
        if (best <= insertReach) emit insertRequested(plain(point));
        else emit selectRequested(std::nullopt, {});
    } catch (...) {
        foundation::reportCurrent(area_);
    }
}

void RouteEditMap::press(int index) {
    try {
        // The group goes along so that the receiver learns which crowded points this handle stands
        // for.
        emit selectRequested(index, groupOf(index));
    } catch (...) {
        foundation::reportCurrent(area_);
    }
}

// Only the preview changes during a drag; the route's owner hears of the move once, from
// dragEnd(). Without a ready view of some size, the pointer cannot be turned into a map position.
void RouteEditMap::dragTo(int index, QPoint global) {
    MapView* v = view();
    if (!v->isReady() || v->size().isEmpty()) return;
    const QPointF local = v->mapFromGlobal(QPointF(global));
    preview_ = std::make_pair(index, v->toMap(local));
    build();
}

void RouteEditMap::dragEnd() {
    if (!preview_) return;  // a press without movement only selects
    // Copied out, because the preview is emptied before the values are used.
    const auto [index, point] = *preview_;
    // The group as the last build saw it, with the dragged point already at its drop position.
    const Group group = groupOf(index);
    // Cleared before the signal: if the receiver answers with setInputs(), the build it starts
    // already shows the route's own point.
    preview_.reset();
    try {
        emit moveRequested(index, plain(point), group);
    } catch (...) {
        // The editor refused the move: the point goes back to where the route still has it.
        foundation::reportCurrent(area_);
    }
    // Needed after success as well: it lets go of a handle that was kept only for the drag.
    build();
}

}  // namespace ui
