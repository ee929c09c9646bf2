#include "ui/widgets/card_frame.h"

#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

CardFrame::CardFrame(QWidget* parent, bool tappable) : QWidget(parent), tappable_(false) { setTappable(tappable); }

void CardFrame::setTappable(bool tappable) {
    tappable_ = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath frame = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5);
    p.fillPath(frame, AppColors::color(AppColors::surface));
    if (tappable_ && pressed_) p.fillPath(frame, QColor(14, 17, 22, 22));
    else if (tappable_ && hovered_) p.fillPath(frame, QColor(14, 17, 22, 10));
    p.setPen(QPen(AppColors::color(AppColors::line), 1));
    p.drawPath(frame);
}

void CardFrame::mousePressEvent(QMouseEvent* event) {
    if (!tappable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void CardFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint())) emit tapped();
}

void CardFrame::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void CardFrame::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace ui
