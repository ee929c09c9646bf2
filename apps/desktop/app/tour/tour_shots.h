#pragma once

#include "testing/app/app_harness.h"

#include <QString>

#include <functional>
#include <vector>

namespace vepra::tour {

// One picture of the window: a fresh run with these options, brought into its state by
// `prepare`, then grabbed at 1280 by 720 in each language.
struct Shot {
    QString name;
    std::function<void(testing_support::AppHarness::Options&)> options;
    std::function<void(testing_support::AppHarness&)> prepare;
};

// Every picture of the tour, in order. Each screen adds its pages, states and dialogs here.
std::vector<Shot> tourShots();

// The detours and reroutes of the routes page.
void addDetourShots(std::vector<Shot>& shots, const std::function<QString()>& number);

}  // namespace vepra::tour
