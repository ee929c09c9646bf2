#pragma once

#include "testing/app/app_harness.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace vepra::tour {

// One picture of the window: a fresh run with these options, brought into its state by
// `prepare`, then grabbed at `size` (the window's first size unless said) in each language.
struct Shot {
    QString name;
    std::function<void(testing_support::AppHarness::Options&)> options;
    std::function<void(testing_support::AppHarness&)> prepare;
    QSize size = QSize(1280, 720);
};

// Every picture of the tour, in order. Each screen adds its pages, states and dialogs here.
std::vector<Shot> tourShots();

// The detours and reroutes of the routes page.
void addDetourShots(std::vector<Shot>& shots, const std::function<QString()>& number);
// The menus, questions, messages and narrow windows of every screen, and a language switch.
void addStateShots(std::vector<Shot>& shots, const std::function<QString()>& number);

}  // namespace vepra::tour
