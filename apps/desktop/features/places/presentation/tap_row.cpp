/*
 * Turns a left press and release on the row into one tap, with two flags that also pick the wash.
 * The press is kept rather than passed to QWidget, so the matching release comes back here.
 */
#include "features/places/presentation/tap_row.h"

#include <QMouseEvent>
#include <QPainter>

namespace vepra {

TapRow::TapRow(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TapRow::paintEvent(QPaintEvent*) {
    if (!pressed_ && !hovered_) return;
    QPainter p(this);
    p.fillRect(rect(), pressed_ ? QColor(14, 17, 22, 22) : QColor(14, 17, 22, 10));
}

void TapRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void TapRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    // Releasing outside the row cancels the tap, though the press has already been cleared.
    if (rect().contains(event->position().toPoint())) emit tapped();
}

void TapRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void TapRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    // Leaving drops the press too, so a later release emits nothing.
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace vepra
