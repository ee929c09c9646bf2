/*
 * Reads JSON for place and routing replies so that malformed input raises no parse exception: bad
 * coordinate entries are left out and a broken body becomes a discarded value.
 */
#include "route_core/routing/coordinates.h"

namespace route_core {

std::vector<GeoPoint> readLngLatCoordinates(const nlohmann::ordered_json& coordinates) {
    std::vector<GeoPoint> points;
    if (!coordinates.is_array()) return points;
    for (const auto& entry : coordinates) {
        if (!entry.is_array() || entry.size() < 2 || !entry[0].is_number() || !entry[1].is_number()) continue;
        GeoPoint p;
        p.lat = entry[1].get<double>();
        p.lng = entry[0].get<double>();
        points.push_back(p);
    }
    return points;
}

nlohmann::ordered_json parseJsonOrNothing(const QString& body) {
    const QByteArray bytes = body.toUtf8();
    // The final false turns parse exceptions off. A discarded value answers no to both is_object()
    // and is_array().
    return nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace route_core
