#include "app/tour/tour_shots.h"

#include "app/router/app_router.h"
#include "app/router/desktop_tab.h"

namespace vepra::tour {

std::vector<Shot> tourShots() {
    std::vector<Shot> shots;
    int n = 0;
    auto number = [&n] { return QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0')); };
    shots.push_back({number() + QStringLiteral("-first-launch-notice"),
                     [](testing_support::AppHarness::Options& o) { o.noticeAccepted = false; }, nullptr});
    for (DesktopTab tab : kDesktopTabs) {
        const QString path = tabPath(tab);
        shots.push_back({number() + QStringLiteral("-tab-") + path.mid(1), nullptr,
                         [path](testing_support::AppHarness& h) { h.router().go(path); }});
    }
    return shots;
}

}  // namespace vepra::tour
