#pragma once

#include "testing/app/app_harness.h"

#include <QString>

namespace vepra::tour {

// `en` or `fa` as the window's language has it.
QString said(const QString& en, const QString& fa);

// Whether something the user sees says `text`: a label, button, field, menu entry or tooltip in
// the window, a dialog over it or a pop-up, or the snack.
bool showsText(testing_support::AppHarness& h, const QString& text);
bool showsText(testing_support::AppHarness& h, const QString& en, const QString& fa);
// Whether a widget of that object name shows, in the window or over it.
bool showsNamed(testing_support::AppHarness& h, const QString& objectName);
// Whether what the current page loads by itself is there: the Devices page's tool check. A page
// picture waits on it, and says so.
bool pageLoaded(testing_support::AppHarness& h);

// Waits for the sidebar's fills to end their fade, then whether the sidebar shows the current
// tab's item filled and every other item without a fill.
bool sidebarShowsCurrentTab(testing_support::AppHarness& h);

// The snack that shows now (over the window or a dialog), empty when none does.
QString snackText(testing_support::AppHarness& h);

}  // namespace vepra::tour
