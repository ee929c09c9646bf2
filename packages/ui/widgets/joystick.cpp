/*
 * Turns a mouse drag on a round pad into heading and strength values. Press and move events feed
 * moveTo, which limits the knob offset, repaints and reports. Release, hiding and a lost mouse
 * grab all lead to end, which recentres the knob and reports an empty value. The dragging_ flag
 * ties these together: whichever ending comes first clears it, so the others do not report again.
 */
#include "ui/widgets/joystick.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/guarded.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace ui {

Joystick::Joystick(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(pick(UiLocalizations::current(), QStringLiteral("Joystick. Drag to move the location."),
                           QStringLiteral("جویاستیک. بکشید تا موقعیت جابه‌جا شود.")));
    setCursor(Qt::OpenHandCursor);
}

void Joystick::report(std::optional<JoystickValue> value) {
    // Directly connected slots run inside the emit, so what they throw is caught here and goes to
    // the failure handler under area_.
    guarded(area_, [&] { emit valueChanged(value); });
}

void Joystick::moveTo(QPointF position) {
    QPointF d = position - centre();
    double r = std::hypot(d.x(), d.y());
    // Past the travel the knob keeps its direction and stops at the rim: (30, 40) has length 50
    // and becomes (26.4, 35.2), a strength of 1.
    if (r > kTravel) {
        d = d / r * kTravel;
    }
    offset_ = d;
    update();
    r = std::hypot(d.x(), d.y());
    // Inside the dead zone the knob still follows the pointer, but the value reported is empty.
    if (r >= kDeadZone) {
        // Up is 0 and right 90: screen y grows downwards.
        double bearing = std::fmod(std::atan2(d.x(), -d.y()) * 180.0 / std::numbers::pi + 360.0, 360.0);
        if (bearing >= 360.0) bearing = 0;
        report(JoystickValue{bearing, r / kTravel});
    } else {
        report(std::nullopt);
    }
}

void Joystick::end() {
    offset_ = QPointF();
    update();
    report(std::nullopt);
}

void Joystick::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
    moveTo(event->position());
}

void Joystick::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) moveTo(event->position());
}

void Joystick::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    end();
}

void Joystick::hideEvent(QHideEvent* event) {
    // The drag is cancelled when the pad goes away under the pointer.
    if (dragging_) {
        // Cleared before end(), so a handler that asks dragging() already sees the drag as over.
        dragging_ = false;
        end();
    }
    QWidget::hideEvent(event);
}

bool Joystick::event(QEvent* event) {
    if (event->type() == QEvent::UngrabMouse && dragging_) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        end();
    }
    return QWidget::event(event);
}

void Joystick::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor pad = AppColors::color(AppColors::white);
    pad.setAlphaF(0.92f);
    p.setPen(QPen(AppColors::color(AppColors::lineStrong), 1));
    p.setBrush(pad);
    // Inset by half the 1 px pen, which straddles the outline, so the edge is not clipped by the
    // widget.
    p.drawEllipse(QRectF(0.5, 0.5, size_ - 1, size_ - 1));
    const QPointF knob = centre() + offset_;
    p.setPen(QPen(AppColors::color(AppColors::white), 3));
    p.setBrush(AppColors::color(AppColors::primary));
    const double r = kKnob / 2.0 - 1.5;  // the border lies inside the 48 px circle
    p.drawEllipse(knob, r, r);
}

}  // namespace ui
