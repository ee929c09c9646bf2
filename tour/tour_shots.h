#pragma once

#include "testing/app/app_harness.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace vepra::tour {

// One picture of the window: a fresh run with these options, brought into its state by
// `prepare`, then grabbed at `size` (the window's first size unless said) in each language.
// `shows` says whether the state the picture is named for is on the screen; the tour fails
// when it is not, so a picture never shows some other state under that name.
struct Shot {
    QString name;
    std::function<void(testing_support::AppHarness::Options&)> options;
    std::function<void(testing_support::AppHarness&)> prepare;
    std::function<bool(testing_support::AppHarness&)> shows;
    QSize size = QSize(1280, 720);
    // Runs on the fakes before the window starts, for what the first look at the tools must find.
    std::function<void(testing_support::AppHarness&)> beforeStart;
};

// Every picture of the tour, in order. Each screen adds its pages, states and dialogs here.
std::vector<Shot> tourShots();

// The detours and reroutes of the routes page.
void addDetourShots(std::vector<Shot>& shots, const std::function<QString()>& number);
// The menus, questions, messages and narrow windows of every screen, and a language switch.
void addStateShots(std::vector<Shot>& shots, const std::function<QString()>& number);
// The states a user reaches through the flows of each page: account, backups, imports, the
// menus while playing, filters, pickers, tools and their failures.
void addFlowShots(std::vector<Shot>& shots, const std::function<QString()>& number);
// Every page at 700 px wide.
void addNarrowShots(std::vector<Shot>& shots, const std::function<QString()>& number);

}  // namespace vepra::tour
