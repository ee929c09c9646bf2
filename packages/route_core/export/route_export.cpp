/*
 * Exports a route as GPX or KML bytes and makes a file name for it. The GPX side borrows the
 * header and track helpers of the GPX writer and places the waypoints between them. The KML side
 * writes its whole document here, first the line and then a placemark for each waypoint. Point
 * times and waypoint pauses go into GPX only.
 */
#include "route_core/export/route_export.h"
#include "route_core/foundation_names.h"

#include "foundation/core/number_text.h"
#include "route_core/export/gpx_writer.h"
#include "route_core/export/xml_text.h"

namespace route_core {

QByteArray RouteExport::gpx(const GeoRoute& route) {
    using namespace gpx_writer_detail;
    QByteArray out;
    out.reserve(estimateTrackBytes(route.points.size() + route.waypoints.size()));
    // The extension namespace is declared even when no waypoint has a pause, since the header is
    // written before they are looked at.
    appendHeader(out, route.name, kExtensionNamespace);
    // The GPX schema wants waypoints ahead of tracks, so this loop cannot move below the track.
    for (const Waypoint& w : route.waypoints) {
        xml_text::indent(out, 1);
        out.append("<wpt lat=\"");
        appendFixedText(out, w.point.lat, 7);
        out.append("\" lon=\"");
        char lon[32];
        // The writer returns the end of its text, so subtracting the start gives the length. That
        // argument is evaluated before append runs, so the buffer is filled by the time it is
        // copied.
        out.append(lon, static_cast<qsizetype>(xml_text::writeGpxLongitude(lon, w.point.lng) - lon));
        out.append("\">\n");
        xml_text::appendTextElement(out, 2, "name", w.name);
        if (w.pause.count() > 0) {
            xml_text::indent(out, 2);
            out.append("<extensions>\n");
            xml_text::indent(out, 3);
            out.append("<vepra:pause>");
            // Microseconds to whole seconds, with the remainder cut off: 90,500,000 is written as
            // 90.
            out.append(QByteArray::number(static_cast<qlonglong>(w.pause.count() / 1'000'000)));
            out.append("</vepra:pause>\n");
            xml_text::indent(out, 2);
            out.append("</extensions>\n");
        }
        xml_text::indent(out, 1);
        out.append("</wpt>\n");
    }
    // Has to come last, because it also closes the root element.
    appendTrackAndClose(out, route.name, route.points);
    return out;
}

namespace {
void appendCoords(QByteArray& out, const GeoPoint& p) {
    char buf[64 + xml_text::kMaxDecimalText];
    // KML puts longitude before latitude, the reverse of the attribute order in the GPX output.
    char* at = writeFixedText(buf, p.lng, 7);
    *at++ = ',';
    at = writeFixedText(at, p.lat, 7);
    // Without an altitude the tuple has just two parts, which KML allows.
    if (p.altitude) {
        *at++ = ',';
        at = xml_text::writeDecimal(at, *p.altitude, 1);
    }
    out.append(buf, static_cast<qsizetype>(at - buf));
}
}  // namespace

QByteArray RouteExport::kml(const GeoRoute& route) {
    QByteArray out;
    // A rough reservation: 1000 points and 5 waypoints ask for 40,000 + 1,000 + 1,024 = 42,024
    // bytes.
    out.reserve(static_cast<qsizetype>(route.points.size()) * 40 +
                static_cast<qsizetype>(route.waypoints.size()) * 200 + 1024);
    out.append(xml_text::kDeclaration);
    out.append("<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n");
    xml_text::indent(out, 1);
    out.append("<Document>\n");
    xml_text::appendTextElement(out, 2, "name", route.name);
    xml_text::indent(out, 2);
    out.append("<Placemark>\n");
    xml_text::appendTextElement(out, 3, "name", route.name);
    xml_text::indent(out, 3);
    out.append("<LineString>\n");
    xml_text::indent(out, 4);
    // Lets a viewer drape the line over the terrain instead of drawing long segments straight
    // through it.
    out.append("<tessellate>1</tessellate>\n");
    xml_text::indent(out, 4);
    out.append("<coordinates>");
    for (size_t i = 0; i < route.points.size(); ++i) {
        // White space separates the tuples, so none may appear inside one.
        if (i > 0) out.append(' ');
        appendCoords(out, route.points[i]);
    }
    out.append("</coordinates>\n");
    xml_text::indent(out, 3);
    out.append("</LineString>\n");
    xml_text::indent(out, 2);
    out.append("</Placemark>\n");
    for (const Waypoint& w : route.waypoints) {
        xml_text::indent(out, 2);
        out.append("<Placemark>\n");
        xml_text::appendTextElement(out, 3, "name", w.name);
        xml_text::indent(out, 3);
        out.append("<Point>\n");
        xml_text::indent(out, 4);
        out.append("<coordinates>");
        appendCoords(out, w.point);
        out.append("</coordinates>\n");
        xml_text::indent(out, 3);
        out.append("</Point>\n");
        xml_text::indent(out, 2);
        out.append("</Placemark>\n");
    }
    xml_text::indent(out, 1);
    out.append("</Document>\n");
    out.append("</kml>");
    return out;
}

QByteArray RouteExport::write(const GeoRoute& route, RouteFormat format) {
    // Every format other than KML is written as GPX.
    return format == RouteFormat::kml ? kml(route) : gpx(route);
}

QString RouteExport::fileName(const QString& name, RouteFormat format) {
    // Trimmed before the test for an empty name below, so a name of spaces alone counts as empty
    // too.
    QString base = name.trimmed();
    for (QChar& c : base) {
        switch (c.unicode()) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            // Replaced one for one, so the length stays: "A/B: C" becomes "A_B_ C". These
            // characters are reserved in Windows file names or separate paths.
            case '|': c = QLatin1Char('_'); break;
            default: break;
        }
    }
    if (base.isEmpty()) base = QStringLiteral("route");
    return base + QLatin1Char('.') + routeFormatExtension(format);
}

}  // namespace route_core
