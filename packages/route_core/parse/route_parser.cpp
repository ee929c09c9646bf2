/*
 * Turns a file's bytes and name into a route. The name's extension picks the format, and the
 * contents are examined only when it picks none; the format table then supplies the reader.
 * parseUsableRouteFile adds a check that the points can form a path.
 */
#include "route_core/parse/route_parser.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"
#include "route_core/geo/geo_path.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/route_format_table.h"
#include "route_core/parse/utf8_text.h"

namespace route_core {

RouteFormat sniffRouteFormat(const QByteArray& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K') return RouteFormat::kmz;
    // Only the first 4096 bytes are examined, so a root tag that starts later is not found.
    QString head = QString::fromUtf8(parse::decodeText(bytes.left(4096)));
    qsizetype start = 0;
    while (start < head.size() && head.at(start).isSpace()) ++start;
    QStringView text = QStringView(head).mid(start);
    if (text.startsWith(QLatin1Char('{'))) return RouteFormat::geojson;
    // GPX is tested first, so a head containing both tags is read as GPX.
    if (text.contains(QLatin1String("<gpx"))) return RouteFormat::gpx;
    if (text.contains(QLatin1String("<kml"))) return RouteFormat::kml;
    QStringList labels;
    for (const RouteFormatInfo& info : routeFormatTable()) labels << QString::fromLatin1(info.label);
    throw RouteParseException(QStringLiteral("Unsupported file"), {}, labels);
}

QString routeFileBaseName(const QString& fileName) {
    qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    QString base = fileName.mid(slash + 1);
    qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is kept: ".gpx" stays whole, while "trips/day.1.gpx" becomes "day.1".
    if (dot > 0) base.truncate(dot);
    return base.isEmpty() ? QStringLiteral("Imported route") : base;
}

GeoRoute parseRouteFile(const QByteArray& bytes, const QString& fileName) {
    const std::optional<RouteFormat> named = routeFormatFromFileName(fileName);
    // A known extension wins over the contents: KML text in a file named "a.gpx" still goes to the
    // GPX reader.
    const RouteFormat format = named ? *named : sniffRouteFormat(bytes);
    return routeFormatInfo(format).read(bytes, routeFileBaseName(fileName));
}

GeoRoute parseUsableRouteFile(const QByteArray& bytes, const QString& fileName) {
    GeoRoute route = parseRouteFile(bytes, fileName);
    try {
        // The path is built only to see whether its constructor rejects the points, then
        // discarded.
        GeoPath path(route.points);
        (void)path;
    } catch (const ArgumentError&) {
        parse::throwNoRoute(
            {parse::countLabel(static_cast<long long>(route.points.size()), QStringLiteral("point")),
             parse::countLabel(static_cast<long long>(route.waypoints.size()), QStringLiteral("waypoint"))},
            routeFormatInfo(route.format).expectedTexts());
    }
    return route;
}

}  // namespace route_core
