/*
 * Sets up a line edit with a search icon, its own colours and a text in the current language. The
 * look is fixed once in the constructor, while `retranslate` runs there and again on a language
 * change.
 */
#include "ui/widgets/routes_search_field.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QAction>
#include <QEvent>

namespace ui {

RoutesSearchField::RoutesSearchField(QWidget* parent) : QLineEdit(parent) {
    using namespace AppColors;
    // The style sheet's selectors match this name, so the two have to change together.
    setObjectName(QStringLiteral("routesSearchField"));
    retranslate();
    setFixedHeight(44);
    setFont(AppTypography::body().font());
    addAction(AppIcons::icon(AppIcon::search, 20, color(muted)), QLineEdit::LeadingPosition);
    // Border and padding add up to 14 on each side in both states (1 + 13, 2 + 12), so the text
    // does not shift on focus.
    setStyleSheet(QStringLiteral("QLineEdit#routesSearchField { background: %1; color: %2; border: 1px solid %3; "
                                 "border-radius: 12px; padding: 0 13px; }"
                                 "QLineEdit#routesSearchField:focus { border: 2px solid %4; padding: 0 12px; }")
                      .arg(hex(surface), hex(ink), hex(lineStrong), hex(primary)));
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, color(muted));
    setPalette(p);
}

void RoutesSearchField::retranslate() {
    setPlaceholderText(pick(UiLocalizations::current(), QStringLiteral("Search routes"),
                            QStringLiteral("جست‌وجوی مسیرها")));
    setAccessibleName(placeholderText());
}

void RoutesSearchField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace ui
