#pragma once

#include "features/common/application/provider_container.h"
#include "shell/router/desktop_tab.h"

#include <QObject>
#include <QString>

namespace vepra {

// Where the window is: one branch per tab, each with the tab's path as its only route. The shell
// keeps one navigator per branch and follows the signals; the router itself holds no widget, so
// it lives in the provider container for the whole run.
class AppRouter : public QObject {
    Q_OBJECT
public:
    explicit AppRouter(QObject* parent = nullptr);

    int currentIndex() const { return current_; }
    DesktopTab currentTab() const { return kDesktopTabs[static_cast<std::size_t>(current_)]; }
    // The path of the current branch, "/routes" at first.
    QString location() const { return tabPath(currentTab()); }

    // Goes to a tab's path from anywhere: that tab's branch shows at its root. False for a path
    // that names no tab, which changes nothing.
    bool go(const QString& path);
    // Switches to a branch; with `initialLocation` (as when the current tab is chosen again) the
    // branch also returns to its root.
    void goBranch(int index, bool initialLocation = false);

signals:
    void branchChanged(int index);
    // The branch drops whatever was opened above its root page.
    void branchReset(int index);

private:
    int current_ = 0;
};

inline const Provider<AppRouter> appRouterProvider{QStringLiteral("appRouterProvider"),
                                                   [](ProviderContainer&) { return std::make_unique<AppRouter>(); }};

}  // namespace vepra
