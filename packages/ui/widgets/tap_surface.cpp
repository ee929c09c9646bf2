/*
 * Turns Qt's button into a bare surface that paints only its interaction state. Mouse and keyboard
 * input both end in the base class's `clicked`, which the constructor forwards as `tapped` through
 * `guarded`. Focus, hover and key handlers only keep the flags that `paintInteraction` reads at
 * the next paint.
 */
#include "ui/widgets/tap_surface.h"

#include "ui/tokens/app_colors.h"

#include <QKeyEvent>
#include <QPainter>

namespace ui {

TapSurface::TapSurface(QWidget* parent) : QAbstractButton(parent) {
    // A button's roles would make every label inside draw in the button text colour instead of
    // its own: the surface is a plain widget to its children.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setAttribute(Qt::WA_Hover);
    setCheckable(false);
    setTappable(true);
    connect(this, &QAbstractButton::clicked, this, [this] { guarded(area_, [this] { emit tapped(); }); });
}

void TapSurface::setTappable(bool tappable) {
    tappable_ = tappable;
    setCursor(tappable && isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    // Ends a press in progress, which would otherwise stay down once `hitButton` refuses the
    // pointer.
    if (!tappable) setDown(false);
    update();
}

QPainterPath TapSurface::surfaceShape() const {
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    return shape;
}

void TapSurface::paintInteraction(QPainter& painter) const {
    if (!tappable_ || !isEnabled()) return;
    const QPainterPath shape = surfaceShape();
    // The press wins over the hover, so the two washes never stack.
    if (isDown()) {
        painter.fillPath(shape, AppColors::pressWash());
    } else if (hovered_) {
        painter.fillPath(shape, AppColors::hoverWash());
    }
    if (showsFocus()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = AppColors::color(AppColors::primary);
        ring.setAlphaF(0.55);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole stroke
        // inside: 100 by 40 is ringed at 98 by 38.
        const QRectF r = shape.boundingRect().adjusted(1, 1, -1, -1);
        QPainterPath inner;
        inner.addRect(r);
        painter.drawPath(shape.boundingRect() == QRectF(rect()) ? inner : shape);
        painter.restore();
    }
}

void TapSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintInteraction(p);
}

void TapSurface::keyPressEvent(QKeyEvent* event) {
    // A key press counts as keyboard use even when a click elsewhere in the program gave the
    // focus.
    keyboardFocus_ = true;
    if (tappable_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TapSurface::focusInEvent(QFocusEvent* event) {
    // `setFocus()` without a reason passes OtherFocusReason, so focus set by code shows the ring
    // too.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason || event->reason() == Qt::OtherFocusReason;
    QAbstractButton::focusInEvent(event);
}

void TapSurface::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TapSurface::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TapSurface::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        setCursor(tappable_ && isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

// Tests the whole rectangle, not `surfaceShape()`.
bool TapSurface::hitButton(const QPoint& pos) const { return tappable_ && rect().contains(pos); }

}  // namespace ui
