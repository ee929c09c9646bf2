#pragma once

#include "l10n/app_localizations.h"
#include "route_core/library/saved_route.h"
#include "route_core/routing/reroute.h"
#include "route_core/scenario/scenario.h"
#include "route_core/timeline/speed_profile.h"

#include <QString>

#include <exception>

// The labels of the values several screens show, in the given language. The label of a tab
// lives with the tabs (shell/router/desktop_tab.h), the one of a directions end with the stop
// fields, the ones of a run's status and a device's state with the screens that show them.
namespace vepra::AppLabels {

// The presets and "Custom" by the profile's label; any other label unchanged.
QString speedLabel(const AppLocalizations& l10n, const route_core::SpeedProfile& speed);
QString scenarioLabel(const AppLocalizations& l10n, route_core::ScenarioKind kind);
// "Jitter 8 m, 30 s", "Signal loss, 90 s", "Teleport 500 m".
QString scenarioTitle(const AppLocalizations& l10n, const route_core::Scenario& scenario);
// "12.3 km · GPX · 2 stops"; the format label stays left to right in right-to-left text.
QString routeSummary(const AppLocalizations& l10n, const route_core::SavedRoute& route);
QString rerouteLabel(const AppLocalizations& l10n, route_core::RerouteKind kind);
// A phone's name: the one adb's listing gives a phone without a model in the language, any other
// as the phone gave it.
QString phoneName(const AppLocalizations& l10n, const QString& name);
// A lower layer's English failure message as the screens show it (see localizeMessage).
QString shownMessage(const AppLocalizations& l10n, const QString& message);

// Why the file could not be imported, after its name: the reader's message with what it found and
// what it looked for, or "Import failed: " and the failure's text; empty for a failure of no known
// kind.
QString importFailure(const AppLocalizations& l10n, const QString& fileName, const std::exception_ptr& error);
// A place search without results: the text as submitted, isolated in Persian.
QString nothingFound(const AppLocalizations& l10n, const QString& text);
// The question before a route is deleted; in Persian the name is isolated, so a Latin name does
// not turn the sentence around.
QString deleteQuestion(const AppLocalizations& l10n, const QString& name);

}  // namespace vepra::AppLabels
