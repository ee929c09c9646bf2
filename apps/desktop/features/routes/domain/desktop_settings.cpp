/*
 * Converts player settings to and from the JSON object kept for one route. Reading starts from
 * default settings and replaces what the map provides, so missing keys keep their defaults. A
 * wrong type throws for the speed fields and the scenario list, but is ignored for repeat and
 * detour. DesktopSettingsStore::read turns such a throw into no settings at all for that route.
 */
#include "features/routes/domain/desktop_settings.h"

#include "foundation/core/errors.h"

namespace vepra {

using foundation::Json;
using foundation::JsonFieldException;

// The object is built on the first call and shared afterwards, so the returned reference stays
// valid until the program's static objects are destroyed.
const DesktopSettings& DesktopSettings::defaults() {
    static const DesktopSettings value;
    return value;
}

Json desktopSettingsToMap(const DesktopSettings& settings) {
    Json map = Json::object();
    map["speedLabel"] = foundation::toStdString(settings.speed.label);
    map["kmh"] = static_cast<double>(settings.speed.kmh);
    map["repeat"] = foundation::toStdString(route_core::playbackRepeatName(settings.repeat));
    Json scenarios = Json::array();
    for (const auto& scenario : settings.scenarios) scenarios.push_back(scenario.toMap());
    map["scenarios"] = std::move(scenarios);
    // The key is left out when there is no detour, and reading then leaves the field unset.
    if (settings.detour) map["detour"] = settings.detour->toMap();
    return map;
}

DesktopSettings desktopSettingsFromMap(const Json& map) {
    if (!map.is_object()) throw JsonFieldException(QStringLiteral("Expected a JSON object"));
    DesktopSettings settings;

    std::optional<double> kmh;
    if (auto it = map.find("kmh"); it != map.end() && !it->is_null()) {
        if (!it->is_number()) throw JsonFieldException(QStringLiteral("\"kmh\" must be a number"));
        kmh = it->get<double>();
    }
    std::optional<QString> label;
    if (auto it = map.find("speedLabel"); it != map.end() && !it->is_null()) {
        if (!it->is_string()) throw JsonFieldException(QStringLiteral("\"speedLabel\" must be a string"));
        label = foundation::fromStdString(it->get_ref<const std::string&>());
    }
    // The number decides the speed, and a label without "kmh" is ignored. A preset is used only
    // when both number and label match; a preset's number under another label stays a custom
    // speed.
    if (kmh) {
        settings.speed = route_core::SpeedProfile::custom(*kmh);
        for (const auto& preset : route_core::SpeedProfile::presets()) {
            if (preset.kmh == *kmh && label && preset.label == *label) {
                settings.speed = preset;
                break;
            }
        }
    }

    if (auto it = map.find("repeat"); it != map.end() && it->is_string()) {
        const auto repeat =
            route_core::playbackRepeatFromName(foundation::fromStdString(it->get_ref<const std::string&>()));
        // An unknown name falls back to playing once instead of failing the whole entry.
        settings.repeat = repeat.value_or(route_core::PlaybackRepeat::once);
    }

    if (auto it = map.find("scenarios"); it != map.end() && !it->is_null()) {
        if (!it->is_array()) throw JsonFieldException(QStringLiteral("\"scenarios\" must be a list"));
        for (const Json& element : *it) {
            // Elements that are not objects are skipped: a list of 3 and one scenario object
            // yields a single scenario.
            if (element.is_object()) settings.scenarios.push_back(route_core::Scenario::fromMap(element));
        }
    }

    if (auto it = map.find("detour"); it != map.end() && it->is_object()) {
        settings.detour = route_core::Detour::fromMap(*it);
    }
    return settings;
}

}  // namespace vepra
