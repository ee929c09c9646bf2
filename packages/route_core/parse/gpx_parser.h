#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/parse/quick_xml.h"
#include "route_core/parse/read_budget.h"

#include <QString>

#include <optional>
#include <string_view>

namespace route_core {

// GPX 1.0 and 1.1: the track points, else the route points, and the waypoints with their pauses.
class GpxParser {
public:
    // `text` is UTF-8 as decodeText gives it.
    static GeoRoute parse(std::string_view text, const QString& fallbackName);
    static GeoRoute parse(std::string_view text, const QString& fallbackName, parse::ReadBudget& budget,
                          parse::XmlPath path = parse::XmlPath::quickThenGeneral);
    // The quick reader alone: none when it leaves the text to the general one.
    static std::optional<GeoRoute> parseQuickly(std::string_view text, const QString& fallbackName,
                                                parse::ReadBudget& budget);
};

}  // namespace route_core
