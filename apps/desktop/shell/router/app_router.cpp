/*
 * Turns paths and indexes into branch signals; go() runs through goBranch, the one place that
 * changes current_.
 */
#include "shell/router/app_router.h"

namespace vepra {

AppRouter::AppRouter(QObject* parent) : QObject(parent) {}

bool AppRouter::go(const QString& path) {
    const auto tab = tabForPath(path);
    if (!tab) return false;
    goBranch(tabIndex(*tab), true);
    return true;
}

void AppRouter::goBranch(int index, bool initialLocation) {
    if (index < 0 || index >= static_cast<int>(kDesktopTabs.size())) return;
    // Comes before the early return, so choosing the current tab again still resets it.
    if (initialLocation) emit branchReset(index);
    if (index == current_) return;
    current_ = index;
    emit branchChanged(index);
}

}  // namespace vepra
