#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/parse/read_budget.h"

#include <QString>

#include <string_view>

namespace route_core {

// GeoJSON objects of any kind: lines in document order, else polygon outer rings, and points as
// stops.
class GeoJsonParser {
public:
    // `text` is UTF-8 as decodeText gives it.
    static GeoRoute parse(std::string_view text, const QString& fallbackName);
    // The points drawn from the values are few beside the values themselves, which the budget
    // pays for as they are read.
    static GeoRoute parse(std::string_view text, const QString& fallbackName, parse::ReadBudget& budget);
};

}  // namespace route_core
