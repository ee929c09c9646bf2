/*
 * Holds the GPX and KML writers to exact output. GPX comes from three sources: a timeline from a
 * given sample on, a bare list of points, and a whole route with its stops; KML comes from a route
 * only. RouteExport::write picks the writer by format, and fileName makes the matching file name.
 * Written routes are also parsed back and compared, and where xmllint is installed it checks the
 * files for well-formed XML and the GPX ones against a schema.
 */
#include "route_core/export/gpx_writer.h"
#include "route_core/export/route_export.h"
#include "route_core/foundation_names.h"
#include "route_core/parse/route_parser.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

using namespace route_core;

namespace {

TimelineSample makeSample(int seconds, double lat, double lng, std::optional<double> alt = std::nullopt,
                          bool noFix = false) {
    TimelineSample s;
    // The LL suffix makes the product 64 bits wide before it becomes microseconds.
    s.offset = Micros(seconds * 1'000'000LL);
    s.lat = lat;
    s.lng = lng;
    s.altitude = alt;
    // Bearing and speed are set but have no place in the expected GPX, so the exact comparison
    // also shows that they are not written.
    s.bearing = 90;
    s.speed = 13.9;
    s.noFix = noFix;
    return s;
}

Timeline fiveSamples() {
    // The values exercise number formatting: a missing altitude, altitudes with more than one
    // decimal, coordinates with more than seven, and a longitude so small that general notation
    // would use an exponent.
    return Timeline({makeSample(0, 35.7, 51.4, 1200), makeSample(1, 35.70001, 51.40002),
                     makeSample(2, 35.7000234, 51.4000456, 1201.25), makeSample(3, -0.123456, -0.0000001, -3.05),
                     makeSample(4, 35.68919754, 51.38897361, 0.04)},
                    PlaybackRepeat::once, Micros(4'000'000), 12.0);
}

// In UTC, so that the expected times are the same in whatever time zone the test runs.
const DateTime kStart = DateTime::utc(2024, 5, 1, 8, 30, 0);

}  // namespace

TEST(GpxWriter, TimelineWritesExactBytesFromTheStartSample) {
    // Coordinates get seven decimals and altitudes one. 1201.25 is exact in binary and a true tie,
    // rounded away from zero to 1201.3. 3.05 is stored slightly below its decimal value, so -3.05
    // becomes -3.0. A sample without altitude has no ele element at all.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Vepra\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "  <metadata>\n"
        "    <name>Morning &amp; ride</name>\n"
        "  </metadata>\n"
        "  <trk>\n"
        "    <name>Morning &amp; ride</name>\n"
        "    <trkseg>\n"
        "      <trkpt lat=\"35.7000000\" lon=\"51.4000000\">\n"
        "        <ele>1200.0</ele>\n"
        "        <time>2024-05-01T08:30:00.000Z</time>\n"
        "      </trkpt>\n"
        "      <trkpt lat=\"35.7000100\" lon=\"51.4000200\">\n"
        "        <time>2024-05-01T08:30:01.000Z</time>\n"
        "      </trkpt>\n"
        "      <trkpt lat=\"35.7000234\" lon=\"51.4000456\">\n"
        "        <ele>1201.3</ele>\n"
        "        <time>2024-05-01T08:30:02.000Z</time>\n"
        "      </trkpt>\n"
        "      <trkpt lat=\"-0.1234560\" lon=\"-0.0000001\">\n"
        "        <ele>-3.0</ele>\n"
        "        <time>2024-05-01T08:30:03.000Z</time>\n"
        "      </trkpt>\n"
        "      <trkpt lat=\"35.6891975\" lon=\"51.3889736\">\n"
        "        <ele>0.0</ele>\n"
        "        <time>2024-05-01T08:30:04.000Z</time>\n"
        "      </trkpt>\n"
        "    </trkseg>\n"
        "  </trk>\n"
        "</gpx>";
    // The name is trimmed, its line break and spaces become one space, and the ampersand is
    // escaped. Comparing as std::string lets a failure print readable text.
    EXPECT_EQ(GpxWriter::timeline(fiveSamples(), 0, QStringLiteral("  Morning &\n ride "), kStart).toStdString(),
              expected.toStdString());
}

TEST(GpxWriter, TimelineFromALaterIndexSkipsNoFixAndStampsFromTheStart) {
    // From index 3: sample 3 is at the start time, sample 4 one second later, 0 to 2 are not written.
    QByteArray later = GpxWriter::timeline(fiveSamples(), 3, QStringLiteral("Vepra"), kStart);
    // 35.7000000 is the latitude of sample 0 alone; sample 2 is written as 35.7000234.
    EXPECT_FALSE(later.contains("35.7000000"));
    EXPECT_TRUE(
        later.contains("      <trkpt lat=\"-0.1234560\" lon=\"-0.0000001\">\n        <ele>-3.0</ele>\n"
                       "        <time>2024-05-01T08:30:00.000Z</time>\n"));
    // Sample 4 has offset 4 s and the start sample 3 s, so it is stamped one second after the
    // start.
    EXPECT_TRUE(later.contains("<time>2024-05-01T08:30:01.000Z</time>"));

    // A local start time is written in UTC.
    DateTime local = DateTime::local(2024, 5, 1, 10, 0, 0);
    QByteArray fromLocal = GpxWriter::timeline(fiveSamples(), 3, QStringLiteral("Vepra"), local);
    // The expected text is computed and not spelled out, because the UTC form of a local time
    // depends on the machine's time zone.
    EXPECT_TRUE(fromLocal.contains("<time>" + local.toUtc().toIso8601().toLatin1() + "</time>"));
    EXPECT_TRUE(fromLocal.contains("<time>" + local.add(Micros(1'000'000)).toUtc().toIso8601().toLatin1() + "</time>"));

    // A start sample without a fix is left out, and the base offset is still its own.
    Timeline gap({makeSample(0, 1, 1), makeSample(1, 2, 2, std::nullopt, true), makeSample(2, 3, 3),
                  makeSample(3, 4, 4, std::nullopt, true), makeSample(4, 5, 5)},
                 PlaybackRepeat::loop, Micros(5'000'000), 10.0);
    // Index 1 has no fix but still sets the base offset of 1 s, so samples 2 and 4 are stamped 2 -
    // 1 = 1 s and 4 - 1 = 3 s after the start. Taking the first written sample as the base would
    // give 0 and 2 s. Sample 3 has no fix either, which leaves two points.
    QByteArray text = GpxWriter::timeline(gap, 1, QStringLiteral("Gap"), kStart);
    EXPECT_EQ(text.count("<trkpt"), 2);
    EXPECT_TRUE(
        text.contains("<trkpt lat=\"3.0000000\" lon=\"3.0000000\">\n        <time>2024-05-01T08:30:01.000Z</time>"));
    EXPECT_TRUE(
        text.contains("<trkpt lat=\"5.0000000\" lon=\"5.0000000\">\n        <time>2024-05-01T08:30:03.000Z</time>"));

    // Past the last sample the segment is empty and self-closed.
    QByteArray empty = GpxWriter::timeline(gap, 5, QStringLiteral("Gap"), kStart);
    // Index 5 is one past the last of five samples and is not an error. The output ends at the
    // closing tag with no line break after it.
    EXPECT_TRUE(empty.endsWith("    <trkseg/>\n  </trk>\n</gpx>")) << empty.toStdString();
    // In an empty timeline index 0 is already past the end, so there is no start sample to take an
    // offset from.
    EXPECT_EQ(GpxWriter::timeline(Timeline(), 0, QStringLiteral("x"), kStart).count("<trkseg/>"), 1);
}

TEST(GpxWriter, TrackKeepsThePointsOwnTimesWithMicroseconds) {
    // The last argument is in microseconds. They are written with six digits when they do not make
    // whole milliseconds; the whole seconds elsewhere get three.
    GeoPoint timed{1.5, -2.25, 10.0, DateTime::utc(2024, 5, 1, 8, 30, 0, 123456)};
    GeoPoint bare{std::nan(""), 2, std::nullopt, std::nullopt};
    QByteArray text = GpxWriter::track(QStringLiteral(""), {timed, bare});
    // An empty name still gets its element, here and for an unnamed stop.
    EXPECT_TRUE(text.contains("  <metadata>\n    <name></name>\n  </metadata>\n"));
    EXPECT_TRUE(
        text.contains("      <trkpt lat=\"1.5000000\" lon=\"-2.2500000\">\n        <ele>10.0</ele>\n"
                      "        <time>2024-05-01T08:30:00.123456Z</time>\n      </trkpt>\n"));
    // With neither altitude nor time the point has no children and closes itself.
    EXPECT_TRUE(text.contains("      <trkpt lat=\"NaN\" lon=\"2.0000000\"/>\n"));
}

namespace {

GeoRoute smallRoute() {
    GeoRoute r;
    r.name = QStringLiteral("Tehran <loop>");
    r.format = RouteFormat::kml;
    r.points = {GeoPoint{35.6891975, 51.3889736, 1190.0, DateTime::utc(2024, 5, 1, 8, 0, 0)},
                GeoPoint{35.7, 51.4, std::nullopt, std::nullopt}, GeoPoint{35.71, 51.42, 1201.56, std::nullopt}};
    // The pauses cover the three cases: 90.9 s is cut to 90 whole seconds, 0.5 s to 0, and a pause
    // of exactly zero writes nothing.
    r.waypoints = {Waypoint{QStringLiteral("Cafe"), GeoPoint{35.7, 51.4}, Micros(90'900'000)},
                   Waypoint{QStringLiteral("Blink"), GeoPoint{35.705, 51.41}, Micros(500'000)},
                   Waypoint{QStringLiteral(""), GeoPoint{35.71, 51.42}, Micros(0)}};
    return r;
}

}  // namespace

TEST(RouteExport, GpxWritesStopsWithPausesAndTheTrackExactly) {
    // Stops come before the track, as the GPX schema orders them. The extra namespace on the root
    // belongs to the pause element, whose prefix would otherwise be undeclared; the timeline
    // output has no pauses and goes without it. Whether a pause is written depends on its value
    // before it is cut to seconds, so Blink has an element holding 0 while the last stop has no
    // extensions.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Vepra\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:vepra=\"https://vepra.app/xmlns/gpx/1\">\n"
        "  <metadata>\n"
        "    <name>Tehran &lt;loop&gt;</name>\n"
        "  </metadata>\n"
        "  <wpt lat=\"35.7000000\" lon=\"51.4000000\">\n"
        "    <name>Cafe</name>\n"
        "    <extensions>\n"
        "      <vepra:pause>90</vepra:pause>\n"
        "    </extensions>\n"
        "  </wpt>\n"
        "  <wpt lat=\"35.7050000\" lon=\"51.4100000\">\n"
        "    <name>Blink</name>\n"
        "    <extensions>\n"
        "      <vepra:pause>0</vepra:pause>\n"
        "    </extensions>\n"
        "  </wpt>\n"
        "  <wpt lat=\"35.7100000\" lon=\"51.4200000\">\n"
        "    <name></name>\n"
        "  </wpt>\n"
        "  <trk>\n"
        "    <name>Tehran &lt;loop&gt;</name>\n"
        "    <trkseg>\n"
        "      <trkpt lat=\"35.6891975\" lon=\"51.3889736\">\n"
        "        <ele>1190.0</ele>\n"
        "        <time>2024-05-01T08:00:00.000Z</time>\n"
        "      </trkpt>\n"
        "      <trkpt lat=\"35.7000000\" lon=\"51.4000000\"/>\n"
        "      <trkpt lat=\"35.7100000\" lon=\"51.4200000\">\n"
        "        <ele>1201.6</ele>\n"
        "      </trkpt>\n"
        "    </trkseg>\n"
        "  </trk>\n"
        "</gpx>";
    EXPECT_EQ(RouteExport::gpx(smallRoute()).toStdString(), expected.toStdString());
    EXPECT_EQ(RouteExport::write(smallRoute(), RouteFormat::gpx).toStdString(), expected.toStdString());
    // Only KML has a writer of its own; write gives the GPX bytes for KMZ and GeoJSON too.
    EXPECT_EQ(RouteExport::write(smallRoute(), RouteFormat::kmz).toStdString(), expected.toStdString());
    EXPECT_EQ(RouteExport::write(smallRoute(), RouteFormat::geojson).toStdString(), expected.toStdString());
}

TEST(RouteExport, KmlWritesTheLineAndOnePlacemarkPerStopExactly) {
    // KML puts longitude before latitude, with commas inside a position and spaces between
    // positions. The middle point has no altitude and so only two numbers. Times and pauses are
    // not written, so a route loses them in this format.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
        "  <Document>\n"
        "    <name>Tehran &lt;loop&gt;</name>\n"
        "    <Placemark>\n"
        "      <name>Tehran &lt;loop&gt;</name>\n"
        "      <LineString>\n"
        "        <tessellate>1</tessellate>\n"
        "        <coordinates>51.3889736,35.6891975,1190.0 51.4000000,35.7000000 51.4200000,35.7100000,1201.6</coordinates>\n"
        "      </LineString>\n"
        "    </Placemark>\n"
        "    <Placemark>\n"
        "      <name>Cafe</name>\n"
        "      <Point>\n"
        "        <coordinates>51.4000000,35.7000000</coordinates>\n"
        "      </Point>\n"
        "    </Placemark>\n"
        "    <Placemark>\n"
        "      <name>Blink</name>\n"
        "      <Point>\n"
        "        <coordinates>51.4100000,35.7050000</coordinates>\n"
        "      </Point>\n"
        "    </Placemark>\n"
        "    <Placemark>\n"
        "      <name></name>\n"
        "      <Point>\n"
        "        <coordinates>51.4200000,35.7100000</coordinates>\n"
        "      </Point>\n"
        "    </Placemark>\n"
        "  </Document>\n"
        "</kml>";
    EXPECT_EQ(RouteExport::kml(smallRoute()).toStdString(), expected.toStdString());
    EXPECT_EQ(RouteExport::write(smallRoute(), RouteFormat::kml).toStdString(), expected.toStdString());
}

TEST(RouteExport, WrittenFilesReadBackToTheSamePointsAndStops) {
    GeoRoute route = smallRoute();
    // Adds what smallRoute lacks: southern latitude, negative altitude and a time of 500
    // microseconds past the second, which is only equal after reading if all six digits were
    // written.
    route.points.push_back(GeoPoint{-33.8688197, 151.2092955, -12.0, DateTime::utc(2024, 5, 1, 9, 0, 0, 500)});
    for (RouteFormat format : {RouteFormat::gpx, RouteFormat::kml}) {
        // The parser gets the name made by fileName along with the bytes, so the two parts of an
        // export are tested together.
        GeoRoute back = parseRouteFile(RouteExport::write(route, format), RouteExport::fileName(route.name, format));
        SCOPED_TRACE(routeFormatName(format).toStdString());
        EXPECT_EQ(back.name, route.name);
        // ASSERT and not EXPECT, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(back.points.size(), route.points.size());
        for (size_t i = 0; i < route.points.size(); ++i) {
            // Seven decimals round by at most 0.00000005 degrees, which fits within this
            // tolerance.
            EXPECT_NEAR(back.points[i].lat, route.points[i].lat, 1e-7);
            EXPECT_NEAR(back.points[i].lng, route.points[i].lng, 1e-7);
            // Only the presence of an altitude is compared, since one decimal does not bring
            // 1201.56 back.
            EXPECT_EQ(back.points[i].altitude.has_value(), route.points[i].altitude.has_value());
            // KML carries no times, so only GPX can be held to them.
            if (format == RouteFormat::gpx && route.points[i].time) {
                EXPECT_TRUE(back.points[i].time->isAtSameMomentAs(*route.points[i].time));
            }
        }
        ASSERT_EQ(back.waypoints.size(), route.waypoints.size());
        for (size_t i = 0; i < route.waypoints.size(); ++i) {
            EXPECT_NEAR(back.waypoints[i].point.lat, route.waypoints[i].point.lat, 1e-7);
            EXPECT_NEAR(back.waypoints[i].point.lng, route.waypoints[i].point.lng, 1e-7);
        }
        if (format == RouteFormat::gpx) {
            // Whole seconds survive; half a second reads back as no pause; an empty name as "Stop 3".
            EXPECT_EQ(back.waypoints[0].pause, Micros(90'000'000));
            EXPECT_EQ(back.waypoints[1].pause, Micros(0));
            EXPECT_EQ(back.waypoints[2].name, QStringLiteral("Stop 3"));
            EXPECT_EQ(back.waypoints[1].name, QStringLiteral("Blink"));
        }
    }
}

TEST(RouteExport, NamesAreWrittenOnOneLineWithoutCharactersXmlCannotHold) {
    GeoRoute route = smallRoute();
    route.name = QStringLiteral("  A\n\n  long\tname \x01 ok ");
    QByteArray text = RouteExport::gpx(route);
    // Two spaces remain before "ok": runs of white space are joined while the control character
    // still separates them, and it is removed afterwards.
    EXPECT_TRUE(text.contains("<name>A long name  ok</name>")) << text.toStdString();
}

TEST(RouteExport, FileNamesReplaceWhatFileSystemsRefuse) {
    // Each refused character becomes one underscore, so nine of them give nine. The name is
    // trimmed first, and a blank one falls back to "route". Dots stay, and the extension is added
    // after "a.b" and does not replace its last part.
    const struct {
        const char* name;
        RouteFormat format;
        const char* file;
    } cases[] = {
        {"  My: Route?  ", RouteFormat::gpx, "My_ Route_.gpx"}, {"   ", RouteFormat::kml, "route.kml"},
        {"\\/:*?\"<>|", RouteFormat::gpx, "_________.gpx"},     {"Plain", RouteFormat::kmz, "Plain.kmz"},
        {"a.b", RouteFormat::geojson, "a.b.geojson"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteExport::fileName(QString::fromUtf8(c.name), c.format), QString::fromUtf8(c.file));
}

TEST(RouteExport, XmllintAcceptsWhatTheWritersProduce) {
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // The tool is optional on a machine, so its absence skips the test and does not fail it.
    if (xmllint.isEmpty()) GTEST_SKIP() << "xmllint is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    GeoRoute route = smallRoute();
    // Markup characters, quotes and letters outside ASCII test both the escaping and the declared
    // UTF-8 encoding.
    route.name = QStringLiteral("Names & <marks> \"quoted\" \u00e9\u263a");
    const std::pair<const char*, QByteArray> files[] = {
        {"export.gpx", RouteExport::gpx(route)},
        {"export.kml", RouteExport::kml(route)},
        {"timeline.gpx", GpxWriter::timeline(fiveSamples(), 0, route.name, kStart)},
        {"empty.gpx", GpxWriter::track(route.name, {})},
    };
    for (const auto& [name, bytes] : files) {
        QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out the buffered bytes; xmllint opens the file by its path and would
        // otherwise find it incomplete.
        f.close();
        QProcess p;
        // With --noout nothing is printed but errors, and exit code 0 means well-formed XML. The
        // schema is left to the next test.
        p.start(xmllint, {QStringLiteral("--noout"), path});
        // Also false if the program could not start or takes longer than 30 s, so a hanging tool
        // fails the test.
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << name << ": " << p.readAllStandardError().toStdString();
    }
}

TEST(GpxWriter, EdgeValuesStayInsideTheGpxSchema) {
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty()) GTEST_SKIP() << "xmllint is not installed";
    GeoRoute route;
    route.name = QStringLiteral("Edges");
    // GPX allows longitudes from -180 up to but not including 180, and decimals without an
    // exponent. 540 - 360 is 180 and so becomes -180, and -540.5 + 720 gives 179.5. 179.99999996
    // is still in range but rounds to 180.0000000 at seven decimals, so the rounded value has to
    // be considered too. The year 10000 no longer fits four digits.
    route.points = {GeoPoint{10, 180.0, 3e21, DateTime::utc(10000, 1, 1, 0, 0, 0)},
                    GeoPoint{10, 179.99999996, -2.5e21, DateTime::utc(2024, 5, 1, 8, 0, 0)},
                    GeoPoint{-90, 540.0, std::nullopt, std::nullopt},
                    GeoPoint{90, -180.0, std::numeric_limits<double>::infinity(), std::nullopt},
                    GeoPoint{0, -540.5, 12.34, std::nullopt}};
    route.waypoints = {Waypoint{QStringLiteral("East"), GeoPoint{1, 180.0}, Micros(0)}};
    const QByteArray gpx = RouteExport::gpx(route);
    const std::pair<const char*, const char*> lines[] = {
        // Longitude 180 is the meridian -180; an out-of-range time goes, the point stays.
        {"180 becomes -180",
         "<trkpt lat=\"10.0000000\" lon=\"-180.0000000\">\n        <ele>3000000000000000000000.0</ele>\n      </trkpt>"},
        {"rounding up to 180 too",
         "<trkpt lat=\"10.0000000\" lon=\"-180.0000000\">\n        <ele>-2500000000000000000000.0</ele>\n        <time>2024-05-01T08:00:00.000Z</time>"},
        {"a turn and a half away", "<trkpt lat=\"-90.0000000\" lon=\"-180.0000000\"/>"},
        {"an altitude that is no number is left out", "<trkpt lat=\"90.0000000\" lon=\"-180.0000000\"/>"},
        {"wrapped from below", "<trkpt lat=\"0.0000000\" lon=\"179.5000000\">"},
        {"a stop's longitude as well", "<wpt lat=\"1.0000000\" lon=\"-180.0000000\">"},
    };
    // A failure prints the whole document, since the fragment alone would not show what was
    // written instead.
    for (const auto& [what, line] : lines) EXPECT_TRUE(gpx.contains(line)) << what << "\n" << gpx.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // late.gpx starts two seconds before the year 10000, so samples 2, 3 and 4 fall beyond it and
    // must still give a valid file. small.gpx brings in the stops with the pause extension.
    const std::pair<const char*, QByteArray> files[] = {
        {"edges.gpx", gpx},
        {"track.gpx", GpxWriter::track(route.name, route.points)},
        {"timeline.gpx", GpxWriter::timeline(fiveSamples(), 0, route.name, kStart)},
        {"late.gpx", GpxWriter::timeline(fiveSamples(), 0, route.name, DateTime::utc(9999, 12, 31, 23, 59, 58))},
        {"small.gpx", RouteExport::gpx(smallRoute())},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QProcess p;
        // VEPRA_SOURCE_DIR has to be defined by the build as a string literal, because it is
        // joined to the path beside it at compile time.
        p.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"),
                          QStringLiteral(VEPRA_SOURCE_DIR "/packages/route_core/tests/export/gpx11_rules.xsd"), path});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << name << ": " << p.readAllStandardError().toStdString();
    }
    // KML keeps its own range and the altitude's decimal notation, at any size.
    EXPECT_TRUE(RouteExport::kml(route).contains("180.0000000,10.0000000,3000000000000000000000.0 "));
    // The digits after the zeros are the exact value of the double nearest to 1e300, which has 301
    // digits before the point. Only the beginning is compared, enough to show that the number is
    // written out in full notation.
    const QByteArray huge = GpxWriter::track(route.name, {GeoPoint{1, 2, -1e300, std::nullopt}});
    EXPECT_TRUE(
        huge.contains("<ele>-1000000000000000052504760255204420248704468581108159154915854115511802457988908195786"))
        << huge.toStdString();
    EXPECT_FALSE(huge.contains("e+")) << huge.toStdString();
}
