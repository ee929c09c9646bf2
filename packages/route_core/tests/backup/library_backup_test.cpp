/*
 * Checks that a backup zip carries a library over unchanged, that damaged or oversized archives
 * are refused, and that a restore stays inside the library's folder. The plain tests build
 * archives with zipOf() or LibraryBackup::write() and look at what read() returns or throws. The
 * BackupRestoreTest cases go on to put the contents into repositories under a temporary folder,
 * and compare file listings to show what was and wasn't written.
 */
#include "route_core/backup/library_backup.h"
#include "route_core/foundation_names.h"

#include "foundation/core/zip_archive.h"
#include "foundation/storage/directory_blob_store.h"
#include "foundation/storage/support_folder.h"
#include "route_core/library/route_repository.h"
#include "route_core/place/place_repository.h"

#include "testing/library_fixture.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace route_core;
using testing_support::runTask;

namespace {

GeoPoint latLng(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

// The values are ones that a careless round trip would lose, such as microseconds and a fraction
// of a metre. sizeBytes is 6, the length of the "<gpx/>" source that many of the tests pair with
// it.
SavedRoute savedRoute(const QString& id, RouteFormat format = RouteFormat::gpx) {
    SavedRoute r;
    r.id = id;
    r.name = "Route " + id;
    r.fileName = id + "." + routeFormatExtension(format);
    r.format = format;
    r.sizeBytes = 6;
    r.distanceMeters = 1500.25;
    r.pointCount = 2;
    r.preview = {latLng(52, 4), latLng(52.01, 4.01)};
    r.stops = {latLng(52.005, 4.005)};
    r.hasAltitude = true;
    r.importedAt = DateTime::local(2025, 3, 14, 9, 26, 53, 589793);
    return r;
}

// The minute gives places made in one test different times.
Place place(const QString& id, bool favorite, int minute) {
    return Place{id, "Place " + id, 35.6892, 51.389, favorite, DateTime::local(2025, 3, 14, 10, minute)};
}

// The version is spliced in as raw JSON, so a caller decides its type as well as its value. The
// counts stay 0 even in archives that do hold routes, and those must still be read.
QByteArray manifest(const QByteArray& version = "1") {
    return R"({"version":)" + version + R"(,"createdAt":"2025-03-14T09:00:00.000","routes":0,"places":0})";
}

// Entries go in as given and in the given order, which lets a test build layouts that
// LibraryBackup::write() wouldn't produce.
QByteArray zipOf(const std::vector<std::pair<QString, QByteArray>>& entries) {
    ZipWriter zip;
    for (const auto& [name, bytes] : entries) zip.add(name, bytes);
    return zip.finish();
}

// Turns the outcome into text, so a test can compare the exact message or "no failure". Only
// FormatException is caught: an exception of another type escapes and fails the test.
QString readError(const QByteArray& bytes, const LibraryBackup::Limits& limits = {}) {
    try {
        LibraryBackup::read(bytes, limits);
    } catch (const FormatException& e) {
        return e.message();
    }
    return "no failure";
}

// Every file under a folder, as paths relative to it.
QStringList filesUnder(const QString& root) {
    // Hidden and system files are included so that a leftover of that sort shows up too. The
    // iterator promises no order, hence the sort, without which two listings of the same folder
    // could differ.
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// Overwrites every occurrence of `from` with `to` (same length) in the archive's headers.
QByteArray patched(QByteArray bytes, const QByteArray& from, const QByteArray& to) {
    // A different length would shift all that follows and break the offsets and name lengths a zip
    // stores. The checksums cover the contents and not the names, so a renamed entry stays valid
    // otherwise.
    EXPECT_EQ(from.size(), to.size());
    for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 1)) {
        bytes.replace(at, to.size(), to);
    }
    return bytes;
}

// Sets the uncompressed size that the local and central headers of `name` declare.
QByteArray withDeclaredSize(QByteArray bytes, const QByteArray& name, quint32 size) {
    // Zip numbers are little-endian: a size of 6 is written as the bytes 6, 0, 0, 0.
    auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // The name directly follows a local header of 30 bytes or a central one of 46, so stepping
    // back by that much finds the signature. The uncompressed size sits 22 bytes into the local
    // header and 24 into the central one. A match without either signature in front is left alone.
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        if (at >= 30 && bytes.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4)) put(at - 30 + 22);
        if (at >= 46 && bytes.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4)) put(at - 46 + 24);
    }
    return bytes;
}

TEST(LibraryBackup, WritesTheLayoutInOrderAndReadsItBack) {
    const std::vector<Place> places = {place("p1", true, 1), place("p2", false, 2)};
    // The second source starts with a zero byte, which would end a plain C string at once, so its
    // length is passed explicitly. It also isn't valid text, which shows that sources are carried
    // as raw bytes.
    const std::vector<BackupRoute> routes = {
        {"<gpx/>", savedRoute("abc")},
        {QByteArray("\x00\xff binary kmz", 14),
         savedRoute("def", RouteFormat::kmz).withLastPlayedAt(DateTime::local(2025, 4, 1))},
    };
    const QByteArray zip = LibraryBackup::write(DateTime::local(2025, 3, 14, 9, 0), places, routes);

    ZipReader reader(zip);
    EXPECT_EQ(reader.names(), (QStringList{"vepra-backup.json", "places.json", "routes/abc/meta.json",
                                           "routes/abc/source.gpx", "routes/def/meta.json", "routes/def/source.kmz"}));
    // One allowance of 1 MiB serves the three reads below.
    std::int64_t budget = 1 << 20;
    EXPECT_EQ(reader.read(0, budget),
              QByteArray(R"({"version":1,"createdAt":"2025-03-14T09:00:00.000","routes":2,"places":2})"));
    Json placeList = Json::array({places[0].toMap(), places[1].toMap()});
    EXPECT_EQ(reader.read(1, budget), encodeJson(placeList));
    EXPECT_EQ(reader.read(2, budget), encodeJson(routes[0].route.toMap()));

    EXPECT_TRUE(LibraryBackup::isBackup(zip));
    EXPECT_EQ(LibraryBackup::read(zip), (BackupContents{places, routes}));
}

TEST(LibraryBackup, ReadingFindsEachEntryWithoutSearchingTheArchive) {
    // The work of finding a route's source must not grow with the archive: a search through the
    // names made restoring a large library quadratic.
    for (const int count : {100, 2000}) {
        SCOPED_TRACE(count);
        std::vector<BackupRoute> routes;
        for (int i = 0; i < count; ++i) routes.push_back({"<gpx/>", savedRoute(QStringLiteral("r%1").arg(i))});
        const QByteArray zip = LibraryBackup::write(DateTime::local(2025, 3, 14), {}, routes);
        // The counter is static and other tests add to it, so just the difference over this read
        // counts.
        const std::int64_t before = ZipReader::namesCompared();
        const BackupContents contents = LibraryBackup::read(zip);
        const std::int64_t compared = ZipReader::namesCompared() - before;
        ASSERT_EQ(contents.routes.size(), static_cast<size_t>(count));
        EXPECT_EQ(contents.routes.back().route.id, QStringLiteral("r%1").arg(count - 1));
        // Two entries a route, plus the manifest, the places and a little slack. For 2000 routes
        // that allows 4004 comparisons, where scanning some 4000 names for each route would take
        // millions.
        EXPECT_LE(compared, 2 * count + 4);
    }
}

TEST(LibraryBackup, AnEmptyLibraryRoundTrips) {
    const QByteArray zip = LibraryBackup::write(DateTime::local(2025, 3, 14), {}, {});
    ZipReader reader(zip);
    std::int64_t budget = 1 << 20;
    // Entry 0 is the manifest and entry 1 the places, which are written as an empty list and not
    // left out.
    EXPECT_TRUE(reader.read(0, budget).contains(R"("routes":0,"places":0)"));
    EXPECT_EQ(reader.read(1, budget), QByteArray("[]"));
    EXPECT_EQ(LibraryBackup::read(zip), BackupContents{});
}

TEST(LibraryBackup, RecognisesAndRefusesWhatIsNotABackup) {
    // The truncated case cuts this archive in half, which loses the directory that a zip keeps at
    // its end.
    const QByteArray good = LibraryBackup::write(DateTime::local(2025, 3, 14), {place("p", false, 1)}, {});
    struct Case {
        const char* label;
        QByteArray bytes;
        bool isBackup;
        QString error;
    };
    // isBackup() and read() answer different questions. The manifest entry alone makes an archive
    // a backup, even with a version that read() then refuses. The version has to be a JSON
    // integer: the text "1" and the fraction 1.0 are both refused, and the message shows the value
    // as it was found.
    const Case cases[] = {
        {"a text file", "just some text", false, "Not a Vepra backup (not a zip file)"},
        {"nothing", "", false, "Not a Vepra backup (not a zip file)"},
        {"a truncated backup", good.left(good.size() / 2), false, "Not a Vepra backup (not a zip file)"},
        {"a zip without the manifest", zipOf({{"places.json", "[]"}}), false, "Not a Vepra backup"},
        {"version 2", zipOf({{"vepra-backup.json", manifest("2")}}), true, "Made by a newer Vepra (backup version 2)"},
        {"no version", zipOf({{"vepra-backup.json", "{}"}}), true, "Made by a newer Vepra (backup version null)"},
        {"a text version", zipOf({{"vepra-backup.json", R"({"version":"1"})"}}), true,
         "Made by a newer Vepra (backup version 1)"},
        {"a fractional version", zipOf({{"vepra-backup.json", R"({"version":1.0})"}}), true,
         "Made by a newer Vepra (backup version 1.0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LibraryBackup::isBackup(c.bytes), c.isBackup) << c.label;
        EXPECT_EQ(readError(c.bytes), c.error) << c.label;
    }
    // Older versions are read.
    EXPECT_EQ(readError(zipOf({{"vepra-backup.json", manifest("0")}})), "no failure");
}

TEST(LibraryBackup, ReadsOnlyTheRouteLayout) {
    testing_support::ScopedErrorSink errors;
    const QByteArray meta = encodeJson(savedRoute("abc").toMap());
    const QByteArray kmlOnly = encodeJson(savedRoute("kmlonly").toMap());  // says gpx
    // Only "abc" has both a metadata entry at the right depth and a source with the extension its
    // format calls for. The metadata of "kmlonly" says gpx, so its source.kml doesn't match and
    // the route is left out.
    const QByteArray zip = zipOf({
        {"vepra-backup.json", manifest()},
        {"routes/abc/meta.json", meta},
        {"routes/abc/source.gpx", "<gpx/>"},
        {"routes/a/b/meta.json", meta},         // four parts
        {"routes/kmlonly/meta.json", kmlOnly},  // its source has another extension
        {"routes/kmlonly/source.kml", "<kml/>"},
        {"notes/x/meta.json", meta},
    });
    // No places.json: no places.
    EXPECT_EQ(LibraryBackup::read(zip), (BackupContents{{}, {{"<gpx/>", savedRoute("abc")}}}));
    // Entries outside the layout are passed over without a report.
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST(LibraryBackup, DamagedEntriesFailTheWholeRead) {
    const QByteArray meta = encodeJson(savedRoute("abc").toMap());
    // Valid metadata with one required field taken out, so the missing name is what has to cause
    // the failure.
    Json missing = savedRoute("abc").toMap();
    missing.erase("name");
    struct Case {
        const char* label;
        std::vector<std::pair<QString, QByteArray>> entries;
    };
    // Each archive has a good manifest or fails on the manifest itself. The route whose metadata
    // is an array has no source either, and must still throw, whereas a route with good metadata
    // but no matching source is skipped.
    const Case cases[] = {
        {"manifest not JSON", {{"vepra-backup.json", "{"}}},
        {"manifest an array", {{"vepra-backup.json", "[1]"}}},
        {"places not UTF-8", {{"vepra-backup.json", manifest()}, {"places.json", "[\"\xff\"]"}}},
        {"places an object", {{"vepra-backup.json", manifest()}, {"places.json", "{}"}}},
        {"a place without an id", {{"vepra-backup.json", manifest()}, {"places.json", R"([{"name":"x"}])"}}},
        {"route metadata an array", {{"vepra-backup.json", manifest()}, {"routes/abc/meta.json", "[]"}}},
        {"route metadata without a name",
         {{"vepra-backup.json", manifest()},
          {"routes/abc/meta.json", encodeJson(missing)},
          {"routes/abc/source.gpx", "x"}}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(LibraryBackup::read(zipOf(c.entries)), FormatException) << c.label;
    }
}

TEST(LibraryBackup, DecodedJsonCountsAgainstTheReadBudget) {
    // A few compressed bytes of "[]," decode into millions of values, many times their text.
    QByteArray lists = "[";
    // The text comes to 3,000,004 bytes, well below the 16 MiB limit set next. What goes over the
    // limit is therefore the million decoded lists and not the size of the entry.
    for (int i = 0; i < 1'000'000; ++i) lists += "[],";
    lists += "[]]";
    const LibraryBackup::Limits limits{.maxEntries = 1000, .maxTotalBytes = 16 * 1024 * 1024};
    const char* tooLarge = "Backup too large to read (over 16 MiB once read)";
    EXPECT_EQ(readError(zipOf({{"vepra-backup.json", manifest()}, {"places.json", lists}}), limits), tooLarge);
    // The same lists inside a route's metadata, to show that the budget covers that decoding as
    // well as the places.
    Json meta = savedRoute("abc").toMap();
    meta["stops"] = Json::parse(lists.toStdString());
    EXPECT_EQ(readError(zipOf({{"vepra-backup.json", manifest()},
                               {"routes/abc/meta.json", encodeJson(meta)},
                               {"routes/abc/source.gpx", "x"}}),
                        limits),
              tooLarge);
    // Deep nesting is refused as the stored readers refuse it.
    EXPECT_EQ(readError(zipOf(
                  {{"vepra-backup.json", manifest()}, {"places.json", QByteArray(100, '[') + QByteArray(100, ']')}})),
              "JSON nested too deeply");
    // The same text within a larger budget reads (its lists are no places).
    const BackupContents read = LibraryBackup::read(zipOf({{"vepra-backup.json", manifest()}, {"places.json", lists}}),
                                                    {.maxEntries = 1000, .maxTotalBytes = 512 * 1024 * 1024});
    // List items that aren't objects are passed over here, while an object without an id fails the
    // whole read.
    EXPECT_TRUE(read.places.empty());
}

TEST(LibraryBackup, FileNameCarriesTheDate) {
    // One second before midnight, so rounding the time up would show as the next day.
    EXPECT_EQ(LibraryBackup::fileName(DateTime::local(2025, 3, 14, 23, 59, 59)), "Vepra backup 2025-03-14.zip");
}

// What a restore does with the contents: each route through the library, the places merged.
struct Restored {
    // Both counts are what the repositories report as added, so restoring the same contents again
    // gives 0 for each.
    int routes = 0;
    int places = 0;
};

class BackupRestoreTest : public ::testing::Test {
protected:
    // Declared before the repositories, whose getters read its path; members are destroyed in
    // reverse order, so the folder outlives them.
    QTemporaryDir tmp;
    QString libraryRoot() const { return tmp.path() + "/support/routes"; }
    // The clock is later than the import times of the routes under test. A restore that stamped
    // routes with the current time would thus fail the equality checks.
    RouteRepository library =
        routeRepositoryIn([this] { return libraryRoot(); }, [] { return DateTime::local(2025, 5, 1); });
    PlaceRepository places = placeRepositoryAt([this] { return tmp.path() + "/support/places.json"; },
                                               [] { return DateTime::local(2025, 5, 1); });

    // Each task is run to its end before the next starts, routes first and then places.
    Restored restore(const BackupContents& contents) {
        Restored done;
        done.routes = runTask(library.restore(contents.routes));
        done.places = runTask(places.merge(contents.places));
        return done;
    }
};

TEST_F(BackupRestoreTest, ABackupRestoresExactlyAndTwiceAddsNothing) {
    // A library as the application makes it.
    QTemporaryDir other;
    // The clock stands still, and both saves below use the same file name and title. They still
    // have to get different identifiers, or the restore would count one route instead of two.
    RouteRepository source = routeRepositoryIn(fixedPath(other.path() + "/routes"),
                                               [] { return DateTime::fromMicrosSinceEpoch(1'700'000'000'000'000); });
    GeoRoute route;
    route.name = "Walk";
    route.format = RouteFormat::kml;
    route.points = {latLng(1, 2).withAltitude(3.5), latLng(1.001, 2.001)};
    route.waypoints = {Waypoint{"Stop", latLng(1.0005, 2.0005), Micros(0)}};
    std::vector<BackupRoute> routes;
    for (const char* bytes : {"<kml>one</kml>", "<kml>two</kml>"}) {
        SavedRoute saved = runTask(source.save(bytes, "walk.kml", "Walk", route));
        // The bytes are read back from the source library, so the backup holds what was stored
        // there.
        routes.push_back({runTask(source.bytes(saved)), saved});
    }
    const std::vector<Place> given = {place("fav", true, 1), place("recent", false, 2)};

    const QByteArray zip = LibraryBackup::write(DateTime::local(2025, 5, 1), given, routes);
    const BackupContents contents = LibraryBackup::read(zip);
    EXPECT_EQ(contents, (BackupContents{given, routes}));

    const Restored first = restore(contents);
    EXPECT_EQ(first.routes, 2);
    EXPECT_EQ(first.places, 2);
    auto listed = runTask(library.list());
    // Sorted because the order of list() isn't what is tested. The comparison with routes[0] and
    // routes[1] also relies on the identifiers ascending in the order of the saves.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(listed, (std::vector<SavedRoute>{routes[0].route, routes[1].route}));
    for (const BackupRoute& r : routes) EXPECT_EQ(runTask(library.bytes(r.route)), r.bytes);
    auto placesNow = runTask(places.list());
    // "fav" sorts before "recent", which matches the order of `given`.
    std::sort(placesNow.begin(), placesNow.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(placesNow, (std::vector<Place>{given[0], given[1]}));

    // The listing holds paths and not contents, so it would catch a second copy or a stray file
    // but not a rewrite in place.
    const QStringList filesAfterFirst = filesUnder(tmp.path());
    const Restored second = restore(LibraryBackup::read(zip));
    EXPECT_EQ(second.routes, 0);
    EXPECT_EQ(second.places, 0);
    EXPECT_EQ(filesUnder(tmp.path()), filesAfterFirst);
}

TEST_F(BackupRestoreTest, HostileArchivesRestoreNothingOutsideTheLibrary) {
    const QByteArray goodMeta = encodeJson(savedRoute("good").toMap());
    auto meta = [](const QString& id) { return encodeJson(savedRoute(id).toMap()); };
    // 64 MiB of zeros deflate to a small entry, yet inflate to eight times the limit below.
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    const LibraryBackup::Limits limits{.maxEntries = 1000, .maxTotalBytes = 8 * 1024 * 1024};

    struct Case {
        const char* label;
        QByteArray zip;
        int routes;  // -1: the read fails
    };
    // Refusals name the reason: the limit, the damage, or that the file is no zip at all.
    const QByteArray dupNames = patched(zipOf({{"vepra-backup.json", manifest()},
                                               {"routes/good/meta.json", goodMeta},
                                               {"routes/good/source.gpx", "first"},
                                               {"routes/gooe/meta.json", goodMeta},
                                               {"routes/gooe/source.gpx", "second"}}),
                                        "routes/gooe/", "routes/good/");
    // This copy declares its true size. A later case sets the declared size to 6, so a check of
    // the headers alone would let it pass and the limit has to hold while inflating.
    const QByteArray bomb = zipOf(
        {{"vepra-backup.json", manifest()}, {"routes/good/meta.json", goodMeta}, {"routes/good/source.gpx", zeros}});
    std::vector<std::pair<QString, QByteArray>> many = {{"vepra-backup.json", manifest()}};
    // With the manifest this makes 1002 entries, over the limit of 1000. The contents are tiny, so
    // the byte limit plays no part.
    for (int i = 0; i < 1001; ++i) many.push_back({"junk/" + QString::number(i), "x"});
    const QByteArray good = LibraryBackup::write(DateTime::local(2025, 1, 1), {}, {{"<gpx/>", savedRoute("good")}});
    QByteArray flipped = good;
    // The first match is the one in the entry's local header, as the central directory comes at
    // the end of a zip. The name is 22 characters long, so the four changed bytes lie right behind
    // it and the name itself stays readable.
    const qsizetype sourceAt = flipped.indexOf("routes/good/source.gpx") + 22;
    for (qsizetype i = sourceAt; i < sourceAt + 4; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);

    // Unsafe or misplaced entries are left out, giving 0 routes, while a broken or oversized
    // archive fails as a whole, marked -1. For the duplicate names, two folders of equal length,
    // "good" and "gooe", are written first and the second is then renamed over the first.
    const Case cases[] = {
        {"entries named ../x and ..\\x",
         zipOf({{"vepra-backup.json", manifest()},
                {"../x", "evil"},
                {"..\\x", "evil"},
                {"routes/../meta.json", meta("dots")},
                {"routes/../source.gpx", "evil"},
                {"routes/..\\x/meta.json", meta("back")},
                {"routes/..\\x/source.gpx", "evil"}}),
         0},
        {"absolute paths",
         zipOf({{"vepra-backup.json", manifest()},
                {"/tmp/evil/meta.json", meta("abs")},
                {"/routes/abs/meta.json", meta("abs")},
                {"C:/routes/abs/meta.json", meta("abs")},
                {"/routes/abs/source.gpx", "evil"}}),
         0},
        {"an identifier that leaves the library",
         zipOf({{"vepra-backup.json", manifest()},
                {"routes/ok/meta.json", meta("../../escaped")},
                {"routes/ok/source.gpx", "evil"},
                {"routes/ok2/meta.json", meta("..")},
                {"routes/ok2/source.gpx", "evil"}}),
         0},
        {"duplicate identifiers",
         zipOf({{"vepra-backup.json", manifest()},
                {"routes/good/meta.json", goodMeta},
                {"routes/good/source.gpx", "first"},
                {"routes/copy/meta.json", goodMeta},
                {"routes/copy/source.gpx", "second"}}),
         1},
        {"duplicate entry names", dupNames, -1},
        {"a deflate bomb", bomb, -1},
        {"a deflate bomb that lies about its size", withDeclaredSize(bomb, "routes/good/source.gpx", 6), -1},
        {"too many entries", zipOf(many), -1},
        {"a truncated zip", good.left(good.size() - 30), -1},
        {"a damaged entry", flipped, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is emptied and made again for each case, so files from one can't hide or
        // cause a failure in the next.
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        QElapsedTimer timer;
        timer.start();
        if (c.routes < 0) {
            // Nothing is restored in this branch, so the empty folder shows that read() itself
            // leaves no files behind, even when it fails partway.
            EXPECT_THROW(LibraryBackup::read(c.zip, limits), FormatException);
            EXPECT_TRUE(filesUnder(tmp.path()).isEmpty());
        } else {
            testing_support::ScopedErrorSink errors;
            const BackupContents contents = LibraryBackup::read(c.zip, limits);
            // The unsafe identifiers have to be gone from the contents already, before the library
            // gets to see them.
            EXPECT_EQ(static_cast<int>(contents.routes.size()), c.routes);
            EXPECT_EQ(restore(contents).routes, c.routes);
            // "good" is the one identifier a case here may store. places.json is allowed as well,
            // since the restore also merges the places, even when there are none.
            for (const QString& file : filesUnder(tmp.path())) {
                EXPECT_TRUE(file.startsWith("support/routes/good/") || file == "support/places.json")
                    << file.toStdString();
            }
            if (c.routes == 1) {
                // Of two routes with the same identifier the first in the archive is kept.
                EXPECT_EQ(runTask(library.bytes(savedRoute("good"))), QByteArray("first"));
            }
            // A report isn't required, but one that is made has to carry this prefix.
            for (const QString& r : errors.reports()) EXPECT_TRUE(r.startsWith("backup: ")) << r.toStdString();
        }
        // The bomb is stopped at the limit, not inflated whole.
        EXPECT_LT(timer.elapsed(), testing_support::kPatience.count());
    }
}

TEST_F(BackupRestoreTest, ABulkRestoreStoresEachFreeIdentifierOnceAndChecksEveryIdFirst) {
    // Stored beforehand, so the batch below meets an identifier that is already taken.
    runTask(library.restore(savedRoute("mine"), "mine"));
    std::vector<BackupRoute> routes = testing_support::generatedRoutes("b", 2500);
    // The two extra routes are the collisions: one with an identifier in the library, the other
    // repeating routes[3] from the same batch. Of the 2502 passed in, 2500 are stored, and the
    // earlier bytes stay in both cases.
    routes.push_back({"theirs", savedRoute("mine")});
    routes.push_back({"again", routes[3].route});
    EXPECT_EQ(runTask(library.restore(routes)), 2500);
    EXPECT_EQ(runTask(library.bytes(savedRoute("mine"))), QByteArray("mine"));
    EXPECT_EQ(runTask(library.bytes(routes[3].route)), routes[3].bytes);
    // The 2500 new routes and "mine".
    EXPECT_EQ(runTask(library.list()).size(), 2501u);
    // Again: every identifier is taken now.
    EXPECT_EQ(runTask(library.restore(routes)), 0);

    const QStringList before = filesUnder(tmp.path());
    std::vector<BackupRoute> unsafe = testing_support::generatedRoutes("c", 3);
    // The unsafe identifier comes last, behind three good ones. A restore that checked each route
    // just before storing it would leave those three on disk, and the listing would differ.
    unsafe.push_back({"evil", savedRoute("../x")});
    EXPECT_THROW(runTask(library.restore(unsafe)), ArgumentError);
    EXPECT_EQ(filesUnder(tmp.path()), before);
}

TEST(LibraryBackup, AWriteItsReadWouldRefuseIsRefusedWithASentence) {
    // 1002 entries are two for each of 500 routes, plus the manifest and the places. That puts the
    // edge between 500 routes, which are writable, and 501, which are not.
    const LibraryBackup::Limits small{.maxEntries = 1002, .maxTotalBytes = 64 * 1024 * 1024};
    std::vector<SavedRoute> routes;
    for (const BackupRoute& r : testing_support::generatedRoutes("w", 501)) routes.push_back(r.route);
    // Gives the text of the refusal or "writable". Only StateError is caught, so another exception
    // type fails the test.
    auto refusal = [&](const std::vector<SavedRoute>& library) -> std::string {
        try {
            LibraryBackup::checkWritable(library, small);
        } catch (const StateError& e) {
            return e.message().toStdString();
        }
        return "writable";
    };
    EXPECT_EQ(refusal(std::vector<SavedRoute>(routes.begin(), routes.end() - 1)), "writable");
    EXPECT_EQ(refusal(routes), "The library has 501 routes; a backup holds at most 500.");
    std::vector<SavedRoute> large(routes.begin(), routes.begin() + 10);
    // Only the size in the metadata is raised and no such file exists, so the check has to go by
    // the stated sizes. The message names 62 MiB, less than the 64 MiB of the whole limit.
    large[3].sizeBytes = 80 * 1024 * 1024;
    EXPECT_EQ(refusal(large), "The library's route files take 80 MiB; a backup holds at most 62 MiB.");
    // The default limits take what the library holds: each route is two entries.
    EXPECT_GE(LibraryBackup::Limits{}.maxEntries, 2 * LibraryBackup::kMaxRoutes + 2);
    // write() refuses the same before it builds anything.
    const LibraryBackup::Limits defaults;
    // The source alone uses up the whole default budget, which leaves no room for the manifest or
    // the metadata.
    std::vector<BackupRoute> huge = {{QByteArray(static_cast<qsizetype>(defaults.maxTotalBytes), 'x'), routes[0]}};
    EXPECT_THROW(LibraryBackup::write(DateTime::local(2025, 5, 1), {}, huge), StateError);
}

// A library of 100,000 routes: its backup reads back whole and restores into an empty library.
TEST_F(BackupRestoreTest, SlowAHundredThousandRouteLibraryRoundTrips) {
    constexpr int kRoutes = 100'000;
    std::vector<BackupRoute> routes = testing_support::generatedRoutes("h", kRoutes);
    const QByteArray zip = LibraryBackup::write(DateTime::local(2025, 5, 1), {place("home", true, 1)}, routes);
    BackupContents contents = LibraryBackup::read(zip);
    // The size is asserted first, so a short read stops the test here.
    ASSERT_EQ(contents.routes.size(), routes.size());
    // A plain == inside EXPECT_TRUE keeps a mismatch from printing elements of both lists.
    EXPECT_TRUE(contents.routes == routes);
    const Restored done = restore(contents);
    // Frees the second copy of the library before the listing builds a third.
    contents = {};
    EXPECT_EQ(done.routes, kRoutes);
    EXPECT_EQ(done.places, 1);
    std::vector<SavedRoute> listed = runTask(library.list());
    ASSERT_EQ(listed.size(), routes.size());
    // Both lists are sorted by the same key, so they can be compared index by index; the assertion
    // on the size above keeps that loop in range.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) { return a.route.id < b.route.id; });
    for (std::size_t i = 0; i < routes.size(); ++i) ASSERT_EQ(listed[i], routes[i].route) << i;
    // Checks the stored bytes of every 997th route, 101 in all, since reading 100,000 files back
    // would make a slow test much slower.
    for (std::size_t i = 0; i < routes.size(); i += 997) EXPECT_EQ(runTask(library.bytes(listed[i])), routes[i].bytes);
}

TEST_F(BackupRestoreTest, AFailedReadLeavesTheLibraryAsItWas) {
    // The library starts with one route and one place of its own, so damage to existing data would
    // show as well as additions.
    runTask(library.restore(savedRoute("mine"), "mine"));
    runTask(places.merge({place("home", true, 1)}));
    const QStringList before = filesUnder(tmp.path());
    // The first place is complete and the second has only an id. The route in the same archive is
    // valid, so a restore that went entry by entry could have stored "theirs" before reaching the
    // fault.
    Json badPlaces = Json::array({place("p", false, 1).toMap(), Json::object({{"id", "x"}})});
    const QByteArray zip = zipOf({{"vepra-backup.json", manifest()},
                                  {"places.json", encodeJson(badPlaces)},
                                  {"routes/theirs/meta.json", encodeJson(savedRoute("theirs").toMap())},
                                  {"routes/theirs/source.gpx", "theirs"}});
    // The argument is evaluated first, so the exception leaves read() before restore() is entered.
    EXPECT_THROW(restore(LibraryBackup::read(zip)), FormatException);
    EXPECT_EQ(filesUnder(tmp.path()), before);
    EXPECT_EQ(runTask(library.list()).size(), 1u);
}

}  // namespace
