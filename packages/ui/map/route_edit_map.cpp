#include "ui/map/route_edit_map.h"

#include "ui/map/map_texts.h"
#include "ui/map/route_markers.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/guarded.h"

#include "foundation/events/app_errors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

route_core::GeoPoint plain(const route_core::GeoPoint& p) {
    route_core::GeoPoint out;
    out.lat = p.lat;
    out.lng = p.lng;
    return out;
}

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

QAccessibleInterface* handleAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(RouteEditHandle::staticMetaObject.className()) && object && object->isWidgetType()) {
        return new HandleAccessible(static_cast<RouteEditHandle*>(object));
    }
    return nullptr;
}

}  // namespace

RouteEditHandle::RouteEditHandle(int index, QWidget* parent) : QWidget(parent), index_(index) {
    static const bool installed = [] {
        QAccessible::installFactory(handleAccessible);
        return true;
    }();
    (void)installed;
    setFixedSize(box, box);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(mapText("Point ", "نقطه‌ی ") + QString::number(index + 1));
}

void RouteEditHandle::setState(bool selected, bool last) {
    const bool changed = selected != selected_;
    selected_ = selected;
    last_ = last;
    setAccessibleDescription(selected ? mapText("selected", "انتخاب‌شده") : QString());
    if (changed && QAccessible::isActive()) {
        QAccessible::State which;
        which.selected = true;
        QAccessibleStateChangeEvent event(this, which);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void RouteEditMap::setReportArea(const QString& area) {
    area_ = area;
    for (RouteEditHandle* handle : std::as_const(handleWidgets_)) handle->setReportArea(area);
}

void RouteEditHandle::accessiblePress() {
    guarded(area_, [this] { emit pressed(); });
}

void RouteEditHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(box / 2.0, box / 2.0);
    const double r = diameter() / 2.0;
    QColor fill = Qt::white, border = AppColors::color(AppColors::primary);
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
    if (event->button() != Qt::LeftButton) return event->ignore();
    // Claimed at once: the map under the handle never starts a pan or a tap from here.
    down_ = true;
    event->accept();
    emit pressed();
}

void RouteEditHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!down_) return;
    emit dragMoved(event->globalPosition().toPoint());
}

void RouteEditHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !down_) return;
    down_ = false;
    emit dragEnded();
}

RouteEditMap::RouteEditMap(Inputs inputs, QWidget* parent) : KitMap(parent), inputs_(std::move(inputs)) {
    MapView* v = view();
    std::vector<route_core::GeoPoint> fit;
    for (const auto& p : inputs_.route.points) fit.push_back(plain(p));
    v->setInitialFit(std::move(fit), inputs_.padding);
    v->setAccessibleName(mapText(
        "Map to edit the route. Drag a point to move it, tap the line to add one.",
        "نقشه‌ی ویرایش مسیر. نقطه را بکشید تا جابه‌جا شود، روی خط بزنید تا نقطه‌ی تازه اضافه شود."));
    connect(v, &MapView::tapped, this, &RouteEditMap::tap);
    connect(v, &MapView::ready, this, [this] {
        ready_ = true;
        build();
    });
    connect(v, &MapView::cameraChanged, this, [this] {
        if (ready_) build();
    });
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

bool RouteEditMap::captionShown() const { return caption_ && !caption_->isHidden(); }

std::vector<route_core::GeoPoint> RouteEditMap::line() const {
    std::vector<route_core::GeoPoint> out;
    out.reserve(inputs_.route.points.size());
    for (const auto& p : inputs_.route.points) out.push_back(plain(p));
    if (preview_ && preview_->first >= 0 && size_t(preview_->first) < out.size())
        out[size_t(preview_->first)] = preview_->second;
    return out;
}

RouteEditMap::Group RouteEditMap::groupOf(int index) const {
    auto it = groups_.find(index);
    return it != groups_.end() ? it->second : Group{index};
}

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

std::optional<std::vector<int>> RouteEditMap::computeHandles() {
    if (!ready_) return std::vector<int>{};
    const auto& points = inputs_.route.points;
    const LatLngBounds bounds = view()->visibleBounds();
    std::vector<int> visible;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!bounds.contains(points[i].lat, points[i].lng)) continue;
        if (int(visible.size()) == inputs_.maxHandles) return std::nullopt;
        visible.push_back(int(i));
    }
    const std::vector<route_core::GeoPoint> pts = line();
    const int last = int(points.size()) - 1;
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
        kept.push_back(camera.toScreen(pts[size_t(i)]));
    }
    const double spacing2 = handleSpacing * handleSpacing;
    for (int i : visible) {
        if (isAlways(i)) continue;
        const QPointF s = camera.toScreen(pts[size_t(i)]);
        const bool clear = std::all_of(kept.begin(), kept.end(), [&](QPointF k) { return squared(s, k) >= spacing2; });
        if (!clear) continue;
        handles.push_back(i);
        kept.push_back(s);
    }
    std::sort(handles.begin(), handles.end());

    std::map<int, Group> groups;
    auto hasHandle = [&](int k) { return std::binary_search(handles.begin(), handles.end(), k); };
    for (int j : handles) {
        const QPointF c = camera.toScreen(pts[size_t(j)]);
        auto near = [&](int k) { return !hasHandle(k) && squared(camera.toScreen(pts[size_t(k)]), c) < spacing2; };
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

void RouteEditMap::build() {
    setShowTiles(inputs_.showTiles);
    MapView* v = view();
    const std::vector<route_core::GeoPoint> pts = line();
    v->setPolylines({MapPolyline{pts, AppColors::color(AppColors::primary)}});
    handles_ = computeHandles();

    for (QWidget* m : fixedMarkers_) v->removeMarker(m);
    fixedMarkers_.clear();
    // Handles are kept across builds: the one being dragged holds the pointer.
    QHash<int, RouteEditHandle*> next;
    if (handles_) {
        for (int i : *handles_) {
            RouteEditHandle* h = handleWidgets_.take(i);
            if (!h) {
                h = new RouteEditHandle(i);
                h->setReportArea(area_);
                connect(h, &RouteEditHandle::pressed, this, [this, i] { press(i); });
                connect(h, &RouteEditHandle::dragMoved, this, [this, i](QPoint global) { dragTo(i, global); });
                connect(h, &RouteEditHandle::dragEnded, this, &RouteEditMap::dragEnd);
                v->addMarker(h, pts[size_t(i)]);
            } else {
                v->moveMarker(h, pts[size_t(i)]);
            }
            h->setState(inputs_.selected == i, i == int(pts.size()) - 1);
            next.insert(i, h);
        }
    }
    for (auto it = handleWidgets_.begin(); it != handleWidgets_.end(); ++it) {
        // The dragged handle holds the pointer even when dragged out of view: it stays alive.
        if (preview_ && it.key() == preview_->first) {
            v->moveMarker(it.value(), pts[size_t(it.key())]);
            next.insert(it.key(), it.value());
        } else {
            v->removeMarker(it.value());
        }
    }
    handleWidgets_ = std::move(next);

    std::vector<QWidget*> order;
    if (!pts.empty()) {
        auto* start = new StartMarker;
        auto* end = new EndMarker;
        v->addMarker(start, pts.front());
        v->addMarker(end, pts.back());
        fixedMarkers_ = {start, end};
        order = {start, end};
    }
    std::vector<int> sorted = handles_ ? *handles_ : std::vector<int>{};
    for (int i : sorted) order.push_back(handleWidgets_.value(i));
    if (preview_ && !std::binary_search(sorted.begin(), sorted.end(), preview_->first)) {
        order.push_back(handleWidgets_.value(preview_->first));
    }
    for (const auto& w : inputs_.route.waypoints) {
        auto* stop = new StopMarker(w.name, 14);
        v->addMarker(stop, w.point);
        fixedMarkers_.push_back(stop);
        order.push_back(stop);
    }
    v->reorderMarkers(order);
    caption_->setVisible(!handles_.has_value());
}

void RouteEditMap::tap(QPointF local, route_core::GeoPoint point) {
    const std::vector<route_core::GeoPoint> pts = line();
    const MapCamera& camera = view()->camera();
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < pts.size(); ++i) {
        best = std::min(best, toSegment(local, camera.toScreen(pts[i - 1]), camera.toScreen(pts[i])));
    }
    try {
        if (best <= insertReach) emit insertRequested(plain(point));
        else emit selectRequested(std::nullopt, {});
    } catch (...) {
        foundation::reportCurrent(area_);
    }
}

void RouteEditMap::press(int index) {
    try {
        emit selectRequested(index, groupOf(index));
    } catch (...) {
        foundation::reportCurrent(area_);
    }
}

void RouteEditMap::dragTo(int index, QPoint global) {
    MapView* v = view();
    if (!v->isReady() || v->size().isEmpty()) return;
    const QPointF local = v->mapFromGlobal(QPointF(global));
    preview_ = std::make_pair(index, v->toMap(local));
    build();
}

void RouteEditMap::dragEnd() {
    if (!preview_) return;  // a press without movement only selects
    const auto [index, point] = *preview_;
    // The group as the last build saw it, with the dragged point already at its drop position.
    const Group group = groupOf(index);
    preview_.reset();
    try {
        emit moveRequested(index, plain(point), group);
    } catch (...) {
        // The editor refused the move: the point goes back to where the route still has it.
        foundation::reportCurrent(area_);
    }
    build();
}

}  // namespace ui
