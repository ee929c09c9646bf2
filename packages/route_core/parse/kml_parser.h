#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/parse/quick_xml.h"
#include "route_core/parse/read_budget.h"
#include "route_core/parse/xml_reader.h"

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace route_core {

// KML 2.2 with the gx extensions: lines and tracks in document order, else polygon outlines, and
// the point placemarks as stops.
class KmlParser {
public:
    // `text` is UTF-8 as decodeText gives it; `format` becomes the route's format (kmz when the
    // text came out of a KMZ).
    static GeoRoute parse(std::string_view text, const QString& fallbackName, RouteFormat format = RouteFormat::kml,
                          parse::XmlPath path = parse::XmlPath::quickThenGeneral);
    // The quick reader alone: none when it leaves the text to the general one.
    static std::optional<GeoRoute> parseQuickly(std::string_view text, const QString& fallbackName,
                                                RouteFormat format = RouteFormat::kml);
    // The same over a streamed read: `run` passes the XML through the handler (see parseXml).
    static GeoRoute read(const std::function<void(parse::XmlHandler&)>& run, const QString& fallbackName,
                         RouteFormat format, parse::ReadBudget& budget);
};

}  // namespace route_core
