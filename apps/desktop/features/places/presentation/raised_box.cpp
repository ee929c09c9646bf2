/*
 * Paints a rounded surface box over a stacked shadow, either as a widget or straight into a
 * caller's painter, which is left with antialiasing on and no pen.
 */
#include "features/places/presentation/raised_box.h"

#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>

namespace vepra {

RaisedBox::RaisedBox(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_NoSystemBackground);
    // These margins match the box in paintEvent, so a layout's children stay inside it: 2 px
    // above, 4 px below, 3 px at the sides.
    setContentsMargins(kShadow, kShadow - 1, kShadow, kShadow + 1);
}

void RaisedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRaised(p, QRectF(rect()).adjusted(kShadow, kShadow - 1, -kShadow, -kShadow - 1), radius_);
}

void paintRaised(QPainter& p, const QRectF& box, double radius) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A few widening, fading outlines stand in for a blurred shadow, a little below the box.
    for (int i = 3; i >= 1; --i) {
        // The widest outline spreads 2.4 px, reaching 1.4 px above the box and 3.4 px below,
        // within those margins.
        const double spread = i * 0.8;
        p.setBrush(ui::AppColors::color(ui::AppColors::shadow, 14 / i + 4));
        p.drawPath(ui::roundedPath(box.adjusted(-spread, -spread + 1, spread, spread + 1), radius + spread));
    }
    p.fillPath(ui::roundedPath(box, radius), ui::AppColors::color(ui::AppColors::surface));
}

}  // namespace vepra
