/*
 * Keeps a list of phones with a simulated position on disk as JSON and reads it back. The writer
 * gives each entry the same three string members that the reader looks up, and deletes the file
 * for an empty list, so an absent file and an empty list mean the same. Reading tolerates bad
 * content and never throws, while writing throws when the file cannot be replaced or removed.
 */
#include "features/playback/data/fake_location_marker.h"

#include "foundation/core/json.h"
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace vepra {

namespace {

std::optional<DevicePlatform> platformNamed(const std::string& name) {
    if (name == "ios") return DevicePlatform::ios;
    if (name == "android") return DevicePlatform::android;
    return std::nullopt;
}

std::optional<FakeKind> kindNamed(const std::string& name) {
    if (name == "route") return FakeKind::route;
    if (name == "place") return FakeKind::place;
    return std::nullopt;
}

// A missing member and one of another type both come back as an empty string, so the reader
// handles them like an unknown name or an absent id.
std::string textMember(const foundation::Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

QString fakeLocationMarkerPath(const QString& supportFolder) {
    return supportFolder + QStringLiteral("/simulating.json");
}

std::vector<MarkedPhone> readFakeLocationMarker(const QString& path) noexcept {
    std::vector<MarkedPhone> phones;
    try {
        const auto bytes = foundation::readFileIfExists(path);
        if (!bytes) return phones;
        const foundation::Json json = foundation::decodeJson(*bytes);
        if (!json.is_object()) return phones;
        const auto list = json.find("phones");
        if (list == json.end() || !list->is_array()) return phones;
        for (const foundation::Json& entry : *list) {
            if (!entry.is_object()) continue;
            const QString id = foundation::fromStdString(textMember(entry, "deviceId"));
            const auto platform = platformNamed(textMember(entry, "platform"));
            // A marker without a kind (or with one this build does not know) still names a phone
            // that needs its position back.
            const FakeKind kind = kindNamed(textMember(entry, "kind")).value_or(FakeKind::route);
            // An entry lacking an id or a known platform is dropped alone; the rest of the list is
            // still read.
            if (id.isEmpty() || !platform) continue;
            MarkedPhone phone{id, *platform, kind};
            // Equality covers all three members, so only exact repeats are dropped: one id listed
            // as a route and again as a place stays in twice.
            if (std::find(phones.begin(), phones.end(), phone) == phones.end()) phones.push_back(phone);
        }
    } catch (...) {
        // The function is noexcept, so every failure has to end here. Phones gathered before it
        // are dropped too.
        phones.clear();
    }
    return phones;
}

void writeFakeLocationMarker(const QString& path, const std::vector<MarkedPhone>& phones) {
    if (phones.empty()) {
        // A file already absent counts as removed, so writing an empty list twice succeeds.
        if (QFile::exists(path) && !QFile::remove(path)) {
            throw foundation::FileSystemException(QStringLiteral("the marker of faking phones cannot be removed"),
                                                  path);
        }
        return;
    }
    foundation::Json list = foundation::Json::array();
    for (const MarkedPhone& phone : phones) {
        foundation::Json entry = foundation::Json::object();
        entry["deviceId"] = foundation::toStdString(phone.deviceId);
        entry["platform"] = foundation::toStdString(devicePlatformName(phone.platform));
        // These words have to match the ones kindNamed accepts, since any other word reads back as
        // a route.
        entry["kind"] = phone.kind == FakeKind::route ? "route" : "place";
        list.push_back(std::move(entry));
    }
    foundation::Json json = foundation::Json::object();
    json["phones"] = std::move(list);
    foundation::writeFileAtomically(path, foundation::encodeJson(json));
}

}  // namespace vepra
