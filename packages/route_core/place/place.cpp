/*
 * Turns a place into a JSON object and back. Both directions must use the same six keys, with the
 * time as ISO 8601 text, or places already saved would no longer load.
 */
#include "route_core/place/place.h"

namespace route_core {

Json Place::toMap() const {
    Json map = Json::object();
    map["id"] = toStdString(id);
    map["name"] = toStdString(name);
    map["lat"] = lat;
    map["lng"] = lng;
    map["favorite"] = favorite;
    map["usedAt"] = toStdString(usedAt.toIso8601());
    return map;
}

Place Place::fromMap(const Json& map) {
    Place p;
    p.id = requireString(map, "id");
    p.name = requireString(map, "name");
    p.lat = requireDouble(map, "lat");
    p.lng = requireDouble(map, "lng");
    p.favorite = isTrue(map, "favorite");
    p.usedAt = requireDateTime(map, "usedAt");
    return p;
}

}  // namespace route_core
