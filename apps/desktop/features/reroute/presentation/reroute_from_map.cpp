/*
 * Lets the user pick a reroute kind from a menu on the map, runs the reroute to that point and
 * shows a failure as a snack. Dismissing the menu ends it quietly, and success shows nothing here.
 */
#include "features/reroute/presentation/reroute_from_map.h"

#include "features/reroute/application/live_reroute.h"
#include "features/reroute/presentation/reroute_menu.h"
#include "l10n/localize_message.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"

#include <QPointer>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("reroute");
const QString kSettingsPath = QStringLiteral("/settings");

}  // namespace

QCoro::Task<void> rerouteFromMap(const RerouteUses& uses, QWidget* context, route_core::GeoPoint point, QPoint global) {
    // Everything needed from the uses and the context is taken before the first wait, because
    // either may be gone when the coroutine resumes.
    const QPointer<QWidget> map(context);
    const QPointer<SnackHost> snacks(SnackHost::of(context));
    QPointer<AppRouter> router(&uses.appRouter());
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    QPointer<LiveReroute> reroute(&uses.liveReroute());

    auto choosing = RerouteMenu::show(context, global);
    const std::optional<route_core::RerouteKind> kind = co_await std::move(choosing);
    // A map that was closed or hidden while the menu was open cancels the choice.
    if (!kind || !map || !map->isVisible() || !reroute) co_return;

    auto working = reroute->reroute(point, *kind);
    const std::optional<RerouteFailure> failure = co_await std::move(working);
    if (!failure || !snacks) co_return;
    const QString text = localizeMessage(l10n, app, failure->message);
    if (failure->kind == RerouteFailureKind::noKey) {
        // A missing routing service can be fixed in settings, so this snack carries a button
        // there. The router is checked on press, as the snack may outlast it.
        SnackHost::Action open{T(QStringLiteral("Open Settings"), QStringLiteral("باز کردن تنظیمات")), [router] {
                                   if (router) router->go(kSettingsPath);
                               }};
        snacks->show(text, std::move(open), true);
    } else {
        snacks->show(text);
    }
}

}  // namespace vepra
