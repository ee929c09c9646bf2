#include "route_core/parse/route_parser.h"

#include "route_core/parse/geojson_parser.h"
#include "route_core/parse/gpx_parser.h"
#include "route_core/parse/kml_parser.h"
#include "route_core/parse/kmz_parser.h"
#include "route_core/parse/utf8_text.h"

namespace route_core {

RouteFormat sniffRouteFormat(const QByteArray& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K') return RouteFormat::kmz;
    QString head = QString::fromUtf8(parse::decodeText(bytes.left(4096)));
    qsizetype start = 0;
    while (start < head.size() && head.at(start).isSpace()) ++start;
    QStringView text = QStringView(head).mid(start);
    if (text.startsWith(QLatin1Char('{'))) return RouteFormat::geojson;
    if (text.contains(QLatin1String("<gpx"))) return RouteFormat::gpx;
    if (text.contains(QLatin1String("<kml"))) return RouteFormat::kml;
    throw RouteParseException(QStringLiteral("Unsupported file"), {},
                              {QStringLiteral("KML"), QStringLiteral("KMZ"), QStringLiteral("GPX"),
                               QStringLiteral("GeoJSON")});
}

QString routeFileBaseName(const QString& fileName) {
    qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    QString base = fileName.mid(slash + 1);
    qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base.truncate(dot);
    return base.isEmpty() ? QStringLiteral("Imported route") : base;
}

GeoRoute parseRouteFile(const QByteArray& bytes, const QString& fileName) {
    RouteFormat format = routeFormatFromFileName(fileName).value_or(RouteFormat::gpx);
    if (!routeFormatFromFileName(fileName)) format = sniffRouteFormat(bytes);
    const QString fallback = routeFileBaseName(fileName);
    if (format == RouteFormat::kmz) return KmzParser::parse(bytes, fallback);

    // Whatever an XML declaration says, the text is read as UTF-8.
    const QByteArray text = parse::decodeText(bytes);
    switch (format) {
        case RouteFormat::kml: return KmlParser::parse(parse::view(text), fallback);
        case RouteFormat::gpx: return GpxParser::parse(parse::view(text), fallback);
        case RouteFormat::geojson: return GeoJsonParser::parse(parse::view(text), fallback);
        case RouteFormat::kmz: break;
    }
    return KmzParser::parse(bytes, fallback);
}

}  // namespace route_core
