/*
 * Paints a small preview of a route from its points alone. The widget holds shared lists of points
 * and stops, and each paint event has paint() draw them into a pixmap that is then laid on as a
 * rounded shape. paint() fits the line's bounds into the canvas and depends on no widget state.
 */
#include "ui/map/route_thumbnail.h"

#include "ui/map/map_view.h"
#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

RouteThumbnail::RouteThumbnail(Points points, Points stops, QWidget* parent)
    : QWidget(parent), points_(std::move(points)), stops_(std::move(stops)) {
    setFixedSize(side, side);
}

void RouteThumbnail::setRoute(Points points, Points stops) {
    if (points == points_ && stops == stops_) return;
    points_ = std::move(points);
    stops_ = std::move(stops);
    update();
}

void RouteThumbnail::paintEvent(QPaintEvent*) {
    ++paints_;
    // Painted on its own and laid on as a rounded shape, so the corners show the card behind
    // with smooth edges.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(side, side) * ratio);
    picture.setDevicePixelRatio(ratio);
    {
        // This painter ends with its block, before the pixmap is used as a brush. A null list is
        // painted as the empty one, and since both are lasting objects no points are copied.
        QPainter canvas(&picture);
        static const std::vector<route_core::GeoPoint> none;
        paint(canvas, QSizeF(size()), points_ ? *points_ : none, stops_ ? *stops_ : none);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(picture);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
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
    // A degree of longitude narrows with latitude: around 60 degrees north it counts half as much
    // as one of latitude.
    const double c = std::cos((minLat + maxLat) / 2 * std::numbers::pi / 180);
    const double w = std::max((maxLng - minLng) * c, 1e-9);
    const double h = std::max(maxLat - minLat, 1e-9);
    // The smaller scale fits both ways with 10 px left at each edge, and the minimum of 1e-9 keeps
    // a line without width or height from dividing by zero. On 64 px, bounds of 2 by 1 give a
    // scale of 22, so the line is 44 by 22 and starts at 10, 21.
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
        // Points less than half a pixel from the last drawn one add nothing visible; 0.25 is that
        // distance squared.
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
