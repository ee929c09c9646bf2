#include "ui/tokens/app_colors.h"

namespace ui::AppColors {

QString hex(QRgb role) { return color(role).name(QColor::HexRgb); }

}  // namespace ui::AppColors
