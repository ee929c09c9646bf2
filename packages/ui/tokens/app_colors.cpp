/*
 * Writes colour roles as style-sheet text: primary becomes "#1f6feb", or "rgba(31,111,235,128)" at
 * alpha 128.
 */
#include "ui/tokens/app_colors.h"

namespace ui::AppColors {

QString hex(QRgb role) { return color(role).name(QColor::HexRgb); }

QString rgba(QRgb role, int alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(role)).arg(qGreen(role)).arg(qBlue(role)).arg(alpha);
}

}  // namespace ui::AppColors
