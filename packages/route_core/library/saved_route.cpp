/*
 * Turns a library entry's metadata into a JSON object and back. Both directions spell out the same
 * keys by hand, so a key renamed or added in one must change in the other, or stored entries stop
 * loading or lose the value. Points travel as bare [lat, lng] pairs, and whatever else a point
 * holds is dropped on writing and comes back empty.
 */
#include "route_core/library/saved_route.h"

namespace route_core {
namespace {

Json pointsToJson(const std::vector<GeoPoint>& points) {
    Json list = Json::array();
    for (const GeoPoint& p : points) list.push_back(Json::array({p.lat, p.lng}));
    return list;
}

std::vector<GeoPoint> pointsFromJson(const Json& map, const char* key) {
    std::vector<GeoPoint> points;
    auto it = map.find(key);
    // A missing or non-array list gives no points instead of an error, so the entry still loads.
    if (it == map.end() || !it->is_array()) return points;
    points.reserve(it->size());
    for (const Json& pair : *it) {
        // Short or non-array items are skipped, but a non-number among the first two throws:
        // [[1,2],[3],[4,5,6]] gives (1,2) and (4,5), while [["a",2]] fails the whole entry.
        if (!pair.is_array() || pair.size() < 2) continue;
        if (!pair[0].is_number() || !pair[1].is_number()) {
            throw JsonFieldException(
                QStringLiteral("\"%1\" holds a point that is not two numbers").arg(QString::fromLatin1(key)));
        }
        points.push_back(GeoPoint{pair[0].get<double>(), pair[1].get<double>(), std::nullopt, std::nullopt});
    }
    return points;
}

}  // namespace

Json SavedRoute::toMap() const {
    Json map = Json::object();
    map["id"] = toStdString(id);
    map["name"] = toStdString(name);
    map["fileName"] = toStdString(fileName);
    map["format"] = toStdString(routeFormatName(format));
    map["sizeBytes"] = sizeBytes;
    map["distanceMeters"] = distanceMeters;
    map["pointCount"] = pointCount;
    map["preview"] = pointsToJson(preview);
    map["stops"] = pointsToJson(stops);
    map["hasAltitude"] = hasAltitude;
    map["importedAt"] = toStdString(importedAt.toIso8601());
    // The key is written even when there is no date, as null.
    map["lastPlayedAt"] = lastPlayedAt ? Json(toStdString(lastPlayedAt->toIso8601())) : Json(nullptr);
    return map;
}

SavedRoute SavedRoute::fromMap(const Json& map) {
    SavedRoute r;
    r.id = requireString(map, "id");
    r.name = requireString(map, "name");
    r.fileName = requireString(map, "fileName");
    const QString formatName = requireString(map, "format");
    auto format = routeFormatFromName(formatName);
    // Without this throw, an unknown name would leave the field's default, gpx, in place.
    if (!format) throw JsonFieldException(QStringLiteral("\"format\" names no known format: ") + formatName);
    r.format = *format;
    r.sizeBytes = requireInteger(map, "sizeBytes");
    r.distanceMeters = requireDouble(map, "distanceMeters");
    r.pointCount = requireInteger(map, "pointCount");
    r.preview = pointsFromJson(map, "preview");
    r.stops = pointsFromJson(map, "stops");
    r.hasAltitude = isTrue(map, "hasAltitude");
    r.importedAt = requireDateTime(map, "importedAt");
    r.lastPlayedAt = optionalDateTime(map, "lastPlayedAt");
    return r;
}

}  // namespace route_core
