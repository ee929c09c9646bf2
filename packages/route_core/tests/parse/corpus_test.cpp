// Real files written by other projects, read in place from the shared corpus.
#include "route_core/foundation_names.h"
#include "route_core/parse/route_parser.h"
#include "testing/corpus.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

using namespace route_core;

namespace {

// A file that cannot be opened is recorded as a failure without stopping the test: the read then
// gives empty bytes and the remaining rows still run.
QByteArray corpusFile(const QString& relative) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + relative);
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing corpus file " << relative.toStdString();
    return f.readAll();
}

// A row describes one of two outcomes: a route, with its name and counts, or a failure, where
// those stay empty and zero and only the text matters.
struct Expected {
    const char* file;
    const char* name;  // empty for a failure
    size_t points;
    size_t waypoints;
    const char* failure;  // the text form, empty for a route
};

}  // namespace

TEST(Corpus, RealFilesReadAsTheRulesSay) {
    // This comes before the first read, because corpusFile counts a file it cannot open as a
    // failure.
    VEPRA_SKIP_WITHOUT_CORPUS();
    // Failure texts are compared whole, including singular and plural counts such as "1 waypoint"
    // and "83 waypoints" and the line numbers in XML errors, so any change of wording in the
    // reader shows up here. In a track the coords decide the number of points: badTrack.kml has 7
    // times but 6 coords, and gives 6 points.
    const Expected cases[] = {
        // GPX: namespaces, encodings, byte-order marks, CRLF, times in every form.
        {"gpsbabel/basecamp.gpx", "Hwy 119 to Hwy 72", 2, 2, ""},  // BOM and CRLF
        {"gpsbabel/expertgps.gpx", "BELLEVUE", 64, 86, ""},        // declared ISO-8859-1
        {"gpsbabel/mtk_logger_m241_multiple_tracks.gpx", "track-1", 14263, 0, ""},
        {"gpsbabel/gpx_subsecond-sample.gpx", "gpx_subsecond-sample", 5, 0, ""},
        {"gpxpy/gpx1.1_with_all_fields.gpx", "example name", 5, 2, ""},
        {"gpxpy/track-with-empty-segment.gpx", "2013-07-06T14:59:00Z", 9, 0, ""},
        {"gdal/test.gpx", "metadata name", 4, 2, ""},
        {"gdal/track_with_time_extension.gpx", "Track one", 3, 0, ""},  // a foreign <time> in extensions
        {"placemark-togeojson/opencpn.gpx", "Around Orcas", 16, 0, ""},
        {"mapbox-togeojson/unique_trkpt.gpx", "", 0, 0,
         "RouteParseException: No route in this file. Found: 1 track point. Looked for: trk/trkseg/trkpt, rte/rtept"},
        {"gpsbabel/unknowntag.gpx", "", 0, 0,
         "RouteParseException: No route in this file. Found: 1 route point. Looked for: trk/trkseg/trkpt, rte/rtept"},
        {"gpsbabel/spb_metro_norm_ru~gpi.gpx", "", 0, 0,
         "RouteParseException: No route in this file. Found: 83 waypoints. Looked for: trk/trkseg/trkpt, rte/rtept"},
        {"gpxpy/unicode_with_bom.gpx", "", 0, 0,
         "RouteParseException: No route in this file. Found: 1 waypoint. Looked for: trk/trkseg/trkpt, rte/rtept"},
        {"gpsbabel/trackfilter_discard_err.gpx", "", 0, 0,
         "RouteParseException: This file is not valid GPX. Found: XML error: Start tag expected, '<' not found (line 1)"},
        // KML: gx tracks with and without declared prefixes, multi-tracks, multi-geometries, outlines.
        {"gpsbabel/google_ext.kml", "Track-140525-133057", 451, 0, ""},
        {"gpsbabel/Placemark-Track-1.kml", "Placemark-Track-1", 7, 0, ""},
        {"gpsbabel/opentracks.kml", "Wurmlinger Kapelle", 2, 0, ""},
        {"gdal/gx_track_without_when.kml", "gx_track_without_when", 7, 0, ""},
        {"giscore/badTrack.kml", "badTrack", 6, 0, ""},  // 7 when, 6 coord
        {"giscore/trackNoRootNs.kml", "trackNoRootNs", 7, 0, ""},
        {"mapbox-togeojson/gxmultitrack.kml", "12/04/2014 11:24 AM", 26, 2, ""},
        {"mapbox-togeojson/non_gx_multitrack.kml", "8/8/2013 17:20", 16, 2, ""},
        {"mapbox-togeojson/multigeometry.kml", "Polygon.kml", 4, 0, ""},  // outline only
        {"placemark-togeojson/multigeometry_sibling.kml", "multigeometry_sibling", 52, 0, ""},
        {"gdal/tab_separated_coord_triplet.kml", "tab_separated_coord_triplet", 2, 0, ""},
        {"gdal/non_conformant_multi.kml", "Test", 2, 1, ""},
        {"gpsbabel/skydrop.kml", "Flight log from 21.08.2017 @ 17:00", 1279, 0, ""},  // CRLF, no declaration
        {"gpsbabel/LineStyles.kml", "GPS device", 901, 917, ""},                      // bare CR
        {"wheretofly/GarminInreachRawKmlTrackData.kml", "KML Export 8/10/2022 5:56:44 PM", 23, 23, ""},  // BOM
        {"wheretofly/PlanTourPaths.kml", "PlanTourPaths.kml", 5124, 15, ""},
        {"gdal/placemark_with_kml_prefix.kml", "", 0, 0,
         "RouteParseException: No route in this file. Found: 1 placemark, 1 point. Looked for: LineString, gx:Track, Polygon"},
        {"placemark-togeojson/bad.kml", "", 0, 0,
         "RouteParseException: No route in this file. Found: 3 placemarks, 1 polygon. Looked for: LineString, gx:Track, Polygon"},
        {"gdal/junk_content_after_valid_doc.kml", "", 0, 0,
         "RouteParseException: This file is not valid KML. Found: XML error: Extra content at the end of the document (line 65)"},
        {"gdal/truncated.kml", "", 0, 0,
         "RouteParseException: This file is not valid KML. Found: XML error: Premature end of data in tag coordinates line 33 "
         "(line 35)"},
        // KMZ: real archives, damaged and hostile ones.
        {"wheretofly/track_linestring.kmz", "tracks_linestrings.kmz", 1782, 0, ""},
        {"wheretofly/tracks.kmz", "tracks.kmz", 871, 0, ""},
        {"libkml/nokml.kmz", "", 0, 0,
         "RouteParseException: No KML inside this KMZ. Found: 3 files. Looked for: doc.kml, any .kml file"},
        {"libkml/bad.kmz", "", 0, 0,
         "RouteParseException: This file is not a valid KMZ. Found: a file that is not a zip archive. Looked for: a zip with "
         "doc.kml inside"},
        {"libkml/overflow_bad_offset.kmz", "", 0, 0,
         "RouteParseException: This file is not a valid KMZ. Found: a file that is not a zip archive. Looked for: a zip with "
         "doc.kml inside"},
        {"wheretofly/WanakaHikeFly2022.kmz", "", 0, 0,
         "RouteParseException: This file is not a valid KMZ. Found: a file that is not a zip archive. Looked for: a zip with "
         "doc.kml inside"},
        // Claims 4 GB and points an external entity at /etc/passwd: neither is followed.
        {"libkml/bad-too-large.kmz", "", 0, 0,
         "RouteParseException: This file is not valid KML. Found: XML error: Entity 'ent' not defined (line 4)"},
        // GeoJSON.
        {"gdal/multilinestring.geojson", "multilinestring", 4, 0, ""},
        {"gdal/geometrycollection.geojson", "geometrycollection", 2, 1, ""},
        {"mapbox-togeojson/non_gx_multitrack.kml.geojson", "8/8/2013 17:20", 16, 2, ""},
        {"gdal/point_with_utf8bom.json", "", 0, 0,
         "RouteParseException: No route in this file. Found: 1 point. Looked for: LineString, MultiLineString, Polygon"},
        {"gdal/nullvalues.geojson", "", 0, 0,
         "RouteParseException: No route in this file. Found: nothing usable. Looked for: LineString, MultiLineString, Polygon"},
    };
    for (const auto& c : cases) {
        // Adds the file to any failure message below, since the expectations themselves do not say
        // which row they belong to.
        SCOPED_TRACE(c.file);
        const QString file = QString::fromUtf8(c.file);
        try {
            // The name is passed along with the bytes because its extension helps to choose the
            // reader, and its base serves as the route's name when the content has none.
            GeoRoute r = parseRouteFile(corpusFile(file), file);
            EXPECT_EQ(r.name.toStdString(), c.name);
            EXPECT_EQ(r.points.size(), c.points);
            EXPECT_EQ(r.waypoints.size(), c.waypoints);
            // Reached only when the file was read, so it fails for a row that expected an error.
            // It compares the characters, not the pointers.
            EXPECT_STREQ("", c.failure);
        } catch (const RouteParseException& e) {
            // The throw has skipped the checks above. For a row that expected a route, c.failure
            // is empty, so this comparison fails and prints the unexpected error. An exception of
            // another type leaves the loop and ends the test.
            EXPECT_EQ(e.toString().toStdString(), c.failure);
        }
    }
}

TEST(Corpus, PointsCarryTheirAltitudesAndTimes) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    GeoRoute sub = parseRouteFile(corpusFile("gpsbabel/gpx_subsecond-sample.gpx"), "gpx_subsecond-sample.gpx");
    EXPECT_DOUBLE_EQ(sub.points[0].lat, 49.794688);
    EXPECT_DOUBLE_EQ(sub.points[0].lng, 9.834015);
    // The altitude is optional, and comparing it with a plain number also fails when it is
    // missing.
    EXPECT_EQ(sub.points[0].altitude, 289.2);
    // The last argument is in microseconds, so 200000 is the 0.2 s after 17:47:25.
    EXPECT_EQ(sub.points[0].time, DateTime::utc(2011, 7, 2, 17, 47, 25, 200000));

    // +01:00 with milliseconds.
    GeoRoute offset = parseRouteFile(corpusFile("gpxpy/track-with-less-sec-time.gpx"), "t.gpx");
    // Stops here if the time is missing, because the next line dereferences it.
    ASSERT_TRUE(offset.points[0].time);
    // An offset is not kept as such: the time is held as UTC.
    EXPECT_TRUE(offset.points[0].time->isUtc());

    // gx:Track times without a zone are local times, paired by position with their coords.
    GeoRoute track = parseRouteFile(corpusFile("gdal/gxtrack.kml"), "gxtrack.kml");
    // Guards the indexing below.
    ASSERT_EQ(track.points.size(), 2u);
    // Both sides are local times, so the comparison does not depend on the zone of the machine
    // running the test.
    EXPECT_EQ(track.points[0].time, DateTime::local(2013, 5, 28, 12, 0, 0));
    // KML writes longitude before latitude, so the first number, 2, has to end up in lng and the
    // second, 49, in lat. Swapped axes would fail both checks.
    EXPECT_DOUBLE_EQ(track.points[0].lng, 2.0);
    EXPECT_DOUBLE_EQ(track.points[0].lat, 49.0);

    // The golden pair: gpsbabel's reading of the KML track as GPX holds the same points.
    GeoRoute kml = parseRouteFile(corpusFile("gpsbabel/google_ext.kml"), "google_ext.kml");
    GeoRoute gpx = parseRouteFile(corpusFile("gpsbabel/google_ext~kml.gpx"), "google_ext~kml.gpx");
    // The loop indexes both routes by the length of the first, so unequal lengths have to stop the
    // test here.
    ASSERT_EQ(kml.points.size(), gpx.points.size());
    for (size_t i = 0; i < kml.points.size(); ++i) {
        // A millionth of a degree of latitude is about 11 cm, which leaves room for coordinates
        // rounded to six decimals. The times get no such margin and have to match exactly.
        EXPECT_NEAR(kml.points[i].lat, gpx.points[i].lat, 1e-6);
        EXPECT_NEAR(kml.points[i].lng, gpx.points[i].lng, 1e-6);
        EXPECT_EQ(kml.points[i].time, gpx.points[i].time);
    }
}

TEST(Corpus, EveryRouteFileReadsOrFailsWithAParseException) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    // The walk goes into subfolders and returns entries of every kind. The suffix test below picks
    // out the route files, so files added to the corpus are covered without being listed.
    QDirIterator it(QStringLiteral(VEPRA_CORPUS_DIR), QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString lower = path.toLower();
        // Extensions are compared in lower case, so WALK.GPX would count. The exclusions use the
        // path as stored and leave out a folder and a file name whose JSON is not put to the
        // parser.
        if (!(lower.endsWith(".gpx") || lower.endsWith(".kml") || lower.endsWith(".kmz") || lower.endsWith(".json") ||
              lower.endsWith(".geojson")) ||
            path.contains("/mvt-fixtures/") || path.endsWith("/test.json"))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Counted once per file, although each one is parsed twice below.
        ++files;
        // Named as stored and, sniffed, without a usable extension.
        for (const QString& name : {path, QStringLiteral("upload.bin")}) {
            // Both outcomes are acceptable here: a route or a RouteParseException. That type is
            // caught first, so the handler for other exceptions sees only what should not escape
            // the parser, and it records the file and lets the walk go on.
            try {
                GeoRoute r = parseRouteFile(bytes, name);
                // A successful read has to give at least one point, so a file without a route must
                // throw and not return an empty one.
                EXPECT_GE(r.points.size(), 1u) << path.toStdString();
            } catch (const RouteParseException&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << path.toStdString() << ": " << e.what();
            }
        }
    }
    // Without this floor, a corpus that was empty or only partly present would pass with little or
    // nothing tested.
    EXPECT_GT(files, 140);
}
