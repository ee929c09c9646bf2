/*
 * Gives menus tall rows and lets single entries take the error colour. styleTallMenu sets the
 * shared look, which TallMenu applies on construction. setDanger only marks the action with a
 * property; initStyleOption reads that mark when an entry's style option is filled.
 */
#include "shell/frame/tall_menu.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace vepra {
namespace {

const char* const kDanger = "vepraDanger";

void setTextColours(QPalette& palette, const QColor& color) {
    for (QPalette::ColorRole role :
         {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::HighlightedText}) {
        // The disabled group is left as it was; the style sheet colours disabled entries.
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
}

}  // namespace

void styleTallMenu(QMenu* menu) {
    using namespace ui::AppColors;
    menu->setFont(ui::AppTypography::body().font());
    // The entries' text colour comes from the palette, so that one entry can differ.
    QPalette palette = menu->palette();
    setTextColours(palette, color(ink));
    menu->setPalette(palette);
    // The plain item rule names no text colour, since one there would override the palette of a
    // marked entry.
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                       "QMenu::item { min-height: 48px; padding: 0 24px; }"
                                       "QMenu::item:selected { background: %3; }"
                                       "QMenu::item:disabled { color: %4; }"
                                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }")
                            .arg(hex(surface), hex(line), hex(scaffold), hex(muted)));
}

// Menus take a single & as a shortcut marker, so "A & B" becomes "A && B" to show as written.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

TallMenu::TallMenu(QWidget* parent) : QMenu(parent) { styleTallMenu(this); }

void TallMenu::setDanger(QAction* action) { action->setProperty(kDanger, true); }

void TallMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    // The base call fills the option's palette, so the error colour must come after it. It changes
    // this entry's copy, not the menu's palette.
    QMenu::initStyleOption(option, action);
    if (action && action->property(kDanger).toBool()) {
        setTextColours(option->palette, ui::AppColors::color(ui::AppColors::error));
    }
}

}  // namespace vepra
