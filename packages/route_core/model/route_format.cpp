/*
 * Maps route formats to their texts and back. The lookups try the formats in turn against the
 * forward functions, so the two directions cannot disagree.
 */
#include "route_core/model/route_format.h"

namespace route_core {

QString routeFormatExtension(RouteFormat f) { return routeFormatName(f); }

QString routeFormatName(RouteFormat f) {
    switch (f) {
        case RouteFormat::kml: return QStringLiteral("kml");
        case RouteFormat::kmz: return QStringLiteral("kmz");
        case RouteFormat::gpx: return QStringLiteral("gpx");
        case RouteFormat::geojson: return QStringLiteral("geojson");
    }
    // Reached only by a value outside the enum, which gives an empty string.
    return {};
}

QString routeFormatLabel(RouteFormat f) {
    switch (f) {
        case RouteFormat::kml: return QStringLiteral("KML");
        case RouteFormat::kmz: return QStringLiteral("KMZ");
        case RouteFormat::gpx: return QStringLiteral("GPX");
        case RouteFormat::geojson: return QStringLiteral("GeoJSON");
    }
    return {};
}

QString routeFormatToString(RouteFormat f) { return QStringLiteral("RouteFormat.") + routeFormatName(f); }

// The match is exact and case-sensitive: "gpx" is found, "GPX" is not.
std::optional<RouteFormat> routeFormatFromName(const QString& name) {
    for (RouteFormat f : kAllRouteFormats)
        if (routeFormatName(f) == name) return f;
    return std::nullopt;
}

std::optional<RouteFormat> routeFormatFromFileName(const QString& fileName) {
    int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return std::nullopt;
    // "Ride.v2.GPX" gives "gpx"; a name ending in a dot gives an empty text, which matches no
    // format.
    QString ext = fileName.mid(dot + 1).toLower();
    if (ext == QLatin1String("json")) return RouteFormat::geojson;
    for (RouteFormat f : kAllRouteFormats)
        if (routeFormatExtension(f) == ext) return f;
    return std::nullopt;
}

}  // namespace route_core
