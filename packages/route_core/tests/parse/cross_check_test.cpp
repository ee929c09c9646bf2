// Files written by independent tools from the same GPX must read to the same line.
#include "route_core/foundation_names.h"
#include "route_core/parse/route_parser.h"
#include "testing/corpus.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

using namespace route_core;

namespace {

// A file that cannot be opened gives the same empty bytes as an empty file, so callers cannot tell
// the two apart.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Rounding to six decimals moves a value by at most 5e-7, and cutting it off by less than 1e-6.
// The extra 0.01e-6 absorbs the error of the subtraction itself.
bool close(const GeoPoint& a, const GeoPoint& b) {
    // gpsbabel writes six decimals.
    return std::fabs(a.lat - b.lat) <= 1.01e-6 && std::fabs(a.lng - b.lng) <= 1.01e-6;
}

// The copy holds the original's points in order, where rounding and dropped times may have merged
// neighbours that the original keeps apart. Returns the first index of the original that fails.
std::optional<size_t> firstMismatch(const std::vector<GeoPoint>& original, const std::vector<GeoPoint>& copy) {
    // Walks both lists at once. With original A, A2, B and copy A, B, where A2 lies close to A,
    // the first pair matches, A2 is then accepted as a repeat of the copy's A and only i moves on,
    // and B meets B.
    size_t i = 0, j = 0;
    while (i < original.size() && j < copy.size()) {
        if (close(original[i], copy[j])) {
            ++i;
            ++j;
        } else if (j > 0 && close(original[i], copy[j - 1])) {
            ++i;
        } else if (i > 0 && close(copy[j], original[i - 1])) {
            // The opposite case: the copy repeats a point that the original has already passed, so
            // only the copy moves on.
            ++j;
        } else {
            return i;
        }
    }
    // Points left over at the end are accepted only as repeats of the other list's last point. A
    // copy that stops early is therefore reported at the first point it lacks.
    for (; i < original.size(); ++i)
        if (copy.empty() || !close(original[i], copy.back())) return i;
    // Extra points in the copy have no index in the original, so its size is returned to mark a
    // mismatch past the end. Two empty lists match.
    for (; j < copy.size(); ++j)
        if (original.empty() || !close(copy[j], original.back())) return original.size();
    return std::nullopt;
}

struct Conversion {
    const char* tool;
    QStringList arguments;  // %in and %out stand for the files
    const char* outName;
};

}  // namespace

TEST(CrossCheck, GpsbabelAndOgr2ogrOutputsReadToTheOriginalLine) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const QString corpus = QStringLiteral(VEPRA_CORPUS_DIR);
    const QStringList sources = {corpus + "/mapbox-togeojson/multitrackgpx.gpx",
                                 corpus + "/gpsbabel/segmented_tracks.gpx", corpus + "/gpxpy/korita-zbevnica.gpx"};
    const Conversion conversions[] = {
        {"gpsbabel", {"-i", "gpx", "-f", "%in", "-o", "kml", "-F", "%out"}, "gpsbabel.kml"},
        {"gpsbabel", {"-i", "gpx", "-f", "%in", "-o", "geojson", "-F", "%out"}, "gpsbabel.geojson"},
        {"ogr2ogr", {"-f", "GeoJSON", "%out", "%in", "tracks"}, "ogr.geojson"},
        {"ogr2ogr", {"-f", "KML", "%out", "%in", "tracks"}, "ogr.kml"},
    };
    int ran = 0;
    for (const QString& source : sources) {
        GeoRoute original = parseRouteFile(readFile(source), source);
        ASSERT_GT(original.points.size(), 10u) << source.toStdString();
        for (const auto& c : conversions) {
            // A tool that is not installed skips its rows, and the rest still run.
            const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(c.tool));
            if (tool.isEmpty()) continue;
            // Each conversion gets its own folder, removed at the end of the pass, so the output
            // has to be read before then.
            QTemporaryDir dir;
            const QString out = dir.filePath(QString::fromLatin1(c.outName));
            QStringList args;
            // Taken by value because replace edits the string in place, and the table is used
            // again for the next source.
            for (QString a : c.arguments)
                args << a.replace(QStringLiteral("%in"), source).replace(QStringLiteral("%out"), out);
            QProcess p;
            p.start(tool, args);
            // Waits up to 60 seconds. The result is also false when the process did not start.
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << c.tool << ": " << p.readAllStandardError().toStdString();
            SCOPED_TRACE(source.toStdString() + " via " + c.outName);
            GeoRoute converted = parseRouteFile(readFile(out), out);
            // firstMismatch forgives merged neighbours, so the length is checked as well: more
            // than nine tenths of the points must remain. With 11 points, 99 / 10 gives 9, so at
            // least 10 are needed.
            EXPECT_GT(converted.points.size(), original.points.size() * 9 / 10);
            EXPECT_EQ(firstMismatch(original.points, converted.points), std::nullopt);
            ++ran;
        }
    }
    // One conversion is enough for the test to count. It is marked as skipped only when none ran,
    // so that it does not look like a pass.
    if (ran == 0) GTEST_SKIP() << "neither gpsbabel nor ogr2ogr is installed";
}
