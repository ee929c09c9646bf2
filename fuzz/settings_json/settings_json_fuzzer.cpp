// The settings files: routing.json reads leniently and never throws once decoded; a route's entry
// of player_settings.json may be refused with the library's own exceptions, which its readers
// catch. Anything else is a finding.
#include "features/routes/domain/desktop_settings.h"
#include "foundation/core/json.h"
#include "fuzz/fuzz_target.h"
#include "route_core/routing/routing_settings.h"

VEPRA_FUZZ_TARGET(settings_json) {
    using namespace route_core;
    Json json;
    try {
        json = decodeJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatException&) {
        return 0;
    }
    if (json.is_object()) {
        const RoutingSettings routing = RoutingSettings::fromMap(json);
        (void)RoutingSettings::fromMap(routing.toMap());
        (void)routing.provider(nullptr);
    }
    try {
        const vepra::DesktopSettings player = vepra::desktopSettingsFromMap(json);
        (void)vepra::desktopSettingsFromMap(vepra::desktopSettingsToMap(player));
    } catch (const Exception&) {
    } catch (const Error&) {
    }
    return 0;
}
