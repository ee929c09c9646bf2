#include "features/reroute/presentation/reroute_from_map.h"

#include "app/overlay/snack_host.h"
#include "app/router/app_router.h"
#include "app/shell/guarded.h"
#include "features/reroute/application/live_reroute.h"
#include "features/reroute/presentation/reroute_menu.h"
#include "features/reroute/presentation/reroute_progress.h"
#include "features/routes/presentation/routes_page_seams.h"
#include "l10n/localize_message.h"

#include <QPointer>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("reroute");
const QString kSettingsPath = QStringLiteral("/settings");

}  // namespace

QCoro::Task<void> rerouteFromMap(ProviderContainer& container, QWidget* context, route_core::GeoPoint point,
                                 QPoint global) {
    const QPointer<QWidget> map(context);
    const QPointer<SnackHost> snacks(SnackHost::of(context));
    QPointer<AppRouter> router(&container.read(appRouterProvider));
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    QPointer<LiveReroute> reroute(&container.read(liveRerouteProvider));

    auto choosing = RerouteMenu::show(context, global);
    const std::optional<route_core::RerouteKind> kind = co_await std::move(choosing);
    if (!kind || !map || !map->isVisible() || !reroute) co_return;

    auto working = reroute->reroute(point, *kind);
    const std::optional<RerouteFailure> failure = co_await std::move(working);
    if (!failure || !snacks) co_return;
    const QString text = localizeMessage(l10n, app, failure->message);
    if (failure->kind == RerouteFailureKind::noKey) {
        SnackHost::Action open{T(QStringLiteral("Open Settings"), QStringLiteral("باز کردن تنظیمات")), [router] {
                                   if (router) router->go(kSettingsPath);
                               }};
        snacks->show(text, std::move(open), true);
    } else {
        snacks->show(text);
    }
}

void bindRerouteSeams(ProviderContainer& container) {
    RoutesPageSeams& seams = container.read(routesPageSeamsProvider);
    ProviderContainer* c = &container;
    seams.rerouteProgress = [](route_core::RerouteKind kind, QWidget* parent) -> QWidget* {
        return new RerouteProgress(kind, parent);
    };
    seams.rerouteFromMap = [c](QWidget* context, route_core::GeoPoint point, QPoint global) {
        guarded(kArea, context, rerouteFromMap(*c, context, point, global));
    };
}

}  // namespace vepra
