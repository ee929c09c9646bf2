#pragma once

#include "route_core/routing/routing_settings.h"
#include "ui/l10n/ui_localizations.h"

#include <QString>

#include <optional>

namespace ui {

// An OSRM server address given as the example in the OSRM help text.
inline constexpr const char* kOsrmExampleAddress = "http://localhost:5000";

// "Neshan" / "نشان", "GraphHopper", "OSRM server" / "سرور OSRM".
QString routingServiceName(const UiLocalizations& l10n, route_core::RoutingService service);
// The label of the service's key or address field; none for GraphHopper (the screen has its own).
std::optional<QString> routingFieldLabel(const UiLocalizations& l10n, route_core::RoutingService service);
// The help line under that field; none for GraphHopper.
std::optional<QString> routingHelp(const UiLocalizations& l10n, route_core::RoutingService service);
// Shown where directions are asked for before any routing service is set up.
QString routingNoKeyText(const UiLocalizations& l10n);
// The credit line of the map data and the routing service.
QString routingAttributionFor(const UiLocalizations& l10n, route_core::RoutingService service);
// "Routing with <name>", the OSRM server's host in brackets when its address has one.
QString routingInUseText(const UiLocalizations& l10n, const route_core::RoutingSettings& settings);

}  // namespace ui
