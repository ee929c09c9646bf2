#pragma once

#include "route_core/model/geo_point.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace route_core {

// Points from a GeoJSON coordinate list: [lng, lat, ...] entries; entries that are not a list of
// at least two numbers are skipped, further elements (an altitude) ignored.
std::vector<GeoPoint> readLngLatCoordinates(const nlohmann::ordered_json& coordinates);

// The body as JSON, or a discarded value when it is not JSON.
nlohmann::ordered_json parseJsonOrNothing(const QString& body);

}  // namespace route_core
