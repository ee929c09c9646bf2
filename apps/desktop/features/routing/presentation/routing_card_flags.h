#pragma once

#include "route_core/routing/routing_settings.h"

#include <QString>

#include <optional>

namespace vepra {

// What the routing card shows, derived from the stored settings (none while they load or when
// they failed to load), the service the user picked (none until a pick) and the field's text.
struct RoutingCardFlags {
    // The picked service, else the one in use, else Neshan.
    route_core::RoutingService chosen = route_core::RoutingService::regional;
    // The chosen service's stored key or address.
    std::optional<QString> stored;
    // The trimmed field differs from what is stored.
    bool edited = false;
    // Unedited, not the service in use, and it has a stored value: the button switches to it.
    bool switchable = false;
    // The chosen service is in use and has a stored value.
    bool inUse = false;

    bool operator==(const RoutingCardFlags&) const = default;
};

RoutingCardFlags routingCardFlags(const route_core::RoutingSettings* settings,
                                  std::optional<route_core::RoutingService> picked, const QString& fieldText);

// The stored value of one service.
std::optional<QString> storedRoutingValue(const route_core::RoutingSettings& settings,
                                          route_core::RoutingService service);

// Neshan and GraphHopper take a key, which is hidden while typed; OSRM takes an address.
bool routingTakesKey(route_core::RoutingService service);

// The status line, first match wins.
enum class RoutingCardStatus { notSaved, inUse, savedNotInUse, noKey };
RoutingCardStatus routingCardStatus(const RoutingCardFlags& flags);

// In the active language.
QString routingStatusText(RoutingCardStatus status, route_core::RoutingService service);
// "Use <name>" when switchable, else "Save".
QString routingSaveText(const RoutingCardFlags& flags);
bool routingSaveEnabled(const RoutingCardFlags& flags, bool saving);

}  // namespace vepra
