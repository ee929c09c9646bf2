/*
 * Builds the reroute menu and turns the entry picked into a reroute kind or none. The kind travels
 * through the menu as an integer in the action's data, so the entry's text can change freely
 * without touching the result.
 */
#include "features/reroute/presentation/reroute_menu.h"

#include "l10n/app_labels.h"
#include "shell/frame/menu_choice.h"
#include "shell/frame/tall_menu.h"

#include <QMenu>
#include <QPointer>

namespace vepra {

QMenu* RerouteMenu::make(QWidget* context) {
    auto* menu = new QMenu(context);
    menu->setObjectName(QStringLiteral("rerouteMenu"));
    styleTallMenu(menu);
    const AppLocalizations& l10n = AppLocalizations::current();
    QAction* goTo = addTitledEntry(
        menu, ui::AppIcon::flag, AppLabels::rerouteLabel(l10n, route_core::RerouteKind::goTo),
        T(QStringLiteral("Along roads from where it is; the trip ends here"),
          QStringLiteral(
              "از همین‌جا از راه جاده‌ها؛ سفر اینجا تمام می‌شود")));
    // The cast back in show() relies on this being the enum's integer value.
    goTo->setData(static_cast<int>(route_core::RerouteKind::goTo));
    QAction* via =
        addTitledEntry(menu, ui::AppIcon::routeFork, AppLabels::rerouteLabel(l10n, route_core::RerouteKind::via),
                       T(QStringLiteral("Then on to the destination"), QStringLiteral("بعد به سمت مقصد")));
    via->setData(static_cast<int>(route_core::RerouteKind::via));
    menu->addSeparator();
    // This entry gets no data, which is how show() tells it from the two kinds.
    QAction* cancel = addTitledEntry(menu, std::nullopt, T(QStringLiteral("Cancel"), QStringLiteral("انصراف")), {});
    cancel->setObjectName(QStringLiteral("rerouteCancel"));
    return menu;
}

QCoro::Task<std::optional<route_core::RerouteKind>> RerouteMenu::show(QWidget* context, QPoint global) {
    auto choosing = chooseFromMenu(make(context), global);
    QAction* chosen = co_await std::move(choosing);
    // Two cases end as none: no action at all, and an action with an invalid QVariant, which is
    // Cancel.
    if (!chosen || !chosen->data().isValid()) co_return std::nullopt;
    co_return static_cast<route_core::RerouteKind>(chosen->data().toInt());
}

}  // namespace vepra
