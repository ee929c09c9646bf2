/*
 * Holds one constant row per route format and answers lookups by format, stored name or file
 * extension with linear searches over those rows. Each row also carries the function that turns a
 * file's bytes into a route, so a caller picks a row and calls its reader without branching on the
 * format. The text formats are decoded before parsing, while KMZ bytes go to their parser
 * untouched.
 */
#include "route_core/parse/route_format_table.h"

#include "route_core/parse/geojson_parser.h"
#include "route_core/parse/gpx_parser.h"
#include "route_core/parse/kml_parser.h"
#include "route_core/parse/kmz_parser.h"
#include "route_core/parse/utf8_text.h"

namespace route_core {
namespace {

// Whatever an XML declaration says, the text is read as UTF-8.
GeoRoute readKml(const QByteArray& bytes, const QString& fallback) {
    // The decoded bytes need a named local: the parser works on a view of them, which must stay
    // valid until it returns.
    const QByteArray text = parse::decodeText(bytes);
    return KmlParser::parse(parse::view(text), fallback);
}
GeoRoute readKmz(const QByteArray& bytes, const QString& fallback) { return KmzParser::parse(bytes, fallback); }
GeoRoute readGpx(const QByteArray& bytes, const QString& fallback) {
    const QByteArray text = parse::decodeText(bytes);
    return GpxParser::parse(parse::view(text), fallback);
}
GeoRoute readGeoJson(const QByteArray& bytes, const QString& fallback) {
    const QByteArray text = parse::decodeText(bytes);
    return GeoJsonParser::parse(parse::view(text), fallback);
}

// Row order matters in one place: routeFormatInfo falls back to index 2, the GPX row. Unused
// extension and expected slots hold nullptr, which the loops below skip.
const std::array<RouteFormatInfo, 4> kTable = {{
    {RouteFormat::kml, "kml", "KML", {"kml", nullptr}, {"LineString", "gx:Track", "Polygon"}, readKml},
    {RouteFormat::kmz, "kmz", "KMZ", {"kmz", nullptr}, {"LineString", "gx:Track", "Polygon"}, readKmz},
    {RouteFormat::gpx, "gpx", "GPX", {"gpx", nullptr}, {"trk/trkseg/trkpt", "rte/rtept", nullptr}, readGpx},
    {RouteFormat::geojson,
     "geojson",
     "GeoJSON",
     {"geojson", "json"},
     {"LineString", "MultiLineString", "Polygon"},
     readGeoJson},
}};

}  // namespace

QStringList RouteFormatInfo::expectedTexts() const {
    QStringList out;
    for (const char* e : expected)
        if (e) out << QString::fromLatin1(e);
    return out;
}

const std::array<RouteFormatInfo, 4>& routeFormatTable() { return kTable; }

const RouteFormatInfo& routeFormatInfo(RouteFormat format) {
    for (const RouteFormatInfo& info : kTable)
        if (info.format == format) return info;
    // Reached only by a value with no row, so a new format without one would be treated as GPX.
    return kTable[2];
}

QString routeFormatExtension(RouteFormat f) { return routeFormatName(f); }

QString routeFormatName(RouteFormat f) { return QString::fromLatin1(routeFormatInfo(f).name); }

QString routeFormatLabel(RouteFormat f) { return QString::fromLatin1(routeFormatInfo(f).label); }

QString routeFormatToString(RouteFormat f) { return QStringLiteral("RouteFormat.") + routeFormatName(f); }

std::optional<RouteFormat> routeFormatFromName(const QString& name) {
    // The match is exact and case-sensitive, so "gpx" is found and "GPX" gives nullopt.
    for (const RouteFormatInfo& info : kTable)
        if (name == QLatin1String(info.name)) return info.format;
    return std::nullopt;
}

std::optional<RouteFormat> routeFormatFromFileName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return std::nullopt;
    // Only what follows the last dot counts: "Trip.kml.JSON" gives "json" and so GeoJSON, while
    // "trip." gives an empty extension that matches no row.
    const QString ext = fileName.mid(dot + 1).toLower();
    for (const RouteFormatInfo& info : kTable)
        for (const char* e : info.extensions)
            if (e && ext == QLatin1String(e)) return info.format;
    return std::nullopt;
}

}  // namespace route_core
