// Files made to hurt the readers: nesting, numbers out of range, bombs. Each must read as the rules
// say or fail with a RouteParseException, with memory and work that grow with the file.
#include "route_core/foundation_names.h"
#include "route_core/parse/kmz_parser.h"
#include "route_core/parse/route_parser.h"
#include "testing/zip_maker.h"

#include <gtest/gtest.h>

using namespace route_core;

namespace {

// "name|lat,lng^alt;...|stop@lat,lng;..." or the failure's text form.
std::string outcome(const QByteArray& bytes, const char* fileName) {
    try {
        const GeoRoute r = parseRouteFile(bytes, QString::fromUtf8(fileName));
        std::string s = r.name.toStdString() + "|";
        for (size_t i = 0; i < r.points.size(); ++i) {
            if (i) s += ";";
            s += QString::number(r.points[i].lat).toStdString() + "," + QString::number(r.points[i].lng).toStdString();
            if (r.points[i].altitude) s += "^" + QString::number(*r.points[i].altitude).toStdString();
        }
        s += "|";
        for (size_t i = 0; i < r.waypoints.size(); ++i) {
            if (i) s += ";";
            s += r.waypoints[i].name.toStdString() + "@" + QString::number(r.waypoints[i].point.lat).toStdString() +
                 "," + QString::number(r.waypoints[i].point.lng).toStdString();
        }
        return s;
    } catch (const RouteParseException& e) {
        return e.toString().toStdString();
    }
}

struct Case {
    const char* what;
    QByteArray bytes;
    const char* fileName;
    const char* expected;
};

void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes, c.fileName), c.expected) << c.what;
}

QByteArray repeated(const QByteArray& piece, int times) {
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(HostileInput, ElementsInsidePointFieldsLeaveEachFieldItsOwnText) {
    // A point opened inside another point's field used to move the open points under the text
    // being collected for the outer one.
    runCases({
        {"an empty point inside an elevation",
         "<gpx><trkpt lat=\"1\" lon=\"1\"><ele><trkpt/>5</ele></trkpt><trkpt lat=\"2\" lon=\"2\"/></gpx>", "a.gpx",
         "a|1,1^5;2,2|"},
        {"several inside an elevation, text around them",
         "<gpx><trkpt lat=\"1\" lon=\"1\"><ele>1<trkpt/><rtept/><wpt/>2</ele></trkpt><trkpt lat=\"2\" lon=\"2\"/></gpx>",
         "a.gpx", "a|1,1^12;2,2|"},
        {"inside a stop's name",
         "<gpx><wpt lat=\"5\" lon=\"5\"><name>Cafe <wpt><name>x</name></wpt>corner</name></wpt>"
         "<trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></gpx>",
         "a.gpx", "a|1,1;2,2|Cafe xcorner@5,5"},
        {"inside a pause",
         "<gpx><wpt lat=\"5\" lon=\"5\"><extensions><pause>4<wpt/>5</pause></extensions></wpt>"
         "<trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></gpx>",
         "a.gpx", "a|1,1;2,2|Stop 1@5,5"},
    });
}

TEST(HostileInput, PointsNestedInsideAPointComeInDocumentOrder) {
    // The inner point closes first, yet the outer one begins first in the file.
    runCases({
        {"a track point inside another one's elevation",
         "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"><ele>5<trkpt lat=\"2\" lon=\"2\"><ele>6</ele></trkpt>7</ele>"
         "</trkpt><trkpt lat=\"3\" lon=\"3\"/></trkseg></trk></gpx>",
         "a.gpx", "a|1,1^567;2,2^6;3,3|"},
        {"three deep, with a point that has no position between them",
         "<gpx><trkpt lat=\"1\" lon=\"1\"><ele><trkpt lat=\"2\" lon=\"2\"><time><trkpt lon=\"9\"><ele><trkpt lat=\"3\" "
         "lon=\"3\"/></ele></trkpt></time></trkpt></ele></trkpt><trkpt lat=\"4\" lon=\"4\"/></gpx>",
         "a.gpx", "a|1,1;2,2;3,3;4,4|"},
        {"route points",
         "<gpx><rte><rtept lat=\"1\" lon=\"1\"><ele><rtept lat=\"2\" lon=\"2\"/></ele></rtept></rte></gpx>", "a.gpx",
         "a|1,1;2,2|"},
        {"unnamed stops are numbered in the file's order",
         "<gpx><wpt lat=\"5\" lon=\"5\"><time><wpt lat=\"6\" lon=\"6\"><name>B</name></wpt></time></wpt>"
         "<wpt lat=\"7\" lon=\"7\"><ele><wpt lat=\"8\" lon=\"8\"/></ele></wpt>"
         "<trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/></gpx>",
         "a.gpx", "a|1,1;2,2|Stop 1@5,5;B@6,6;Stop 3@7,7;Stop 4@8,8"},
    });
}

TEST(HostileInput, GeoJsonNumbersBeyondADoubleReadAsInfinityOrZero) {
    const char* notGeoJson = "RouteParseException: This file is not valid GeoJSON. Found: JSON error: ";
    auto line = [](const char* coordinates) {
        return QByteArray(R"({"type":"LineString","coordinates":)") + coordinates + "}";
    };
    runCases({
        {"altitudes out of range are dropped", line("[[1,1,1e999],[2,2,-1e999]]"), "a.geojson", "a|1,1;2,2|"},
        {"a longitude out of range drops its point", line("[[1e999,1],[1,1],[2,2]]"), "a.geojson", "a|1,1;2,2|"},
        {"a latitude too small to hold reads as zero", line("[[1,1e-999],[2,2]]"), "a.geojson", "a|0,1;2,2|"},
        {"integers too long for 64 bits read as doubles", line("[[1,1,123456789012345678901234567890],[2,2]]"),
         "a.geojson", "a|1,1^1.23457e+29;2,2|"},
        {"a negative zero and exponents", line("[[-0,1E0],[2.5e0,2e+0]]"), "a.geojson", "a|1,0;2,2.5|"},
        {"a stop with an altitude out of range",
         R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[3,3,1e400]},
             {"type":"LineString","coordinates":[[1,1],[2,2]]}]})",
         "a.geojson", "a|1,1;2,2|Stop 1@3,3"},
    });
    // What the grammar refuses still fails as JSON, never as anything else.
    for (const char* bad : {R"({"type":"Point","name":"\ud800"})", R"({"a":1} x)", R"({"a":01})", R"({"a":1.})",
                            R"({"a":-})", R"({"a":"\x"})", "{\"a\":\"\x01\"}", R"({"a":tru})", R"({"a" 1})",
                            R"({"a":[1,]})", R"({,})", "", R"({"a":"b)"}) {
        const std::string got = outcome(bad, "a.geojson");
        EXPECT_EQ(got.rfind(notGeoJson, 0), 0u) << bad << " gave " << got;
    }
}

TEST(HostileInput, NestedPlacemarksGiveEachPointOnce) {
    // Placemarks do not nest in KML; a file that nests them gives each Point to its innermost one.
    QByteArray nested;
    const int depth = 100;
    for (int i = 1; i <= depth; ++i)
        nested += "<Placemark><name>P" + QByteArray::number(i) + "</name><Point><coordinates>" + QByteArray::number(i) +
                  "," + QByteArray::number(i % 80) + "</coordinates></Point>";
    nested += repeated("</Placemark>", depth);
    const QByteArray file =
        "<kml><Document><Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString>"
        "</Placemark>" +
        nested + "</Document></kml>";
    const GeoRoute route = parseRouteFile(file, "nested.kml");
    ASSERT_EQ(route.waypoints.size(), static_cast<size_t>(depth));
    for (int i = 1; i <= depth; ++i) {
        EXPECT_EQ(route.waypoints[i - 1].name, QStringLiteral("P%1").arg(i));
        EXPECT_EQ(route.waypoints[i - 1].point.lng, i);
    }

    runCases({
        {"a line inside an inner placemark keeps the outer one's points off the stops too",
         "<kml><Placemark><name>Outer</name><Point><coordinates>5,5</coordinates></Point><Placemark><name>Inner</name>"
         "<LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark></Placemark></kml>",
         "a.kml", "Outer|1,1;2,2|"},
        {"a polygon inside an inner placemark names the route after the outer one",
         "<kml><Placemark><name>Outer</name><Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0"
         "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></Placemark></kml>",
         "a.kml", "Outer|0,0;0,1;1,1;0,0|"},
    });
}

TEST(HostileInput, NestingBeyondAnyRealFileFailsAsInvalidXml) {
    const char* tooDeep =
        "RouteParseException: This file is not valid %1. Found: XML error: elements nested deeper than 256";
    const QByteArray kml =
        "<kml>" + repeated("<Placemark><name>x", 1000) + repeated("</name></Placemark>", 1000) + "</kml>";
    EXPECT_EQ(outcome(kml, "a.kml"), QString::fromLatin1(tooDeep).arg("KML").toStdString());
    const QByteArray gpx =
        "<gpx>" + repeated("<trkpt lat=\"1\" lon=\"1\"><ele>", 300) + repeated("</ele></trkpt>", 300) + "</gpx>";
    EXPECT_EQ(outcome(gpx, "a.gpx"), QString::fromLatin1(tooDeep).arg("GPX").toStdString());
    // 250 levels still read.
    const QByteArray deepButFine =
        "<kml>" + repeated("<Folder>", 250) +
        "<Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark>" +
        repeated("</Folder>", 250) + "</kml>";
    EXPECT_EQ(outcome(deepButFine, "a.kml"), "a|1,1;2,2|");
}

TEST(HostileInput, JsonNestedBeyondAnyRealFileFails) {
    const std::string tooDeep =
        "RouteParseException: This file is not valid GeoJSON. Found: JSON error: nested deeper than 256";
    auto line = [](const QByteArray& properties) {
        return R"({"type":"Feature","properties":)" + properties +
               R"(,"geometry":{"type":"LineString","coordinates":[[1,1],[2,2]]}})";
    };
    const std::vector<std::pair<const char*, QByteArray>> refused = {
        {"objects 100,000 deep", repeated(R"({"a":)", 100'000) + "0" + repeated("}", 100'000)},
        {"arrays in objects 100,000 deep", line(repeated(R"({"a":[)", 50'000) + "0" + repeated("]}", 50'000))},
        {"one level too many", line(repeated("[", 256) + repeated("]", 256))},
    };
    for (const auto& [what, bytes] : refused) {
        const std::string got = outcome(bytes, "a.geojson");
        EXPECT_EQ(got.rfind(tooDeep, 0), 0u) << what << " gave " << got.substr(0, 200);
    }
    // The feature and 255 levels inside it still read, and so does every level holding a member
    // after its deep one.
    EXPECT_EQ(outcome(line(repeated("[", 255) + repeated("]", 255)), "a.geojson"), "a|1,1;2,2|");
    EXPECT_EQ(outcome(line(repeated(R"({"a":)", 254) + "0" + repeated(R"(,"b":[1]})", 254)), "a.geojson"),
              "a|1,1;2,2|");
    // A repeated key keeps its first place and its last value, among few keys and among many.
    QByteArray many;
    for (int i = 0; i < 40; ++i) many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    for (const QByteArray& between : {QByteArray(), many}) {
        const QByteArray repeatedType =
            R"({"type":"Point",)" + between +
            R"("coordinates":[[1,1],[2,2]],"type":"LineString","name":"x","name":" Twice "})";
        EXPECT_EQ(outcome(repeatedType, "a.geojson"), "Twice|1,1;2,2|") << between.size();
    }
}

TEST(HostileInput, MalformedCoordinateTextIsReadOnce) {
    // Text that never ends a tuple comes in many pieces (each "<" is a fault the reader recovers
    // from); each byte is looked at once, so this is refused at once rather than after seconds.
    const QByteArray kml = "<kml><Placemark><LineString><coordinates>0,0 1,1 " + repeated(",,t0,,i<", 100'000) +
                           "</coordinates></LineString></Placemark></kml>";
    const std::string got = outcome(kml, "a.kml");
    EXPECT_EQ(got.rfind("RouteParseException: ", 0), 0u) << got;
    EXPECT_EQ(outcome(testing_support::makeZip({{"doc.kml", kml}}), "a.kmz"), got);
}

TEST(HostileInput, WhatAReadKeepsIsBudgeted) {
    // Names nested in names each hold all the text below them: the text of the file many times.
    const QByteArray text(1 << 20, 'n');
    const QByteArray names =
        "<kml>" + repeated("<Placemark><name>", 100) + text + repeated("</name></Placemark>", 100) + "</kml>";
    EXPECT_EQ(
        outcome(names, "a.kml"),
        "RouteParseException: This file is too large to read. Found: route data over 80 MiB once read. Looked for: "
        "at most 80 MiB of points and names");

    // A KMZ of few bytes can inflate to millions of points: they count against its own budget.
    const QByteArray points = "<kml><Placemark><LineString><coordinates>" + repeated("0,0 1,1 ", 200'000) +
                              "</coordinates></LineString></Placemark></kml>";
    const QByteArray kmz = testing_support::makeZip({{"doc.kml", points}});
    KmzLimits limits;
    limits.maxReadBytes = 8 << 20;
    try {
        KmzParser::parse(kmz, "a", limits);
        ADD_FAILURE() << "read past its budget";
    } catch (const RouteParseException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("RouteParseException: This file is too large to read. Found: route data "
                                               "over 8 MiB once read. Looked for: at most 8 MiB of points and names"));
    }
    limits.maxReadBytes = 64 << 20;
    EXPECT_EQ(KmzParser::parse(kmz, "a", limits).points.size(), 400'000u);
}

TEST(HostileInput, AKmzStreamsItsKmlAndStopsAtTheFirstFault) {
    using testing_support::makeZip;
    KmzLimits limits;
    limits.maxKmlBytes = 1 << 20;
    auto failure = [&](const QByteArray& kml) {
        try {
            KmzParser::parse(makeZip({{"doc.kml", kml}}), "a", limits);
        } catch (const RouteParseException& e) {
            return e.toString().toStdString();
        }
        return std::string("read");
    };
    // Broken early: refused as soon as the reader meets the fault, long before the cap.
    EXPECT_EQ(
        failure("<kml><<" + QByteArray(8 << 20, '\0')).rfind("RouteParseException: This file is not valid KML.", 0),
        0u);
    // Well-formed as far as it goes: refused the moment the cap is passed.
    EXPECT_EQ(
        failure("<kml>" + QByteArray(8 << 20, ' ')),
        "RouteParseException: This KMZ is too large. Found: a KML entry over 1 MiB. Looked for: at most 1 MiB of KML");
    // The repair of malformed UTF-8 and the mark are the same across the pieces of the stream.
    QByteArray line = "\xEF\xBB\xBF<kml><Document><name>";
    line += QByteArray((1 << 16) - line.size() - 1, 'a');
    line += "\xC3\xA9\xFF";  // a two-byte sequence cut by the first piece's end, then a bad byte
    line +=
        "</name><Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark></Document></kml>";
    const GeoRoute fromKmz = KmzParser::parse(makeZip({{"doc.kml", line}}), "a", limits);
    const GeoRoute fromKml = parseRouteFile(line, "a.kml");
    EXPECT_EQ(fromKmz.name, fromKml.name);
    EXPECT_TRUE(fromKmz.name.endsWith(QStringLiteral("a\u00e9\ufffd")));
    EXPECT_EQ(fromKmz.points, fromKml.points);
}

TEST(HostileInput, CoordinatesReadTheSameWhereverTheirTextIsCut) {
    // The reader gets a line's text in pieces and reads tuples as they come; a character
    // reference cuts the text there, so every cut position is tried.
    const std::string coordinates = " 1.0, 2.0\t3,4,  5\n\n5 ,6,x 7 ,8 9,10 ,  11 12,13\t,14,15 16 , 17 ";
    auto file = [](const std::string& text) {
        return QByteArray("<kml><Placemark><LineString><coordinates>") + QByteArray::fromStdString(text) +
               "</coordinates></LineString></Placemark></kml>";
    };
    const std::string whole = outcome(file(coordinates), "a.kml");
    ASSERT_EQ(whole, "a|2,1;4,3^5;6,5;8,7;10,9^11;13,12^14;17,16|");
    for (size_t at = 0; at < coordinates.size(); ++at) {
        const std::string cut = coordinates.substr(0, at) + "&#" + std::to_string(static_cast<int>(coordinates[at])) +
                                ";" + coordinates.substr(at + 1);
        EXPECT_EQ(outcome(file(cut), "a.kml"), whole) << "cut at " << at;
    }
    // Every character a piece of its own.
    std::string pieces;
    for (char c : coordinates) pieces += "&#" + std::to_string(static_cast<int>(c)) + ";";
    EXPECT_EQ(outcome(file(pieces), "a.kml"), whole);
    // A line opened inside the coordinates of another moves the lines while both are read.
    const QByteArray nested =
        "<kml><Placemark><LineString><coordinates>1,1 2,2 <LineString><coordinates>5,5 6,6"
        "</coordinates></LineString> 3,3</coordinates></LineString></Placemark></kml>";
    EXPECT_EQ(outcome(nested, "a.kml"), "a|1,1;2,2;5,5;6,6;3,3;5,5;6,6|");
}
