/*
 * Paints the position marker from back to front: a faint halo, an arrowhead turned to the bearing
 * and a white-rimmed dot. The bearing is the widget's only own state, and a new one schedules a
 * repaint.
 */
#include "ui/map/position_marker.h"

#include "ui/map/map_texts.h"
#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

PositionMarker::PositionMarker(double bearing, QWidget* parent) : QWidget(parent), bearing_(bearing) {
    setFixedSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(mapText("Current position", "موقعیت فعلی"));
}

void PositionMarker::setBearing(double bearing) {
    bearing_ = bearing;
    update();
}

void PositionMarker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(box / 2.0, box / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::color(AppColors::primary, 41));
    p.drawEllipse(c, 26, 26);

    p.save();
    p.translate(c);
    // The origin was moved to the centre first, so the arrow turns about the dot. Its tip, 27 out,
    // stays within the 28 px half box at every angle.
    p.rotate(bearing_);
    QPainterPath arrow;
    arrow.moveTo(0, -27);
    arrow.lineTo(8, -14);
    arrow.lineTo(-8, -14);
    arrow.closeSubpath();
    p.setBrush(AppColors::color(AppColors::primaryPressed));
    p.drawPath(arrow);
    p.restore();

    p.setBrush(Qt::white);
    p.drawEllipse(c, 10, 10);
    p.setBrush(AppColors::color(AppColors::primary));
    p.drawEllipse(c, 7, 7);
}

}  // namespace ui
