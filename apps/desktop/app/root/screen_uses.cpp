/*
 * Gathers, for each screen, the providers it may reach and returns them as one struct of container
 * and provider pairs. Larger screens nest the structs of the parts they show, so a part gets the
 * same wiring wherever it appears. The fields are named initializers, which C++ accepts only in
 * the order the struct declares them, so a new entry has to go in at its declared place.
 */
#include "app/root/screen_uses.h"

#include "app/settings/settings_page_seams.h"
#include "features/automation/application/desktop_automation_controller.h"
#include "features/backup/application/backup_service.h"
#include "features/common/application/common_providers.h"
#include "features/detour/application/detour_drawing.h"
#include "features/devices/application/devices_providers.h"
#include "features/directions/application/directions_controller.h"
#include "features/editing/application/route_editor.h"
#include "features/places/application/desktop_joystick_speed.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/reroute/application/live_reroute.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/route_exporter.h"
#include "features/routes/application/routes_providers.h"
#include "features/routing/application/routing_providers.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "shell/language/app_language_setting.h"
#include "shell/router/app_router.h"

namespace vepra {

// Nested by the detour, directions and settings structs, so an entry added here reaches all three.
RoutingUses routingUses(ProviderContainer& c) {
    return RoutingUses{
        .routingKey = {c, routingKeyProvider},
    };
}

// Reaches the routes screen inside routesUses. Its router is the provider the directions struct
// names too, and its live reroute the one routesUses names for itself.
RerouteUses rerouteUses(ProviderContainer& c) {
    return RerouteUses{
        .appRouter = {c, appRouterProvider},
        .liveReroute = {c, liveRerouteProvider},
    };
}

// Nested by settingsUses for the backup card. The routes screen names the same service directly in
// its own struct, so a change to this one does not reach it.
BackupUses backupUses(ProviderContainer& c) {
    return BackupUses{
        .backupService = {c, backupServiceProvider},
    };
}

// Each provider here is also named in routesUses, so the editing parts and the routes page around
// them work on the same route, selection and playback.
EditingUses editingUses(ProviderContainer& c) {
    return EditingUses{
        .activeSavedRoute = {c, activeSavedRouteProvider},
        .desktopPlayback = {c, desktopPlaybackProvider},
        .routeEditor = {c, routeEditorProvider},
        .routes = {c, routesProvider},
        .selectedRoute = {c, selectedRouteProvider},
        .showMapTiles = {c, showMapTilesProvider},
    };
}

// Names the route repository beside the routes provider, the one struct here to do so, and carries
// the routing struct for the key.
DetourUses detourUses(ProviderContainer& c) {
    return DetourUses{
        .activeSavedRoute = {c, activeSavedRouteProvider},
        .desktopPlayback = {c, desktopPlaybackProvider},
        .desktopPlayerSettings = {c, desktopPlayerSettingsProvider},
        .detourDrawing = {c, detourDrawingProvider},
        .routeEditor = {c, routeEditorProvider},
        .routeRepository = {c, routeRepositoryProvider},
        .routes = {c, routesProvider},
        .selectedRoute = {c, selectedRouteProvider},
        .routing = routingUses(c),
    };
}

// The routing key is here twice, as an entry of its own and inside the nested routing struct; both
// name one provider. The controller comes as a factory instead of an entry: each call runs
// DirectionsController::create with the parent it is given. That factory captures the container by
// reference, so neither this struct nor a copy of it may be used after the container is gone.
DirectionsUses directionsUses(ProviderContainer& c) {
    return DirectionsUses{
        .activeSavedRoute = {c, activeSavedRouteProvider},
        .appRouter = {c, appRouterProvider},
        .geoApi = {c, geoApiProvider},
        .placeSuggest = {c, placeSuggestProvider},
        .realLocation = {c, realLocationProvider},
        .roadRouting = {c, roadRoutingProvider},
        .routingKey = {c, routingKeyProvider},
        .showMapTiles = {c, showMapTilesProvider},
        .routing = routingUses(c),
        .makeController = [&c](QObject* parent) { return DirectionsController::create(c, parent); },
    };
}

// The widest struct: the page's own entries plus those of editing, detour, reroute and directions.
// Detour and directions each bring their own routing struct, so the routing key can be reached by
// three paths, detour.routing, directions.routing and directions.routingKey, all naming one
// provider. Through directions it also takes on the rule that the container must outlive it.
RoutesUses routesUses(ProviderContainer& c) {
    return RoutesUses{
        .activeDevice = {c, activeDeviceProvider},
        .activeRoute = {c, activeRouteProvider},
        .activeSavedRoute = {c, activeSavedRouteProvider},
        .backupService = {c, backupServiceProvider},
        .desktopPlannedDetour = {c, desktopPlannedDetourProvider},
        .desktopPlayback = {c, desktopPlaybackProvider},
        .desktopPlayerSettings = {c, desktopPlayerSettingsProvider},
        .detourDrawing = {c, detourDrawingProvider},
        .devices = {c, devicesProvider},
        .liveReroute = {c, liveRerouteProvider},
        .openBytesDialog = {c, openBytesDialogProvider},
        .routeEditor = {c, routeEditorProvider},
        .routeExporter = {c, routeExporterProvider},
        .routes = {c, routesProvider},
        .selectedDevice = {c, selectedDeviceProvider},
        .selectedRoute = {c, selectedRouteProvider},
        .showMapTiles = {c, showMapTilesProvider},
        .editing = editingUses(c),
        .detour = detourUses(c),
        .reroute = rerouteUses(c),
        .directions = directionsUses(c),
    };
}

// A flat struct with nothing nested. It shares the geo, suggestion and real location providers
// with directions, and the device providers with the routes and devices screens.
PlacesUses placesUses(ProviderContainer& c) {
    return PlacesUses{
        .activeDevice = {c, activeDeviceProvider},
        .desktopJoystickSpeed = {c, desktopJoystickSpeedProvider},
        .desktopPlaceHold = {c, desktopPlaceHoldProvider},
        .devices = {c, devicesProvider},
        .geoApi = {c, geoApiProvider},
        .mapFocus = {c, mapFocusProvider},
        .placeSuggest = {c, placeSuggestProvider},
        .places = {c, placesProvider},
        .placesStartPoint = {c, placesStartPointProvider},
        .realLocation = {c, realLocationProvider},
        .scheduler = {c, schedulerProvider},
        .selectedDevice = {c, selectedDeviceProvider},
        .selectedPlace = {c, selectedPlaceProvider},
        .showMapTiles = {c, showMapTilesProvider},
    };
}

// The three device entries are the ones the routes and places screens name, so a device selected
// on one screen is the selected one on the others.
DevicesUses devicesUses(ProviderContainer& c) {
    return DevicesUses{
        .activeDevice = {c, activeDeviceProvider},
        .devices = {c, devicesProvider},
        .selectedDevice = {c, selectedDeviceProvider},
        .toolchain = {c, toolchainProvider},
    };
}

// Only the routes entry is shared with other structs; the controller and the control port are
// named just here.
AutomationUses automationUses(ProviderContainer& c) {
    return AutomationUses{
        .desktopAutomationController = {c, desktopAutomationControllerProvider},
        .desktopControlPort = {c, desktopControlPortProvider},
        .routes = {c, routesProvider},
    };
}

// Two entries for the page itself and one struct each for the backup and routing cards. The
// account card has none: its factory comes through the page's seams.
SettingsUses settingsUses(ProviderContainer& c) {
    return SettingsUses{
        .appLanguageSetting = {c, appLanguageSettingProvider},
        .settingsPageSeams = {c, settingsPageSeamsProvider},
        .backup = backupUses(c),
        .routing = routingUses(c),
    };
}

}  // namespace vepra
