/*
 * Writes GPX tracks by appending finished pieces of markup to one byte array, without building a
 * document tree. Both public methods reserve space, then write the header, the opened track, its
 * points and the closing tags, in that order. Nothing checks that tags match, so each opening
 * helper needs its closing one. Closing the track also closes the root element, so whatever else
 * belongs in the document has to be written before it.
 */
#include "route_core/export/gpx_writer.h"

#include "foundation/core/number_text.h"
#include "route_core/export/xml_text.h"

#include <cmath>
#include <cstring>

namespace route_core {

namespace gpx_writer_detail {

void appendHeader(QByteArray& out, const QString& name, const char* extensionNamespace) {
    out.append(xml_text::kDeclaration);
    out.append("<gpx version=\"1.1\" creator=\"Vepra\" xmlns=\"");
    out.append(GpxWriter::kGpxNamespace);
    out.append('"');
    // Without a namespace the prefix stays undeclared, so a caller that writes prefixed elements
    // has to pass one.
    if (extensionNamespace) {
        out.append(" xmlns:vepra=\"");
        out.append(extensionNamespace);
        out.append('"');
    }
    out.append(">\n");
    xml_text::indent(out, 1);
    out.append("<metadata>\n");
    xml_text::appendTextElement(out, 2, "name", name);
    xml_text::indent(out, 1);
    out.append("</metadata>\n");
}

static void openTrack(QByteArray& out, const QString& name, bool empty) {
    xml_text::indent(out, 1);
    out.append("<trk>\n");
    xml_text::appendTextElement(out, 2, "name", name);
    xml_text::indent(out, 2);
    // An empty segment closes itself here, so closeTrack must get the same flag or it would write
    // an unmatched end tag.
    out.append(empty ? "<trkseg/>\n" : "<trkseg>\n");
}

static void closeTrack(QByteArray& out, bool empty) {
    if (!empty) {
        xml_text::indent(out, 2);
        out.append("</trkseg>\n");
    }
    xml_text::indent(out, 1);
    out.append("</trk>\n");
    out.append("</gpx>");
}

namespace {
// Copies without a terminator or a bounds check and returns the new end; the caller's buffer must
// have the room.
char* put(char* at, const char* text, size_t n) {
    std::memcpy(at, text, n);
    return at + n;
}
template <size_t N>
char* put(char* at, const char (&text)[N]) {
    // N counts the literal's closing null, which must not reach the output.
    return put(at, text, N - 1);
}
}  // namespace

void appendTrackPoint(QByteArray& out, double lat, double lng, const std::optional<double>& ele,
                      const std::optional<DateTime>& time) {
    // One point is built on the stack and appended once: this runs a million times for a big track.
    // What the schema cannot hold is left out: an altitude that is no number, a time past its years.
    const bool withEle = ele && std::isfinite(*ele);
    // The calendar fields are worked out once, for the check and the text.
    DateTime::Fields fields{};
    const bool withTime = time && xml_text::writableFields(*time, fields);
    // The extra part leaves room for the altitude, whose length varies most. Any text added to a
    // point has to be counted in here.
    char buf[128 + xml_text::kMaxDecimalText];
    char* at = put(buf, "      <trkpt lat=\"");
    at = writeFixedText(at, lat, 7);
    at = put(at, "\" lon=\"");
    at = xml_text::writeGpxLongitude(at, lng);
    // With no child elements the tag closes itself, which keeps plain points to one line.
    if (!withEle && !withTime) {
        at = put(at, "\"/>\n");
        out.append(buf, static_cast<qsizetype>(at - buf));
        return;
    }
    at = put(at, "\">\n");
    if (withEle) {
        at = put(at, "        <ele>");
        at = xml_text::writeDecimal(at, *ele, 1);
        at = put(at, "</ele>\n");
    }
    if (withTime) {
        at = put(at, "        <time>");
        at = xml_text::writeUtcFields(at, fields);
        at = put(at, "</time>\n");
    }
    at = put(at, "      </trkpt>\n");
    out.append(buf, static_cast<qsizetype>(at - buf));
}

// Only a reservation: 1000 points ask for 151,024 bytes, and longer text still makes the array
// grow.
qsizetype estimateTrackBytes(size_t points) { return static_cast<qsizetype>(points) * 150 + 1024; }

void appendTrackAndClose(QByteArray& out, const QString& name, const std::vector<GeoPoint>& points) {
    openTrack(out, name, points.empty());
    for (const GeoPoint& p : points) appendTrackPoint(out, p.lat, p.lng, p.altitude, p.time);
    closeTrack(out, points.empty());
}

}  // namespace gpx_writer_detail

using namespace gpx_writer_detail;

QByteArray GpxWriter::timeline(const Timeline& timeline, size_t startIndex, const QString& name,
                               const DateTime& start) {
    const auto& samples = timeline.samples();
    // A start past the last sample gives a valid document with an empty track. The base is taken
    // even from a sample without a fix: if that one is at 10 s and the first fix at 12 s, the
    // first point is stamped start + 2 s.
    const Micros base = startIndex < samples.size() ? samples[startIndex].offset : Micros(0);
    size_t written = 0;
    // Counted ahead because the opening tag already depends on whether any point follows. The
    // writing loop must skip by the same test.
    for (size_t i = startIndex; i < samples.size(); ++i)
        if (!samples[i].noFix) ++written;

    QByteArray out;
    out.reserve(estimateTrackBytes(written));
    appendHeader(out, name);
    openTrack(out, name, written == 0);
    for (size_t i = startIndex; i < samples.size(); ++i) {
        const TimelineSample& s = samples[i];
        if (s.noFix) continue;
        appendTrackPoint(out, s.lat, s.lng, s.altitude, start.add(s.offset - base));
    }
    closeTrack(out, written == 0);
    return out;
}

// Unlike timeline, this makes up no times: a point without a time or altitude is written without
// it.
QByteArray GpxWriter::track(const QString& name, const std::vector<GeoPoint>& points) {
    QByteArray out;
    out.reserve(estimateTrackBytes(points.size()));
    appendHeader(out, name);
    appendTrackAndClose(out, name, points);
    return out;
}

}  // namespace route_core
