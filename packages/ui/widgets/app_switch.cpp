/*
 * Paints a two-state switch from the button's checked flag and turns a click into a request. The
 * header leaves nextCheckState empty, so a click does not flip the flag. The owner answers
 * toggledTo by calling setOn.
 */
#include "ui/widgets/app_switch.h"

#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>

namespace ui {

AppSwitch::AppSwitch(bool on, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(on);
    setFixedSize(52, 32);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { emit toggledTo(!isChecked()); });
}

void AppSwitch::setOn(bool on) { setChecked(on); }

void AppSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPainterPath path = roundedPath(track, track.height() / 2);
    if (on) {
        p.fillPath(path, AppColors::color(AppColors::primary));
    } else {
        p.fillPath(path, AppColors::color(AppColors::surfaceContainerHigh));
        p.setPen(QPen(AppColors::color(AppColors::muted), 2));
        p.drawPath(roundedPath(track.adjusted(1, 1, -1, -1), (track.height() - 2) / 2));
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The thumb rests at the trailing end when on: right in a left-to-right layout, left in a
    // right-to-left one.
    const bool right = on != rtl;
    const double d = on ? 24 : 16;
    // The track spans x 1 to 51, so the thumb's centre is at 36 or 16, level with the rounded
    // end's centre.
    const double cx = right ? track.right() - 15 : track.left() + 15;
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::color(on ? AppColors::white : AppColors::muted));
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

}  // namespace ui
