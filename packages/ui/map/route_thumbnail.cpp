#include "ui/map/route_thumbnail.h"

#include "ui/map/map_view.h"
#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

RouteThumbnail::RouteThumbnail(Points points, Points stops, QWidget* parent)
    : QWidget(parent), points_(std::move(points)), stops_(std::move(stops)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RouteThumbnail::setRoute(Points points, Points stops) {
    if (points == points_ && stops == stops_) return;
    points_ = std::move(points);
    stops_ = std::move(stops);
    update();
}

void RouteThumbnail::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Clipped to a rounded square; the corners show what lies behind the card.
    if (auto* parent = parentWidget()) p.fillRect(rect(), parent->palette().window());
    else p.fillRect(rect(), Qt::white);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(clip);
    static const std::vector<route_core::GeoPoint> none;
    paint(p, QSizeF(size()), points_ ? *points_ : none, stops_ ? *stops_ : none);
}

void RouteThumbnail::paint(QPainter& p, QSizeF size, const std::vector<route_core::GeoPoint>& points,
                           const std::vector<route_core::GeoPoint>& stops) {
    const double W = size.width(), H = size.height();
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgb(MapView::background));
    if (points.size() < 2) return;
    double minLat = points[0].lat, maxLat = minLat, minLng = points[0].lng, maxLng = minLng;
    for (const auto& pt : points) {
        minLat = std::min(minLat, pt.lat), maxLat = std::max(maxLat, pt.lat);
        minLng = std::min(minLng, pt.lng), maxLng = std::max(maxLng, pt.lng);
    }
    const double c = std::cos((minLat + maxLat) / 2 * std::numbers::pi / 180);
    const double w = std::max((maxLng - minLng) * c, 1e-9);
    const double h = std::max(maxLat - minLat, 1e-9);
    const double s = std::min((W - 20) / w, (H - 20) / h);
    const double ox = (W - w * s) / 2, oy = (H - h * s) / 2;
    auto map = [&](const route_core::GeoPoint& pt) {
        return QPointF((pt.lng - minLng) * c * s + ox, (maxLat - pt.lat) * s + oy);
    };
    QPainterPath path;
    QPointF last = map(points[0]);
    path.moveTo(last);
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF q = map(points[i]);
        const QPointF d = q - last;
        if (d.x() * d.x() + d.y() * d.y() < 0.25) continue;
        path.lineTo(q);
        last = q;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppColors::color(AppColors::primary), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::color(AppColors::ink));
    for (const auto& stop : stops) p.drawEllipse(map(stop), 3.0, 3.0);
}

}  // namespace ui
