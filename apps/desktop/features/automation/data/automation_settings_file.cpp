/*
 * Stores the on/off choice as a one-key JSON file, with a reader that turns every failure into
 * "off" and a writer that lets failures through to its caller.
 */
#include "features/automation/data/automation_settings_file.h"

#include "foundation/core/json.h"
#include "foundation/storage/atomic_file.h"

namespace vepra {

QString automationSettingsPath(const QString& supportFolder) {
    return supportFolder + QStringLiteral("/automation.json");
}

bool readAutomationEnabled(const QString& path) noexcept {
    try {
        foundation::sweepStaleTemporaries(path);
        const auto bytes = foundation::readFileIfExists(path);
        if (!bytes) return false;
        const foundation::Json json = foundation::decodeJson(*bytes);
        if (!json.is_object()) return false;
        const auto it = json.find("enabled");
        // The type is checked before the value is taken, so {"enabled": 1} and {"enabled": "true"}
        // both read as off.
        return it != json.end() && it->is_boolean() && it->get<bool>();
    } catch (...) {
        return false;
    }
}

void writeAutomationEnabled(const QString& path, bool enabled) {
    // Starts from an empty object, so other keys in an existing file are not kept.
    foundation::Json json = foundation::Json::object();
    json["enabled"] = enabled;
    foundation::writeFileAtomically(path, foundation::encodeJson(json));
}

}  // namespace vepra
