/*
 * Paints the same rounded card for a plain widget and for a tappable one, with the shape and
 * border shared so that the two cannot drift apart.
 */
#include "ui/widgets/card_frame.h"

#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>

namespace ui {
namespace {

// The half-pixel inset puts the 1 px stroke on whole pixels, and 15.5 plus half the stroke gives
// the outer radius of 16.
QPainterPath cardShape(const QRect& rect) { return roundedPath(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 15.5); }

void paintBorder(QPainter& p, const QPainterPath& frame) {
    p.setPen(QPen(AppColors::color(AppColors::line), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
}

}  // namespace

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath frame = cardShape(rect());
    p.fillPath(frame, AppColors::color(AppColors::surface));
    paintBorder(p, frame);
}

TappableCard::TappableCard(QWidget* parent) : TapSurface(parent) {}

QPainterPath TappableCard::surfaceShape() const { return cardShape(rect()); }

void TappableCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath frame = surfaceShape();
    p.fillPath(frame, AppColors::color(AppColors::surface));
    // Between fill and border, so the wash tints the surface but not the line.
    paintInteraction(p);
    paintBorder(p, frame);
}

}  // namespace ui
