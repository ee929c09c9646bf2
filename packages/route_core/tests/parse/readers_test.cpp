// Reader rules shown on small hand-made files; real files are in corpus_test.cpp.
#include "route_core/foundation_names.h"
#include "route_core/geo/geo_path.h"
#include "route_core/parse/field_text.h"
#include "route_core/parse/kmz_parser.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/route_parser.h"
#include "route_core/parse/route_points.h"
#include "route_core/parse/utf8_text.h"
#include "testing/zip_maker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

using namespace route_core;

namespace {

// Wraps short bodies in a GPX or KML root, reads them and compares a one-line picture of the
// route, or the exact failure text, with the one written in a table. runReaderCases does this
// through parseRouteFile, where the file name matters as much as the bytes: it can pick the format
// and lends the route a name when the text has none. Rules a picture can't show, such as size
// caps, deep nesting, exact numbers and reading on several threads, have assertions of their own,
// often through failureOf.
QByteArray gpx(const char* body) {
    return QByteArray("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">") +
           body + "</gpx>";
}

// The root declares only the KML namespace. A body that uses gx: either declares that prefix
// itself or shows that it reads undeclared.
QByteArray kml(const char* body) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">") +
           body + "</kml>";
}

// Gives back a copy of the exception so that its parts can be checked one by one, or none when f
// returns normally. Callers assert that there is a value before they look inside. Other exception
// types are not caught.
std::optional<RouteParseException> failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RouteParseException& e) {
        return e;
    }
    return std::nullopt;
}

// A compact picture of a route to compare in tables: "name|format|lat,lng;...|stop@lat,lng+pause;...".
std::string describe(const GeoRoute& r) {
    // Latitude comes first here, while KML and GeoJSON input gives longitude first, so "2,1 4,3"
    // in a KML body is expected as "1,2;3,4". An altitude follows its point after '^' and a time
    // after '@'.
    std::string s = r.name.toStdString() + "|" + routeFormatName(r.format).toStdString() + "|";
    for (size_t i = 0; i < r.points.size(); ++i) {
        if (i) s += ";";
        // QString::number keeps six significant digits by default, so the tables can't show finer
        // differences. Exact values are compared in the big track test and the number tests.
        s += QString::number(r.points[i].lat).toStdString() + "," + QString::number(r.points[i].lng).toStdString();
        // Tests whether there is an altitude, not its value, so an altitude of 0 would print as
        // "^0" and stay distinct from a missing one.
        if (r.points[i].altitude) s += "^" + QString::number(*r.points[i].altitude).toStdString();
        // Turned to UTC first, so the expected text doesn't depend on the zone the time was
        // written in.
        if (r.points[i].time) s += "@" + r.points[i].time->toUtc().toIso8601().toStdString();
    }
    s += "|";
    for (size_t i = 0; i < r.waypoints.size(); ++i) {
        if (i) s += ";";
        const auto& w = r.waypoints[i];
        s += w.name.toStdString() + "@" + QString::number(w.point.lat).toStdString() + "," +
             QString::number(w.point.lng).toStdString();
        // The count is in microseconds and the picture shows whole seconds: 45'000'000 prints as
        // "+45". A pause of zero prints nothing, so it looks the same as no pause.
        if (w.pause.count()) s += "+" + std::to_string(w.pause.count() / 1'000'000);
    }
    return s;
}

struct ReaderCase {
    const char* what;
    QByteArray bytes;
    // Read as UTF-8. Its extension can choose the reader, and what is left after folders and
    // extension are dropped is the route's name when the text offers none.
    const char* fileName;
    // Either the route's picture or the failure's text form.
    const char* expected;
};

// Success and failure end in the same string, so one table can mix both. A mismatch is noted with
// the case's text and the loop goes on, but an exception other than RouteParseException ends the
// whole test.
void runReaderCases(const std::vector<ReaderCase>& cases) {
    for (const auto& c : cases) {
        std::string got;
        try {
            got = describe(parseRouteFile(c.bytes, QString::fromUtf8(c.fileName)));
        } catch (const RouteParseException& e) {
            got = e.toString().toStdString();
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Smallest GPX that reads as a route, pictured as "1,2;3,4". It has no name, so its picture starts
// with the file's base name.
const QByteArray kTwoPointGpx =
    gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>");

}  // namespace

TEST(RouteParser, FormatComesFromTheNameElseFromTheFirstBytes) {
    // XML lets nothing stand before the declaration, so the route expected from this text needs
    // the mark and the white space put aside first.
    const QByteArray bomGpx = QByteArray("\xEF\xBB\xBF \n\t") + kTwoPointGpx;
    // The 5000 spaces sit in an XML comment, so the text stays well-formed and only the distance
    // of <gpx from the start is unusual.
    QByteArray late(5000, ' ');
    late.prepend("<?xml version=\"1.0\"?>\n<!--");
    late.append("--><gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk></gpx>");
    const QByteArray zip = testing_support::makeZip(
        {{"doc.kml", kml("<Placemark><LineString><coordinates>2,1 4,3</coordinates></LineString></Placemark>")}});
    const char* unsupported = "RouteParseException: Unsupported file. Looked for: KML, KMZ, GPX, GeoJSON";
    // The pairs show which clue wins. The same bytes are GPX under .txt and a failed KML under
    // .kml, because a known extension is believed over the content. Without one the first bytes
    // decide, and there "<GPX" doesn't match while the extension ".JSON" does. The length 3 given
    // with "PK\x03" makes the text one byte shorter than the four-byte zip signature.
    runReaderCases({
        {"marked and padded GPX text under .txt is sniffed", bomGpx, "route.txt", "route|gpx|1,2;3,4|"},
        {"the same text named .kml goes to the KML reader", bomGpx, "route.kml",
         "RouteParseException: No route in this file. Found: nothing usable. Looked for: LineString, gx:Track, Polygon"},
        {"a zip with an unknown extension is a KMZ", zip, "C:\\maps\\trip.bin", "trip|kmz|1,2;3,4|"},
        {"three zip bytes are too short to be a KMZ", QByteArray("PK\x03", 3), "blob", unsupported},
        {"<gpx after the first 4096 bytes is not seen", late, "late", unsupported},
        {"{ after white space is GeoJSON", QByteArray("  \n{\"type\":\"LineString\",\"coordinates\":[[2,1],[4,3]]}"),
         "line", "line|geojson|1,2;3,4|"},
        {"<kml anywhere in the head",
         kml("<Placemark><LineString><coordinates>2,1 4,3</coordinates></LineString></Placemark>"), "noext",
         "noext|kml|1,2;3,4|"},
        {"<GPX in capitals is not GPX", QByteArray("<GPX></GPX>"), "x", unsupported},
        {"only the last extension counts", kTwoPointGpx, "a.kml.gpx", "a.kml|gpx|1,2;3,4|"},
        {".json is GeoJSON", QByteArray("{\"type\":\"LineString\",\"coordinates\":[[2,1],[4,3]]}"), "d/x.JSON",
         "x|geojson|1,2;3,4|"},
    });
}

TEST(RouteParser, BaseNameDropsFoldersAndTheLastExtension) {
    // Both slashes separate folders, whatever system the test runs on. A dot that starts the name
    // opens no extension, so ".gpx" and "." stay whole, while "trailing." loses its last dot. The
    // stand-by name is used only when nothing follows the last separator.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b\\c/My.Route.gpx", "My.Route"},
        {"C:\\x\\walk.kml", "walk"},
        {".gpx", ".gpx"},
        {"folder/", "Imported route"},
        {"", "Imported route"},
        {"noext", "noext"},
        {"trailing.", "trailing"},
        {"/.", "."},
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(routeFileBaseName(QString::fromUtf8(name)), QString::fromUtf8(base)) << name;
}

TEST(GpxReader, LineFallbacksPointRulesAndNames) {
    // Two rules need care. Equal neighbours merge unless both have times and the second is later:
    // of the four copies of 1,1 the first two stay (0 s and 5 s), the third has the same time as
    // the second and the fourth has none, so both go. Names are tried in the order metadata, root,
    // track, route, and a blank one is passed over, which is why the second metadata name is used.
    // Trimming touches the ends only, so the line break inside "Meta\n name" stays.
    runReaderCases({
        {"one track point and three route points use the route points",
         gpx("<trk><trkseg><trkpt lat=\"9\" lon=\"9\"/></trkseg></trk><rte><rtept lat=\"1\" lon=\"1\"/>"
             "<rtept lat=\"2\" lon=\"2\"/><rtept lat=\"3\" lon=\"3\"/></rte>"),
         "f.gpx", "f|gpx|1,1;2,2;3,3|"},
        {"one of each fails with both counts",
         gpx("<trk><trkseg><trkpt lat=\"9\" lon=\"9\"/></trkseg></trk><rte><rtept lat=\"1\" lon=\"1\"/></rte>"),
         "f.gpx",
         "RouteParseException: No route in this file. Found: 1 track point, 1 route point. Looked for: "
         "trk/trkseg/trkpt, rte/rtept"},
        {"waypoints alone are not a route", gpx("<wpt lat=\"1\" lon=\"1\"/><wpt lat=\"2\" lon=\"2\"/>"), "f.gpx",
         "RouteParseException: No route in this file. Found: 2 waypoints. Looked for: trk/trkseg/trkpt, rte/rtept"},
        {"an empty file counts nothing", gpx(""), "f.gpx",
         "RouteParseException: No route in this file. Found: nothing usable. Looked for: trk/trkseg/trkpt, rte/rtept"},
        {"out of range, missing and unreadable coordinates are skipped; bad ele and time drop only themselves",
         gpx("<trk><trkseg><trkpt lat=\"91\" lon=\"1\"/><trkpt lat=\"1\"/><trkpt lat=\"x\" lon=\"1\"/>"
             "<trkpt lat=\" 90 \" lon=\"-180\"><ele>abc</ele><time>yesterday</time></trkpt>"
             "<trkpt lat=\"1.5\" lon=\"2.5\"><ele> 12.5 </ele><time>2024-05-01T08:30:00Z</time></trkpt>"
             "<trkpt lat=\"+1e0\" lon=\"180.0001\"/></trkseg></trk>"),
         "f.gpx", "f|gpx|90,-180;1.5,2.5^12.5@2024-05-01T08:30:00.000Z|"},
        {"segments and tracks join in document order; a repeated joint point is merged",
         gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></trkseg>"
             "<trkseg><trkpt lat=\"2\" lon=\"2\"/><trkpt lat=\"3\" lon=\"3\"/></trkseg></trk>"
             "<trk><trkseg><trkpt lat=\"4\" lon=\"4\"/></trkseg></trk>"),
         "f.gpx", "f|gpx|1,1;2,2;3,3;4,4|"},
        {"a repeated point stays when both copies carry times and the second is later",
         gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"1\"><time>2024-01-01T00:00:00Z</time></trkpt>"
             "<trkpt lat=\"1\" lon=\"1\"><time>2024-01-01T00:00:05Z</time></trkpt>"
             "<trkpt lat=\"1\" lon=\"1\"><time>2024-01-01T00:00:05Z</time></trkpt>"
             "<trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"),
         "f.gpx", "f|gpx|1,1@2024-01-01T00:00:00.000Z;1,1@2024-01-01T00:00:05.000Z;2,2|"},
        {"metadata name wins over the root, track and route names",
         gpx("<name>root</name><metadata><name>  </name></metadata><metadata><name> Meta\n name </name></metadata>"
             "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"),
         "f.gpx", "Meta\n name|gpx|1,1;2,2|"},
        {"then the root's own name",
         gpx("<name>root</name><trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"1\"/>"
             "<trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"),
         "f.gpx", "root|gpx|1,1;2,2|"},
        {"then the first track with a name, CDATA and nested text included",
         gpx("<trk><name/><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk><trk><name><![CDATA[Ca & ]]><b>mp</b>"
             "</name><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk><rte><name>R</name></rte>"),
         "f.gpx", "Ca & mp|gpx|1,1;2,2|"},
        {"then the route's name",
         gpx("<rte><name>R</name><rtept lat=\"1\" lon=\"1\"/><rtept lat=\"2\" lon=\"2\"/></rte>"), "f.gpx",
         "R|gpx|1,1;2,2|"},
        {"a default-namespace and a prefixed GPX read alike",
         QByteArray(
             "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg><g:trkpt lat=\"1\" lon=\"1\"/>"
             "<g:trkpt lat=\"2\" lon=\"2\"/></g:trkseg></g:trk></g:gpx>"),
         "f.gpx", "f|gpx|1,1;2,2|"},
        {"character references in attributes and text decode",
         gpx("<metadata><name>A&amp;B &#x263A;</name></metadata><trk><trkseg><trkpt lat=\"&#49;\" lon=\"1\"/>"
             "<trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"),
         "f.gpx", "A&B \xE2\x98\xBA|gpx|1,1;2,2|"},
    });
}

TEST(GpxReader, WaypointsTakeNamesInOrderAndPausesFromExtensions) {
    // A stop's number is its place among the waypoints kept: A is the first, the one at latitude
    // 91 is dropped and not counted, so the next is "Stop 2". Its first extensions block holds 0,
    // which is no pause, and the second block gives 45. For "Stop 4" the -5 comes first within one
    // block and the 60 after it is not used. A pause nested in another element is not seen at all,
    // so "Stop 5" has none.
    runReaderCases({
        {"unnamed waypoints count named ones too; pauses need a whole number above zero",
         gpx("<wpt lat=\"1\" lon=\"1\"><name>A</name></wpt>"
             "<wpt lat=\"91\" lon=\"1\"><name>skipped</name></wpt>"
             "<wpt lat=\"2\" lon=\"2\"><name> </name><extensions><pause>0</pause></extensions>"
             "<extensions><x:pause xmlns:x=\"urn:x\">45</x:pause></extensions></wpt>"
             "<wpt lat=\"3\" lon=\"3\"><extensions><vepra:pause xmlns:vepra=\"urn:v\">30.5</vepra:pause></extensions></wpt>"
             "<wpt lat=\"4\" lon=\"4\"><extensions><pause>-5</pause><pause>60</pause></extensions></wpt>"
             "<wpt lat=\"5\" lon=\"5\"><extensions><other><pause>70</pause></other></extensions></wpt>"
             "<rte><rtept lat=\"1\" lon=\"1\"/><rtept lat=\"2\" lon=\"2\"/></rte>"),
         "f.gpx", "f|gpx|1,1;2,2|A@1,1;Stop 2@2,2+45;Stop 3@3,3;Stop 4@4,4;Stop 5@5,5"},
    });
}

TEST(GpxReader, PointsThatAllCoincidePassTheReaderButFailAsAPath) {
    // Equal neighbours without times merge, so three points become one. The GPX reader counts
    // points before merging and lets this through, unlike the KML and GeoJSON readers, whose
    // tables expect a failure for the same shape.
    GeoRoute route = parseRouteFile(gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"1\" lon=\"1\"/>"
                                        "<trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"),
                                    "same.gpx");
    ASSERT_EQ(route.points.size(), 1u);
    try {
        // Building the path is itself the check: one point has no length to measure, and the error
        // names the argument and carries the count it was given.
        GeoPath path(route.points);
        FAIL() << "a one-point route measured";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("points"));
        EXPECT_EQ(e.valueText(), std::optional<QString>(QStringLiteral("1")));
    }
}

TEST(RouteParser, AFileForTheLibraryMustHoldAPathToMeasure) {
    // Two equal track points merge into one, and that merged count is what the failure reports: "1
    // point", next to "1 waypoint".
    const QByteArray still =
        gpx("<wpt lat=\"5\" lon=\"5\"/><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/>"
            "<trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>");
    const char* stillFailure =
        "RouteParseException: No route in this file. Found: 1 point, 1 waypoint. Looked for: "
        "trk/trkseg/trkpt, rte/rtept";
    // The same bytes go in once by extension and once by sniffing, to show that both ways reach
    // the check and give the same message. The third case takes its expectation from
    // parseRouteFile, so a file that is usable has to come through unchanged. The expected texts
    // are std::string because describe returns a temporary that a bare pointer would outlive.
    for (const auto& [bytes, name, expected] : std::vector<std::tuple<QByteArray, const char*, std::string>>{
             {still, "same.gpx", stillFailure},
             {still, "same.txt", stillFailure},
             {kTwoPointGpx, "two.gpx", describe(parseRouteFile(kTwoPointGpx, "two.gpx"))},
         }) {
        std::string got;
        try {
            got = describe(parseUsableRouteFile(bytes, QString::fromLatin1(name)));
        } catch (const RouteParseException& e) {
            got = e.toString().toStdString();
        }
        EXPECT_EQ(got, expected) << name;
    }
}

TEST(KmlReader, LinesTracksOutlinesAndStops) {
    // KML writes longitude, latitude, altitude. In the first case "5 ,6,x" is still one point,
    // 6,5, which loses only its bad altitude, and the lone 7 gives none. In a gx:Track times and
    // coords pair by position: "oops" uses up the second time, so "3 3" gets the third and "4 4"
    // has none left. A Point takes only its first tuple. The placemark "Two" makes two stops, at
    // 5,5 and 7,7, so the next unnamed one is the fourth stop and is called "Stop 4".
    runReaderCases({
        {"a space after a tuple's comma keeps one point; tabs and newlines separate tuples",
         kml("<Document><name>Doc</name><Placemark><LineString><coordinates>\n 1.0, 2.0\t3,4,  5\n\n5 ,6,x 7 </coordinates>"
             "</LineString></Placemark></Document>"),
         "f.kml", "Doc|kml|2,1;4,3^5;6,5|"},
        {"lines and tracks are flattened in document order, across folders and multi-geometries",
         kml("<Folder><Placemark><name>Line</name><MultiGeometry><LineString><coordinates>1,1 2,2</coordinates></LineString>"
             "<LineString><coordinates></coordinates></LineString></MultiGeometry></Placemark>"
             "<Placemark><gx:MultiTrack xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><gx:Track><when>2024-01-01T00:00:00Z</when>"
             "<gx:coord>2.5 2.5 10</gx:coord><gx:coord>2.5 2.5 10</gx:coord></gx:Track></gx:MultiTrack></Placemark></Folder>"
             "<Placemark><LineString><coordinates>3,3</coordinates></LineString></Placemark>"),
         "f.kml", "Line|kml|1,1;2,2;2.5,2.5^10@2024-01-01T00:00:00.000Z;3,3|"},
        {"an undeclared gx prefix still reads, and a bad coord does not shift the times",
         kml("<Placemark><name>T</name><gx:Track><when>2024-01-01T00:00:00Z</when><when>2024-01-01T00:00:01Z</when>"
             "<when>2024-01-01T00:00:02Z</when><gx:coord>1 1 1</gx:coord><gx:coord>oops</gx:coord>"
             "<gx:coord>3 3</gx:coord><gx:coord>4 4</gx:coord></gx:Track></Placemark>"),
         "f.kml", "T|kml|1,1^1@2024-01-01T00:00:00.000Z;3,3@2024-01-01T00:00:02.000Z;4,4|"},
        {"a polygon's outer ring is the route when there are no lines; the placemark names it",
         kml("<Placemark><name>Field</name><Polygon><innerBoundaryIs><LinearRing><coordinates>9,9 8,8</coordinates>"
             "</LinearRing></innerBoundaryIs><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>"
             "</LinearRing></outerBoundaryIs></Polygon></Placemark>"
             "<Placemark><name>Pin</name><Point><coordinates>5,6</coordinates></Point></Placemark>"),
         "f.kml", "Field|kml|0,0;0,1;1,1;0,0|Pin@6,5"},
        {"a placemark with a line and a point gives no stop; unnamed stops count on",
         kml("<Placemark><name>Both</name><MultiGeometry><LineString><coordinates>1,1 2,2</coordinates></LineString>"
             "<Point><coordinates>3,3</coordinates></Point></MultiGeometry></Placemark>"
             "<Placemark><Point><coordinates>4,4</coordinates></Point></Placemark>"
             "<Placemark><name>Two</name><MultiGeometry><Point><coordinates>5,5 6,6</coordinates></Point>"
             "<Point><coordinates>7,7</coordinates></Point><Point><coordinates>bad</coordinates></Point></MultiGeometry></Placemark>"
             "<Placemark><Point><coordinates>8,8</coordinates></Point></Placemark>"),
         "f.kml", "Both|kml|1,1;2,2|Stop 1@4,4;Two@5,5;Two@7,7;Stop 4@8,8"},
        {"the first Document's name wins even when a later one also has one",
         kml("<Document><name> First </name><Document><name>Second</name><Placemark><name>P</name><LineString>"
             "<coordinates>1,1 2,2</coordinates></LineString></Placemark></Document></Document>"),
         "f.kml", "First|kml|1,1;2,2|"},
        {"an unnamed line placemark leaves the file name, later placemarks are not tried",
         kml("<Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark>"
             "<Placemark><name>Late</name><LineString><coordinates>3,3</coordinates></LineString></Placemark>"),
         "dir/walk.kml", "walk|kml|1,1;2,2;3,3|"},
        {"points that all coincide fail after merging",
         kml("<Placemark><LineString><coordinates>1,1 1,1 1,1</coordinates></LineString></Placemark>"), "f.kml",
         "RouteParseException: No route in this file. Found: 1 placemark. Looked for: LineString, gx:Track, Polygon"},
        {"the failure describes placemarks, points, polygons and image overlays",
         kml("<Placemark><Point><coordinates>1,1</coordinates></Point></Placemark><Placemark><Polygon/></Placemark>"
             "<GroundOverlay/><GroundOverlay/>"),
         "f.kml",
         "RouteParseException: No route in this file. Found: 2 placemarks, 1 point, 1 polygon, 2 image overlays. "
         "Looked for: LineString, gx:Track, Polygon"},
    });
}

TEST(XmlReaders, RefuseMalformedTextAndReadUtf8WhateverTheDeclarationSays) {
    // The end tag for gpx comes while trk is still open.
    auto failure = failureOf([] { parseRouteFile("<gpx><trk></gpx>", "f.gpx"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QStringLiteral("This file is not valid GPX"));
    ASSERT_EQ(failure->found().size(), 1);
    // Only the start of the text is compared, because what follows is the XML library's own
    // wording.
    EXPECT_TRUE(failure->found()[0].startsWith(QStringLiteral("XML error: "))) << failure->found()[0].toStdString();
    EXPECT_TRUE(failure->expected().isEmpty());

    // The empty text, an element left open, a second root, crossed tags and plain words must all
    // give the same message. None of them may pass as a KML that merely has no route, which is a
    // different failure.
    for (const char* bad : {"", "<kml>", "<kml></kml><kml></kml>", "<kml><a></b></kml>", "just text"}) {
        auto f = failureOf([&] { parseRouteFile(bad, "f.kml"); });
        // ASSERT rather than EXPECT, since the next line reads through the optional and there must
        // be a value in it.
        ASSERT_TRUE(f) << bad;
        EXPECT_EQ(f->message(), QStringLiteral("This file is not valid KML")) << bad;
    }

    // Declared Latin-1 but written in UTF-8, with a malformed byte in another name.
    QByteArray latin =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><metadata><name>Caf\xC3\xA9</name></metadata>"
        "<wpt lat=\"1\" lon=\"1\"><name>Bad \xFF byte</name></wpt>"
        "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk></gpx>";
    GeoRoute r = parseRouteFile(latin, "f.gpx");
    // As Latin-1 the bytes C3 A9 would be two characters. One é shows that they were read as UTF-8
    // in spite of the declaration.
    EXPECT_EQ(r.name, QString::fromUtf8("Caf\xC3\xA9"));
    // FF can't occur in UTF-8. It becomes one U+FFFD and the letters around it stay, so a bad byte
    // costs one character and not the file.
    EXPECT_EQ(r.waypoints.at(0).name, QString::fromUtf8("Bad \xEF\xBF\xBD byte"));
}

TEST(XmlReaders, DefinedEntitiesAreNeitherExpandedNorLoaded) {
    // The first text would turn &b; into 8 * 10 = 80 letters if entities were expanded, the
    // pattern that grows without bound when more levels are added. The second would pull a local
    // file into the name.
    const char* cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<gpx><metadata><name>&b;</name></metadata></gpx>",
        "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><gpx><name>&x;</name></gpx>",
    };
    for (const char* text : cases) {
        auto f = failureOf([&] { parseRouteFile(text, "f.gpx"); });
        ASSERT_TRUE(f) << text;
        EXPECT_EQ(f->message(), QStringLiteral("This file is not valid GPX"));
        // The usual first entry of that file on Unix starts with "root:", so finding it here would
        // mean that the entity was loaded and its text had reached the message.
        EXPECT_FALSE(f->toString().contains(QStringLiteral("root:"))) << f->toString().toStdString();
    }
}

TEST(KmzReader, PicksTheMainKmlAndRefusesWhatIsNotAKmz) {
    // Gives each entry a placemark name of its own, so the name in the picture tells which entry
    // of the archive was read.
    auto line = [](const char* name) {
        return kml(QByteArray("<Placemark><name>") + name +
                   "</name><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark>");
    };
    using testing_support::makeZip;
    // Depth is the number of separators: "folder/doc.kml" has one and "other/deeper/x.kml" two, so
    // the first wins although it stands later in the archive. "b/one.kml" and "a/two.KML" tie, and
    // there archive order decides, not the alphabet. Folder entries are not counted as files, so
    // icons/ is left out of "2 files". The empty archive is a bare end record of 4 + 18 = 22
    // bytes: a valid zip without entries, so it fails for the missing KML and not as a broken zip.
    runReaderCases({
        {"fewest separators wins over deeper entries",
         makeZip({{"other/deeper/x.kml", line("deep")}, {"folder/doc.kml", line("folder doc")}, {"images/", {}}}),
         "a.kmz", "folder doc|kmz|1,1;2,2|"},
        {"doc.kml at the top wins, in any case", makeZip({{"first.kml", line("first")}, {"DOC.KML", line("top doc")}}),
         "a.kmz", "top doc|kmz|1,1;2,2|"},
        {"among equals the earliest in the archive", makeZip({{"b/one.kml", line("one")}, {"a/two.KML", line("two")}}),
         "a.kmz", "one|kmz|1,1;2,2|"},
        {"a KML inside fails with the KML messages", makeZip({{"doc.kml", QByteArray("<kml>")}}), "a.kmz",
         "RouteParseException: This file is not valid KML. Found: XML error: Premature end of data in tag kml line 1 (line 1)"},
        {"no KML entry", makeZip({{"icons/", {}}, {"icons/a.png", "png"}, {"readme.txt", "hi"}}), "a.kmz",
         "RouteParseException: No KML inside this KMZ. Found: 2 files. Looked for: doc.kml, any .kml file"},
        {"an empty archive", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), "a.kmz",
         "RouteParseException: No KML inside this KMZ. Looked for: doc.kml, any .kml file"},
        {"not a zip at all", QByteArray("<kml/>"), "a.kmz",
         "RouteParseException: This file is not a valid KMZ. Found: a file that is not a zip archive. Looked for: a zip "
         "with doc.kml inside"},
        {"a zip signature with nothing after it", QByteArray("PK\x03\x04garbage"), "a.kmz",
         "RouteParseException: This file is not a valid KMZ. Found: a file that is not a zip archive. Looked for: a zip "
         "with doc.kml inside"},
    });
}

TEST(KmzReader, CapsEntriesAndInflatedSize) {
    using testing_support::makeZip;
    std::vector<testing_support::ZipEntry> many;
    for (int i = 0; i < 6; ++i) many.push_back({QStringLiteral("f%1.txt").arg(i), "x"});
    // Six entries against a limit of five. None of them is a KML, yet the failure is about the
    // count, so the count is checked before a main entry is looked for.
    auto f = failureOf([&] { KmzParser::parse(makeZip(many), "a", KmzLimits{5, 1024}); });
    ASSERT_TRUE(f);
    EXPECT_EQ(
        f->toString(),
        QStringLiteral("RouteParseException: This KMZ is too large. Found: 6 entries. Looked for: at most 5 entries"));

    QByteArray big = kml("<Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark>");
    // White space after the root is legal XML, so the padding changes only the size: the text goes
    // over 4096 bytes and stays under 8192.
    big.append(QByteArray(4096, ' '));
    f = failureOf([&] { KmzParser::parse(makeZip({{"doc.kml", big}}), "a", KmzLimits{5, 4096}); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->toString(),
              QStringLiteral("RouteParseException: This KMZ is too large. Found: a KML entry over 4096 bytes. "
                             "Looked for: at most 4096 bytes of KML"));
    // The same archive under a higher limit. It shows that the refusal above came from the limit
    // and not from the padded text.
    EXPECT_EQ(KmzParser::parse(makeZip({{"doc.kml", big}}), "a", KmzLimits{5, 8192}).points.size(), 2u);
}

TEST(GeoJsonReader, GeometryKindsNamesAndFailures) {
    const char* notObject =
        "RouteParseException: This file is not valid GeoJSON. Found: JSON that is not an object. "
        "Looked for: FeatureCollection, Feature, geometry";
    // Coordinates are longitude first. A feature's name comes from its properties: the one called
    // "ignored" sits beside them, so that stop is "Stop 2". Entries that are not usable are passed
    // over one at a time: a plain string, a null geometry, [500,5] outside the range, ["a",2] and
    // [2]. The point out of range takes no number, so the stops around it are 1 and 2. The equal
    // ends of two neighbouring lines merge as in the other formats, and a polygon's hole never
    // joins the route.
    runReaderCases({
        {"a named line feature and a point feature",
         R"({"type":"FeatureCollection","features":[
              {"type":"Feature","properties":{"name":" Ride "},"geometry":{"type":"LineString","coordinates":[[2,1],[4,3,7]]}},
              {"type":"Feature","properties":{"name":"Cafe"},"geometry":{"type":"Point","coordinates":[6,5]}},
              {"type":"Feature","properties":{},"name":"ignored","geometry":{"type":"Point","coordinates":[8,7]}},
              "not an object", {"type":"Feature","geometry":null}]})",
         "f.geojson", "Ride|geojson|1,2;3,4^7|Cafe@5,6;Stop 2@7,8"},
        {"multi-lines, collections and the first non-empty name of an added line",
         R"({"type":"GeometryCollection","geometries":[
              {"type":"MultiLineString","coordinates":[[[1,1],[2,2]],[],"x",[[2,2],[3,3]]]},
              {"type":"MultiPoint","coordinates":[[5,5],[500,5],[6,6]]}]})",
         "f.geojson", "f|geojson|1,1;2,2;3,3|Stop 1@5,5;Stop 2@6,6"},
        {"a polygon's outer ring when there are no lines, named by its feature",
         R"({"type":"Feature","properties":{"name":"Park"},"geometry":{"type":"Polygon",
              "coordinates":[[[0,0],[1,0],[1,1],[0,0]],[[0.2,0.2],[0.3,0.3]]]}})",
         "f.geojson", "Park|geojson|0,0;0,1;1,1;0,0|"},
        {"the top-level name when no line carries one",
         R"({"type":"LineString","name":"Top","coordinates":[[1,1],["a",2],[2]  ,[2,2]]})", "f.geojson",
         "Top|geojson|1,1;2,2|"},
        {"two empty polygons", R"({"type":"MultiPolygon","coordinates":[[[]],[]]})", "f.geojson",
         "RouteParseException: No route in this file. Found: 2 polygons. Looked for: LineString, MultiLineString, Polygon"},
        {"a point only", R"({"type":"Point","coordinates":[1,1]})", "f.geojson",
         "RouteParseException: No route in this file. Found: 1 point. Looked for: LineString, MultiLineString, Polygon"},
        {"an array at the top", "[1,2]", "f.geojson", notObject},
        {"a string at the top", "\"x\"", "f.geojson", notObject},
        {"coinciding points fail after merging", R"({"type":"LineString","coordinates":[[1,1],[1,1]]})", "f.geojson",
         "RouteParseException: No route in this file. Found: nothing usable. Looked for: LineString, MultiLineString, Polygon"},
        {"types are case-sensitive", R"({"type":"linestring","coordinates":[[1,1],[2,2]]})", "f.geojson",
         "RouteParseException: No route in this file. Found: nothing usable. Looked for: LineString, MultiLineString, Polygon"},
    });
    // Cut off after a key, so the fault lies in the JSON itself and not in what it describes.
    auto f = failureOf([] { parseRouteFile("{\"type\":", "f.geojson"); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message(), QStringLiteral("This file is not valid GeoJSON"));
    ASSERT_EQ(f->found().size(), 1);
    EXPECT_TRUE(f->found()[0].startsWith(QStringLiteral("JSON error: "))) << f->found()[0].toStdString();
    // The JSON library starts its messages with a bracketed tag of its own. Users see this text,
    // so the tag has to be gone from it.
    EXPECT_FALSE(f->found()[0].contains(QStringLiteral("[json.exception")));
}

TEST(GeoJsonReader, DeepNestingDoesNotExhaustTheStack) {
    // Builds nested collections around one line. The text grows only in proportion to the depth,
    // so even the deepest case stays a small file for the trouble it could cause.
    auto collections = [](int depth) {
        QByteArray text;
        for (int i = 0; i < depth; ++i) text += "{\"type\":\"GeometryCollection\",\"geometries\":[";
        text += "{\"type\":\"LineString\",\"coordinates\":[[1,1],[2,2]]}";
        for (int i = 0; i < depth; ++i) text += "]}";
        return text;
    };
    // Two levels each, and three for the line: 256 in all still read.
    EXPECT_EQ(parseRouteFile(collections(126), "deep.geojson").points.size(), 2u);
    // Each collection opens an object and an array, and the line opens an object and two arrays.
    // So 126 collections reach 126 * 2 + 3 = 255 levels and 127 reach 257, the first depth past
    // 256. The 200'000 case is the one a reader that calls itself for each level might not
    // survive: it must end in the same ordinary failure.
    for (int depth : {127, 200'000}) {
        try {
            parseRouteFile(collections(depth), "deep.geojson");
            // Reached only when the text was read. It notes the failure without leaving the loop,
            // so the other depth is still tried.
            ADD_FAILURE() << depth << " levels read";
        } catch (const RouteParseException& e) {
            EXPECT_TRUE(e.toString().contains(QStringLiteral("JSON error: nested deeper than 256 at byte ")))
                << e.toString().toStdString();
        }
    }
}

TEST(ParseUtils, DecodeTextRepairsMalformedUtf8AndDropsTheMark) {
    // Only the first mark is dropped, and a second one stays as text. A sequence that starts well
    // and is cut short gives one replacement, but where the very start is not allowed each byte
    // gives its own: two for the overlong C0 AF, three for the surrogate, four for the value past
    // U+10FFFF. The literal after FF is split because "\xFFb" would be read as one longer hex
    // escape.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFmarked", "marked"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFtwice", "\xEF\xBB\xBFtwice"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // a cut sequence is one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ok \xF0\x9F\x98\x80 emoji", "ok \xF0\x9F\x98\x80 emoji"},
        {"12345678\xE2\x82\xAC 9", "12345678\xE2\x82\xAC 9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse::decodeText(in), out) << in.toHex().toStdString();
}

TEST(ParseUtils, NumbersPausesAndCountLabels) {
    EXPECT_EQ(parse::parseNumber(" 1.5 "), 1.5);
    EXPECT_EQ(parse::parseNumber("-.5"), -0.5);
    EXPECT_EQ(parse::parseNumber("+2e3"), 2000.0);
    // A comma is not taken as a decimal point, and text after the number refuses the whole field
    // instead of giving the part that could be read. Hex is refused although strtod would accept
    // it.
    for (const char* bad : {"", " ", "1,5", "abc", "1.5x", "--1", "+-1", "0x10"})
        EXPECT_FALSE(parse::parseNumber(bad)) << bad;
    EXPECT_EQ(parse::parseWholeSeconds(" 45 "), 45);
    // A negative number parses here. The rule that a pause must be above zero is therefore kept by
    // the caller, not by this function.
    EXPECT_EQ(parse::parseWholeSeconds("-3"), -3);
    // The two long numbers fail for different reasons. The first doesn't fit in 64 bits at all.
    // The second fits as seconds, but times 1'000'000 for microseconds it would overflow.
    for (const char* bad : {"30.5", "", "1e2", "99999999999999999999", "9223372036854775"})
        EXPECT_FALSE(parse::parseWholeSeconds(bad)) << bad;
    // Zero gives an empty label, so a kind that wasn't found can be left out of a failure's list
    // instead of showing as "0 points".
    EXPECT_EQ(parse::countLabel(0, "point"), QString());
    EXPECT_EQ(parse::countLabel(1, "point"), QStringLiteral("1 point"));
    EXPECT_EQ(parse::countLabel(12, "image overlay"), QStringLiteral("12 image overlays"));
}

TEST(ParseUtils, NumbersReadExactlyAsTheGeneralReaderReadsThem) {
    // A fixed start makes every run test the same 50000 numbers, so a failure can be repeated.
    std::uint64_t state = 7;
    char buf[64];
    for (int i = 0; i < 50000; ++i) {
        // Unsigned arithmetic wraps at 64 bits by definition, and this generator relies on it.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves the upper 53 bits, as many as a double holds exactly. Divided by 2^53
        // they give a value from 0 up to but not including 1, which the line that prints it
        // stretches to -180 up to 180.
        double unit = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
        // The formats take turns by i % 6, from one decimal up to 17 significant digits. The long
        // ones matter most, since there a shortcut in the conversion could land on the
        // neighbouring double.
        const char* formats[] = {"%.7f", "%.9f", "%.1f", "%.12f", "%.15g", "%.17g"};
        std::snprintf(buf, sizeof buf, formats[i % 6], unit * 360 - 180);
        // Compared with == and no tolerance: a result off by the last bit fails. It stops at the
        // first mismatch, and the message shows the text that caused it.
        ASSERT_EQ(parse::parseNumber(buf), std::strtod(buf, nullptr)) << buf;
    }
}

TEST(GpxReader, BigTracksReadTheSameAsSmallOnesAndStillFailCleanly) {
    // Big enough that the track list is reserved from the text size.
    QByteArray text = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
    std::vector<GeoPoint> expected;
    const DateTime base = DateTime::utc(2024, 1, 1);
    for (int i = 0; i < 70000; ++i) {
        // Latitude runs from -80 to 79.99 and then starts again, so it always stays in range.
        const QByteArray lat = QByteArray::number(-80 + (i % 16000) * 0.01, 'f', 7);
        // Longitude grows with every i, from 10 to just under 17. No two neighbours are equal, so
        // nothing merges and the expected list can be built point by point.
        const QByteArray lng = QByteArray::number(10 + i * 1e-4, 'f', 7);
        QByteArray pt = "<trkpt lat=\"" + lat + "\" lon=\"" + lng + "\">";
        // Read back from the printed text, because seven decimals round the computed value.
        // Comparing with the value before printing would fail on points that were read correctly.
        GeoPoint p{std::strtod(lat.constData(), nullptr), std::strtod(lng.constData(), nullptr)};
        // Five kinds of point take turns: one with altitude and time, one whose altitude and time
        // are unreadable, one out of range, one with its altitude in CDATA and one bare.
        switch (i % 5) {
            case 0:
                // The text appends ".5" to i, which is the i + 0.5 expected below, and the time is
                // i seconds after the base.
                pt += "<ele>" + QByteArray::number(i) + ".5</ele><time>" +
                      base.add(Micros(i * 1'000'000LL)).toIso8601().toLatin1() + "</time>";
                p.altitude = i + 0.5;
                p.time = base.add(Micros(i * 1'000'000LL));
                break;
            // Both fields are bad, yet the point stays in the expected list: they drop only
            // themselves, as in the small cases.
            case 1: pt += "<ele>x</ele><time>later</time>"; break;
            // Turns lat="..." into lat="99" x="...", so the old value moves to an attribute named
            // x and the tag stays well-formed.
            case 2: pt.replace("lat=", "lat=\"99\" x="); break;  // out of range: skipped
            case 3:
                pt += "<ele><![CDATA[ 7 ]]></ele>";
                p.altitude = 7;
                break;
            default: break;
        }
        pt += "</trkpt>\n";
        text += pt;
        // Leaves out the out-of-range kind, so 4 of every 5 points are expected, 56000 in all.
        if (i % 5 != 2) expected.push_back(p);
    }
    text += "</trkseg></trk></gpx>";
    // 4 << 20 is 4 MiB. The check keeps the test honest: if the loop were made shorter, it would
    // fail here instead of quietly testing a small file.
    ASSERT_GT(text.size(), 4 << 20);
    GeoRoute r = parseRouteFile(text, "big.gpx");
    // Must stop the test on a mismatch, because the loop after it indexes both lists by the same
    // i.
    ASSERT_EQ(r.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(r.points[i], expected[i]) << i;

    // Half the text leaves the root open. Thousands of good points have been seen by then, and
    // still the answer must be a failure and not half a route.
    auto cut = failureOf([&] { parseRouteFile(text.left(text.size() / 2), "big.gpx"); });
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->message(), QStringLiteral("This file is not valid GPX"));
}

TEST(RouteParser, ReadsOnSeveralThreadsAtOnce) {
    // Two texts that read as two points each and one that is malformed, so good reads and failures
    // happen side by side.
    const QByteArray files[] = {
        kTwoPointGpx,
        kml("<Placemark><gx:Track><when>2024-01-01T00:00:00Z</when><gx:coord>1 1</gx:coord><when>2024-01-01T00:00:01Z</when>"
            "<gx:coord>2 2</gx:coord></gx:Track></Placemark>"),
        "<gpx><trk></gpx>",
    };
    std::vector<std::thread> threads;
    std::atomic<int> good{0}, refused{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, since the loop changes it while earlier threads are already
        // running. The rest is shared by reference: the files are only read and the counters are
        // atomic.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Adding t shifts the order, so neighbouring threads start on different files and
                // different readers run at once.
                const QByteArray& bytes = files[(t + i) % 3];
                try {
                    // Only a two-point route counts as good. A read that came back with another
                    // number of points adds to neither counter and shows up in the sum below.
                    if (parseRouteFile(bytes, (t + i) % 3 == 1 ? "a.kml" : "a.gpx").points.size() == 2) ++good;
                } catch (const RouteParseException&) {
                    ++refused;
                }
            }
        });
    }
    // All threads must end before the counters are read, and a std::thread still joinable when
    // destroyed would end the program.
    for (auto& th : threads) th.join();
    // 8 threads times 200 reads make 1600. The malformed text falls to 533 of them and the good
    // ones to 1067, which the two limits after this leave a little room around.
    EXPECT_EQ(good + refused, 1600);
    EXPECT_GT(refused, 500);
    EXPECT_GT(good, 1000);
}
