#include "features/automation/data/automation_settings_file.h"

#include "foundation/core/json.h"
#include "foundation/storage/atomic_file.h"

namespace vepra {

QString automationSettingsPath(const QString& supportFolder) {
    return supportFolder + QStringLiteral("/automation.json");
}

bool readAutomationEnabled(const QString& path) noexcept {
    try {
        route_core::sweepStaleTemporaries(path);
        const auto bytes = route_core::readFileIfExists(path);
        if (!bytes) return false;
        const route_core::Json json = route_core::decodeJson(*bytes);
        if (!json.is_object()) return false;
        const auto it = json.find("enabled");
        return it != json.end() && it->is_boolean() && it->get<bool>();
    } catch (...) {
        return false;
    }
}

void writeAutomationEnabled(const QString& path, bool enabled) {
    route_core::Json json = route_core::Json::object();
    json["enabled"] = enabled;
    route_core::writeFileAtomically(path, route_core::encodeJson(json));
}

}  // namespace vepra
