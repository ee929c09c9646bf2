/*
 * Declares the functions that turn the run's container into the struct a screen takes in its
 * constructor. A page therefore receives a fixed set of things to use, and the caller passes the
 * container only to these functions.
 */
#pragma once

#include "app/settings/settings_uses.h"
#include "features/automation/presentation/automation_uses.h"
#include "features/backup/presentation/backup_uses.h"
#include "features/common/application/provider_container.h"
#include "features/detour/presentation/detour_uses.h"
#include "features/devices/presentation/devices_uses.h"
#include "features/directions/presentation/directions_uses.h"
#include "features/editing/presentation/editing_uses.h"
#include "features/places/presentation/places_uses.h"
#include "features/reroute/presentation/reroute_uses.h"
#include "features/routes/presentation/routes_uses.h"
#include "features/routing/presentation/routing_uses.h"

namespace vepra {

// What each screen uses, read from the container: the one place screens meet it.
RoutingUses routingUses(ProviderContainer& c);
RerouteUses rerouteUses(ProviderContainer& c);
BackupUses backupUses(ProviderContainer& c);
EditingUses editingUses(ProviderContainer& c);
// Includes the routing struct.
DetourUses detourUses(ProviderContainer& c);
DirectionsUses directionsUses(ProviderContainer& c);
// Enough for the whole routes tab: it builds the editing, detour, reroute and directions structs
// itself.
RoutesUses routesUses(ProviderContainer& c);
PlacesUses placesUses(ProviderContainer& c);
DevicesUses devicesUses(ProviderContainer& c);
AutomationUses automationUses(ProviderContainer& c);
// Builds the backup and routing structs for the cards on the page.
SettingsUses settingsUses(ProviderContainer& c);

}  // namespace vepra
