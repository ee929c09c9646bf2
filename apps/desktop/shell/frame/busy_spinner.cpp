/*
 * Draws a three-quarter arc that a repeating timer turns while the widget is shown. Each tick
 * moves the angle and requests a repaint; show and hide events start and stop the timer, so a
 * hidden spinner causes no ticks.
 */
#include "shell/frame/busy_spinner.h"

#include "ui/tokens/app_colors.h"

#include <QPainter>
#include <QTimer>

namespace vepra {

BusySpinner::BusySpinner(int size, QWidget* parent)
    : QWidget(parent), size_(size), color_(ui::AppColors::color(ui::AppColors::primary)), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(40);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve degrees every 40 ms is 30 steps, about 1.2 seconds a turn; the modulo keeps the
        // angle below 360.
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

bool BusySpinner::turning() const { return timer_->isActive(); }

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(2.0, size_ / 8.0);
    QPen stroke(color_, pen, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stroke);
    // Inset by half the pen, since the stroke straddles its path and would be clipped at the
    // edges.
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

}  // namespace vepra
