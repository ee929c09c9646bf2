/*
 * Gives a menu the app's font and colours with tall rows, and prepares label texts for Qt's menus.
 */
#include "app/shell/tall_menu.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QMenu>

namespace vepra {

void styleTallMenu(QMenu* menu) {
    using namespace ui::AppColors;
    menu->setFont(ui::AppTypography::body().font());
    // The second colour serves both the border and the separator, so five colours fill six places.
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                       "QMenu::item { min-height: 48px; padding: 0 24px; color: %3; }"
                                       "QMenu::item:selected { background: %4; }"
                                       "QMenu::item:disabled { color: %5; }"
                                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }")
                            .arg(hex(surface), hex(line), hex(ink), hex(scaffold), hex(muted)));
}

// Qt menus read a single & as a shortcut mark, so "A & B" is passed as "A && B" to be shown as
// written.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace vepra
