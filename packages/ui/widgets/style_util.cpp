#include "ui/widgets/style_util.h"

#include <algorithm>

namespace ui {

void setTextColor(QWidget* widget, QRgb color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, AppColors::color(color));
    p.setColor(QPalette::Text, AppColors::color(color));
    widget->setPalette(p);
}

void applyTextStyle(QLabel* label, const TextStyle& style) {
    label->setFont(style.font());
    setTextColor(label, style.color);
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QColor mix(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(lerp(from.redF(), to.redF())),
                            static_cast<float>(lerp(from.greenF(), to.greenF())),
                            static_cast<float>(lerp(from.blueF(), to.blueF())),
                            static_cast<float>(lerp(from.alphaF(), to.alphaF())));
}

}  // namespace ui
