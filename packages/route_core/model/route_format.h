#pragma once

#include <QString>

#include <array>
#include <optional>

namespace route_core {

enum class RouteFormat { kml, kmz, gpx, geojson };

// These answer from the one table of formats beside the readers (parse/route_format_table).

inline constexpr std::array<RouteFormat, 4> kAllRouteFormats = {RouteFormat::kml, RouteFormat::kmz, RouteFormat::gpx,
                                                                RouteFormat::geojson};

// "kml", "kmz", "gpx", "geojson".
QString routeFormatExtension(RouteFormat f);
// "KML", "KMZ", "GPX", "GeoJSON".
QString routeFormatLabel(RouteFormat f);
// The value's name, as stored metadata records it (same as the extension).
QString routeFormatName(RouteFormat f);
// "RouteFormat.<name>".
QString routeFormatToString(RouteFormat f);
std::optional<RouteFormat> routeFormatFromName(const QString& name);
// The format that a file name's last extension names; ".json" counts as GeoJSON.
std::optional<RouteFormat> routeFormatFromFileName(const QString& fileName);

}  // namespace route_core
