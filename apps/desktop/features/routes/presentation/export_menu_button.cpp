/*
 * Opens a new two-entry menu on each click and starts exportRoute with the stored route when an
 * entry is chosen. The click and the export both run through guarded under "routes". The tooltip
 * is rewritten when the language changes, while the menu reads its texts each time it opens.
 */
#include "features/routes/presentation/export_menu_button.h"

#include "features/routes/presentation/export_route.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "shell/frame/tall_menu.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>
#include <QMenu>

namespace vepra {

ExportMenuButton::ExportMenuButton(Use<RouteExporter> exporter, route_core::SavedRoute route, QWidget* parent)
    : QToolButton(parent), exporter_(exporter), route_(std::move(route)) {
    setObjectName(QStringLiteral("exportMenuButton"));
    ui::AppTheme::styleButton(this, ui::ButtonKind::icon);
    setIcon(ui::AppIcons::icon(ui::AppIcon::download, 22, ui::AppColors::color(ui::AppColors::ink)));
    setIconSize(QSize(22, 22));
    connect(this, &QToolButton::clicked, this,
            [this] { guarded(QStringLiteral("routes"), this, [&] { openMenu(); }); });
    retranslate();
}

void ExportMenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void ExportMenuButton::retranslate() {
    setToolTip(T(QStringLiteral("Export"), QStringLiteral("خروجی")));
    setAccessibleName(toolTip());
}

QMenu* ExportMenuButton::openMenu() {
    auto* menu = new TallMenu(this);
    menu->setObjectName(QStringLiteral("exportMenu"));
    // Every opening creates another menu as a child of the button; without this they would pile up
    // until the button is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::pair<QString, route_core::RouteFormat> entries[] = {
        {T(QStringLiteral("Export as GPX"), QStringLiteral("خروجی GPX")), route_core::RouteFormat::gpx},
        {T(QStringLiteral("Export as KML"), QStringLiteral("خروجی KML")), route_core::RouteFormat::kml},
    };
    for (const auto& [text, format] : entries) {
        QAction* action = menu->addAction(text);
        // The action fires after this function has returned and the entries array is gone, so the
        // handler holds its own copy of the format. It reads route_ only when triggered, so a
        // setRoute made while the menu is open counts.
        const route_core::RouteFormat chosen = format;
        connect(action, &QAction::triggered, this, [this, chosen] {
            guarded(QStringLiteral("routes"), this, exportRoute(this, exporter_, route_, chosen));
        });
    }
    // Below the button, on its end side.
    const QPoint at = mapToGlobal(QPoint(layoutDirection() == Qt::RightToLeft ? 0 : width(), height()));
    // A popup is placed by its top left corner. Left to right, with a button 30 wide and a menu
    // 160 wide, the menu runs from x = -130 to 30 relative to the button, so their right edges
    // line up.
    menu->popup(layoutDirection() == Qt::RightToLeft ? at : at - QPoint(menu->sizeHint().width(), 0));
    return menu;
}

}  // namespace vepra
