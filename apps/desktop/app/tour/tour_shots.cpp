/*
 * Builds the ordered list of window pictures as data only: each shot pairs a numbered name with
 * optional hooks, and building the list starts no app. The stored lambdas do their work later, on
 * the options or harness handed to them.
 */
#include "app/tour/tour_shots.h"

#include "app/router/app_router.h"
#include "app/router/desktop_tab.h"
#include "features/routes/application/routes_providers.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"

namespace vepra::tour {

std::vector<Shot> tourShots() {
    std::vector<Shot> shots;
    int n = 0;
    // Two digits, zero-padded: the first call gives "01", the tenth "10". Call it once per shot,
    // since every call advances n.
    auto number = [&n] { return QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0')); };
    shots.push_back({number() + QStringLiteral("-first-launch-notice"),
                     [](testing_support::AppHarness::Options& o) { o.noticeAccepted = false; }, nullptr});
    for (DesktopTab tab : kDesktopTabs) {
        const QString path = tabPath(tab);
        // path is captured by value because the lambda outlives this pass of the loop; mid(1)
        // leaves its first character out of the name.
        shots.push_back({number() + QStringLiteral("-tab-") + path.mid(1), nullptr,
                         [path](testing_support::AppHarness& h) { h.router().go(path); }});
    }
    shots.push_back({number() + QStringLiteral("-routes-library"), nullptr, [](testing_support::AppHarness& h) {
                         Routes& routes = h.container().read(routesProvider);
                         testing_support::runTask(routes.addDrawn(
                             QStringLiteral("Canal walk"),
                             {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010),
                              testing_support::at(52.3655, 4.8950)}));
                         testing_support::runTask(routes.addDrawn(
                             QStringLiteral("Ring road"), {testing_support::at(52.38, 4.85), testing_support::at(52.35, 4.93)}));
                     }});
    return shots;
}

}  // namespace vepra::tour
