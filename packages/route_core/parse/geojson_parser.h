#pragma once

#include "route_core/model/geo_route.h"

#include <QString>

#include <string_view>

namespace route_core {

// GeoJSON objects of any kind: lines in document order, else polygon outer rings, and points as
// stops.
class GeoJsonParser {
public:
    // `text` is UTF-8 as decodeText gives it.
    static GeoRoute parse(std::string_view text, const QString& fallbackName);
};

}  // namespace route_core
