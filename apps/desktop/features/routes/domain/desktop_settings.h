#pragma once

#include "foundation/core/json.h"
#include "route_core/detour/detour.h"
#include "route_core/scenario/scenario.h"
#include "route_core/timeline/playback_repeat.h"
#include "route_core/timeline/speed_profile.h"

#include <memory>
#include <vector>

namespace vepra {

// The player settings of one saved route.
struct DesktopSettings {
    route_core::SpeedProfile speed = route_core::SpeedProfile::car();
    route_core::PlaybackRepeat repeat = route_core::PlaybackRepeat::once;
    // In the order added.
    std::vector<route_core::Scenario> scenarios;
    // The planned detour; compared by identity.
    route_core::DetourPtr detour;

    bool operator==(const DesktopSettings&) const = default;

    // Car 50 km/h, once, no scenarios, no detour.
    static const DesktopSettings& defaults();

    DesktopSettings withSpeed(route_core::SpeedProfile v) const {
        auto s = *this;
        s.speed = std::move(v);
        return s;
    }
    DesktopSettings withRepeat(route_core::PlaybackRepeat v) const {
        auto s = *this;
        s.repeat = v;
        return s;
    }
    DesktopSettings withScenarios(std::vector<route_core::Scenario> v) const {
        auto s = *this;
        s.scenarios = std::move(v);
        return s;
    }
    DesktopSettings withDetour(route_core::DetourPtr v) const {
        auto s = *this;
        s.detour = std::move(v);
        return s;
    }
};

// One entry of `player_settings.json`: {speedLabel, kmh, repeat, scenarios, detour?}.
foundation::Json desktopSettingsToMap(const DesktopSettings& settings);
// Throws when a field has the wrong type or a scenario or detour is rejected; unknown repeat
// names read as once and a missing speed as the Car preset.
DesktopSettings desktopSettingsFromMap(const foundation::Json& map);

}  // namespace vepra
