/*
 * Drives the route repository against a real directory store in a temporary folder and checks both
 * the values it returns and the files it leaves. An entry is a folder named by its id, holding
 * meta.json and one source file whose suffix follows the format. The fixture's adjustable clock
 * supplies ids and times, so tests move it when they need a fresh id and hold it still to force a
 * collision. Damage is made by writing files directly, by limiting file size or by a store that
 * refuses certain writes, after which the surviving entries are listed and read again. Coroutines
 * are run to completion through runTask, which also brings their exceptions into the test.
 */
#include "route_core/foundation_names.h"
#include "route_core/library/route_repository.h"

#include "foundation/core/ids.h"
#include "foundation/storage/directory_blob_store.h"
#include "foundation/storage/file_system_exception.h"
#include "route_core/export/route_export.h"
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/route_parser.h"

#include "testing/corpus.h"
#include "testing/file_size_limit.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"
#include "testing/suspending_blob_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace route_core;
using testing_support::runTask;

namespace {

// Leaves altitude and time unset, which is also the form that previews and stops are expected to
// take.
GeoPoint latLng(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

// Microseconds since the epoch. Ids are this number in base 36, so the literal "gqll7vatq8" in the
// tests depends on it and must change with it.
constexpr std::int64_t kTime = 1'700'000'000'000'000;

GeoRoute makeRoute(int points, RouteFormat format = RouteFormat::kml, bool altitude = false) {
    GeoRoute r;
    r.name = "Route from file";
    r.format = format;
    for (int i = 0; i < points; ++i) {
        GeoPoint p = latLng(52.0 + i * 0.001, 4.0 + i * 0.001);
        if (altitude && i == points / 2) p.altitude = 12.5;
        p.time = DateTime::fromMicrosSinceEpoch(kTime + i);
        r.points.push_back(p);
    }
    // One waypoint has an altitude and no pause, the other a pause and no altitude, so a test can
    // see that stops keep the position alone.
    r.waypoints = {Waypoint{"Cafe", latLng(52.0005, 4.0005).withAltitude(3.0), Micros(0)},
                   Waypoint{"Stop", latLng(52.001, 4.001), Micros(5'000'000)}};
    return r;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Bypasses the repository to plant damaged or foreign files, creating parent folders first.
// ASSERT_TRUE needs a void function and returns only from this helper, so a failed open marks the
// test as failed but does not stop it.
void writeFileRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Includes hidden files so that a leftover whose name starts with a dot would show up too. Sorting
// makes the result comparable with a literal list, and a missing folder gives an empty one.
QStringList filesInFolder(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// The member order matters. The store is built before the repository that shares it, and the
// temporary directory is declared first so that it is destroyed last. Both lambdas capture this
// and read the folder and the clock at call time, so a test that changes now affects the next
// operation of the same repository.
class RouteRepositoryTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::int64_t now = kTime;
    // Lies one level below the temporary directory, which gives tests a place outside the library
    // where an escaping id such as "../outside" would land.
    QString root() const { return tmp.path() + "/routes"; }
    std::shared_ptr<DirectoryBlobStore> store = std::make_shared<DirectoryBlobStore>([this] { return root(); });
    RouteRepository repo{store, [this] { return DateTime::fromMicrosSinceEpoch(now); }};

    // A plain listing comes in the store's order, which the file system decides. Tests that expect
    // several entries sort by id to get a fixed order.
    std::vector<SavedRoute> listSorted() {
        auto all = runTask(repo.list());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return all;
    }
};

TEST_F(RouteRepositoryTest, SaveWritesSourceAndMetaAndListsIt) {
    // Listing before anything was saved must cope with a missing root folder and must not create
    // it.
    EXPECT_TRUE(runTask(repo.list()).empty());
    EXPECT_FALSE(QFileInfo::exists(root()));

    const QByteArray source = "<kml>the exact bytes</kml>";
    // The spaces around the name are there to be trimmed. The source is not valid route content,
    // which shows that saving stores the given bytes and takes its figures from the route passed
    // beside them.
    SavedRoute saved = runTask(repo.save(source, "walk.kml", "  Morning walk ", makeRoute(3, RouteFormat::kml, true)));

    EXPECT_EQ(saved.id, "gqll7vatq8");
    EXPECT_EQ(saved.name, "Morning walk");
    EXPECT_EQ(saved.fileName, "walk.kml");
    EXPECT_EQ(saved.format, RouteFormat::kml);
    EXPECT_EQ(saved.sizeBytes, source.size());
    // The saved route has an altitude on its middle point and the one compared here has none, so
    // altitude must not count towards the distance.
    EXPECT_DOUBLE_EQ(saved.distanceMeters, makeRoute(3).distanceMeters());
    EXPECT_EQ(saved.pointCount, 3);
    EXPECT_EQ(saved.preview.size(), 3u);
    EXPECT_EQ(saved.preview[0], (latLng(52.0, 4.0)));  // time dropped
    // The first waypoint's altitude of 3.0 must be gone here, because GeoPoint equality would
    // otherwise fail.
    EXPECT_EQ(saved.stops, (std::vector<GeoPoint>{latLng(52.0005, 4.0005), latLng(52.001, 4.001)}));
    EXPECT_TRUE(saved.hasAltitude);
    EXPECT_EQ(saved.importedAt, DateTime::fromMicrosSinceEpoch(kTime));
    EXPECT_EQ(saved.lastPlayedAt, std::nullopt);

    EXPECT_EQ(filesInFolder(root() + "/gqll7vatq8"), (QStringList{"meta.json", "source.kml"}));
    EXPECT_EQ(readFile(root() + "/gqll7vatq8/source.kml"), source);
    // The returned entry and the stored metadata must agree byte for byte, so a caller may use the
    // result without listing again.
    EXPECT_EQ(readFile(root() + "/gqll7vatq8/meta.json"), encodeJson(saved.toMap()));
    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{saved});
    EXPECT_EQ(runTask(repo.bytes(saved)), source);

    // A name of only spaces takes the route's own name.
    now += 1;
    // The clock moved by one microsecond, so this entry gets an id of its own instead of an "x"
    // suffix.
    EXPECT_EQ(runTask(repo.save("x", "b.gpx", "   ", makeRoute(2, RouteFormat::gpx))).name, "Route from file");
}

TEST_F(RouteRepositoryTest, SaveNeverOverwritesAnExistingEntry) {
    const SavedRoute first = runTask(repo.save("first", "a.gpx", "A", makeRoute(2, RouteFormat::gpx)));
    // The clock has not moved (or jumped back): the identifier gets "x" until it is free.
    const SavedRoute second = runTask(repo.save("second", "b.gpx", "B", makeRoute(2, RouteFormat::gpx)));
    // The id names the folder, not the source file. A different format therefore does not avoid
    // the collision, and the third save ends with "xx".
    const SavedRoute third = runTask(repo.save("third", "c.kml", "C", makeRoute(2, RouteFormat::kml)));
    EXPECT_EQ(first.id, "gqll7vatq8");
    EXPECT_EQ(second.id, "gqll7vatq8x");
    EXPECT_EQ(third.id, "gqll7vatq8xx");
    // Read after the later saves, so an overwrite of the first folder would show as "second" or
    // "third".
    EXPECT_EQ(runTask(repo.bytes(first)), QByteArray("first"));
    EXPECT_EQ(listSorted(), (std::vector<SavedRoute>{first, second, third}));
}

// Covers ids chosen while no other entry is on disk yet. Checking the store alone cannot tell the
// two saves apart here, so the repository has to remember an id it has handed out until the save
// is done.
TEST_F(RouteRepositoryTest, OverlappingSavesOnASlowStoreGetDistinctEntries) {
    auto slow = std::make_shared<testing_support::SuspendingBlobStore>(store);
    RouteRepository slowRepo(slow, [this] { return DateTime::fromMicrosSinceEpoch(now); });
    // Both start before either finishes, reading the same clock.
    auto a = slowRepo.save("a", "a.gpx", "A", makeRoute(2, RouteFormat::gpx));
    auto b = slowRepo.save("b", "b.gpx", "B", makeRoute(2, RouteFormat::gpx));
    // A task is move-only and is consumed by running it. Neither save is waited for until both
    // have been started, which is what makes them overlap.
    SavedRoute savedA = runTask(std::move(a));
    SavedRoute savedB = runTask(std::move(b));
    EXPECT_NE(savedA.id, savedB.id);
    // Read through the fixture's repository over the same underlying store, so the check does not
    // rely on anything slowRepo keeps in memory.
    EXPECT_EQ(runTask(repo.bytes(savedA)), QByteArray("a"));
    EXPECT_EQ(runTask(repo.bytes(savedB)), QByteArray("b"));
    EXPECT_EQ(runTask(repo.list()).size(), 2u);
}

TEST_F(RouteRepositoryTest, PreviewKeepsAtMostEightyPointsWithBothEnds) {
    struct Case {
        int points;
        std::size_t preview;
    };
    // 80 points are the largest route that is kept whole, and 81 is the first that must lose one.
    // The empty route has to give an empty preview rather than fail on a missing first point.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{80, 80}, Case{81, 80}, Case{10'000, 80}}) {
        GeoRoute r = makeRoute(c.points, RouteFormat::gpx, true);
        auto preview = RouteRepository::simplify(r.points);
        ASSERT_EQ(preview.size(), c.preview) << c.points;
        // front() and back() on an empty vector are undefined, so the checks below need at least
        // one point.
        if (c.points == 0) continue;
        EXPECT_EQ(preview.front(), (latLng(r.points.front().lat, r.points.front().lng)));
        EXPECT_EQ(preview.back(), (latLng(r.points.back().lat, r.points.back().lng)));
        // The input has times on every point and an altitude on the middle one, so this fails if
        // simplify copies points unchanged.
        for (const GeoPoint& p : preview) EXPECT_TRUE(!p.altitude && !p.time);
    }
    // Evenly spread: index floor(n / 79 * i).
    GeoRoute big = makeRoute(1000);
    auto preview = RouteRepository::simplify(big.points);
    EXPECT_EQ(preview[1].lat, big.points[12].lat);    // 1000 / 79 = 12.66
    // For i = 79 the formula would give 1000, one past the last index 999, so the final preview
    // point has to be the route's last point instead.
    EXPECT_EQ(preview[78].lat, big.points[987].lat);  // 78 * 12.658 = 987.3
}

// Separates two kinds of bad entry. Folders without readable JSON metadata or with a bad date are
// skipped silently, while metadata that parses but breaks a field rule is reported once. Neither
// kind may stop the good entry from being listed.
TEST_F(RouteRepositoryTest, ListSkipsUnusableFoldersAndReportsBadEntries) {
    testing_support::ScopedErrorSink errors;
    const SavedRoute good = runTask(repo.save("g", "g.gpx", "Good", makeRoute(2, RouteFormat::gpx)));
    // Each damaged entry below starts from this valid map and changes one aspect, so that the
    // intended field is what causes the rejection.
    Json valid = good.toMap();

    auto meta = [&](const QString& folder, const QByteArray& bytes) {
        writeFileRaw(root() + "/" + folder + "/meta.json", bytes);
    };
    writeFileRaw(root() + "/onlysource/source.gpx", "<gpx/>");
    meta("badjson", "{not json");
    // The byte 0xff cannot occur in UTF-8, so this looks like JSON but is not valid text.
    meta("notutf8", "{\"id\":\"\xff\"}");
    meta("array", "[1,2]");
    Json badDate = valid;
    badDate["id"] = "baddate";
    badDate["importedAt"] = "soon";
    meta("baddate", encodeJson(badDate));
    // Silently left out so far; the following are left out and reported.
    Json missing = valid;
    missing.erase("name");
    meta("missing", encodeJson(missing));
    Json wrongType = valid;
    wrongType["pointCount"] = "3";
    meta("wrongtype", encodeJson(wrongType));
    Json unsafeId = valid;
    // The folder name is harmless while the stored id is not. Accepting it would hand callers an
    // id that later leads out of the library folder.
    unsafeId["id"] = "../../outside";
    meta("unsafeid", encodeJson(unsafeId));
    Json unknownFormat = valid;
    unknownFormat["format"] = "shp";
    meta("unknownformat", encodeJson(unknownFormat));
    // A file at the root is not an entry.
    writeFileRaw(root() + "/stray.json", "{}");

    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{good});
    QStringList reports = errors.reports();
    // Listing order is not fixed, so the reports are sorted. They share a prefix up to the quoted
    // folder name, which puts them in the order missing, unknownformat, unsafeid, wrongtype.
    reports.sort();
    ASSERT_EQ(reports.size(), 4) << reports.join("\n").toStdString();
    for (const QString& r : reports)
        EXPECT_TRUE(r.startsWith("routes: FormatException: Library entry")) << r.toStdString();
    // The stored id in this entry is still the good route's, so the quoted "missing" shows that a
    // report names the folder.
    EXPECT_TRUE(reports[0].contains("\"missing\"") && reports[0].contains("\"name\" must be a string"));
    EXPECT_TRUE(reports[1].contains("\"unknownformat\""));
    EXPECT_TRUE(reports[2].contains("\"unsafeid\"") && reports[2].contains("not a route id"));
    EXPECT_TRUE(reports[3].contains("\"wrongtype\""));

    // Listing again reports nothing new.
    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{good});
    // The count stays at four because the same repository does not report an entry again that it
    // has already reported.
    EXPECT_EQ(errors.reports().size(), 4);
}

// Uses files that would make a plain read hang or exhaust memory. The listing has to refuse each
// of them by itself and finish, reporting the entry and going on with the others.
TEST_F(RouteRepositoryTest, AnEntryThatCannotBeReadIsReportedAloneAndTheRestListed) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "devices, FIFOs and sparse files are made here with POSIX calls";
#else
    testing_support::ScopedErrorSink errors;
    const SavedRoute good = runTask(repo.save("g", "g.gpx", "Good", makeRoute(2, RouteFormat::gpx)));
    const SavedRoute fifoSource = good.withId("fifosource");
    // Restoring under a second id makes a complete, valid entry first. Only its source is replaced
    // later, so its metadata stays readable and it must remain in the listing.
    ASSERT_TRUE(runTask(repo.restore(fifoSource, "x")));
    auto path = [&](const QString& folder, const char* name) { return root() + "/" + folder + "/" + name; };
    // Metadata that never ends, that waits for a writer, or that no metadata could be.
    QDir().mkpath(root() + "/zero");
    // The link has an ordinary name but leads to a device that supplies zero bytes without end, so
    // the kind of file has to be checked on the link's target.
    ASSERT_EQ(::symlink("/dev/zero", path("zero", "meta.json").toLocal8Bit().constData()), 0);
    QDir().mkpath(root() + "/fifometa");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does.
    ASSERT_EQ(::mkfifo(path("fifometa", "meta.json").toLocal8Bit().constData(), 0600), 0);
    writeFileRaw(path("huge", "meta.json"), "{");
    // Growing the file to 65 MiB by resize avoids writing that much data, yet its reported size is
    // what the repository has to reject.
    ASSERT_TRUE(QFile::resize(path("huge", "meta.json"), qint64(65) << 20));
    // A source that waits for a writer.
    ASSERT_TRUE(QFile::remove(path("fifosource", "source.gpx")));
    // mkfifo fails if the path exists, which is why the regular source had to be removed first.
    ASSERT_EQ(::mkfifo(path("fifosource", "source.gpx").toLocal8Bit().constData(), 0600), 0);

    // Both passes must give the same two entries, and the three reports counted afterwards must
    // all come from one of them. In id order "fifosource" precedes "gqll7vatq8".
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "the first listing, which tidies" : "a later listing");
        std::vector<SavedRoute> listed = listSorted();
        EXPECT_EQ(listed, (std::vector<SavedRoute>{fifoSource, good})) << listed.size();
    }
    QStringList reports = errors.reports();
    reports.sort();
    ASSERT_EQ(reports.size(), 3) << reports.join("\n").toStdString();
    EXPECT_TRUE(reports[0].contains("\"fifometa\"") && reports[0].contains("Not a regular file"))
        << reports[0].toStdString();
    EXPECT_TRUE(reports[1].contains("\"huge\"") && reports[1].contains("larger than")) << reports[1].toStdString();
    EXPECT_TRUE(reports[2].contains("\"zero\"") && reports[2].contains("Not a regular file"))
        << reports[2].toStdString();
    // The source is refused when it is asked for, not waited on.
    EXPECT_THROW(runTask(repo.bytes(fifoSource)), FileSystemException);
    EXPECT_THROW(runTask(repo.load(fifoSource)), FileSystemException);
#endif
}

// Enough entries that a listing decodes them on several threads and in more than one batch.
TEST_F(RouteRepositoryTest, AListingOfManyEntriesKeepsTheStoresOrderAndTidiesAndReportsAsForFew) {
    testing_support::ScopedErrorSink errors;
    const SavedRoute base = runTask(repo.save("g", "g.gpx", "Good", makeRoute(90, RouteFormat::gpx)));
    // The save was only needed for a valid entry to copy from. Removing it keeps its folder out of
    // the expected ids.
    runTask(repo.remove(base.id));
    auto meta = [&](const QString& folder, const QByteArray& bytes) {
        writeFileRaw(root() + "/" + folder + "/meta.json", bytes);
    };
    for (int i = 0; i < 560; ++i) {
        // Pads to four digits, so 7 becomes "e0007" and the folder names below can be written as
        // literals.
        const QString id = QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'));
        Json entry = base.withId(id).withName(QStringLiteral("Walk %1").arg(i)).toMap();
        // Three entries are damaged: 7 lacks a name and is reported, while 513 with broken JSON
        // and 530 with a bad date are skipped silently. That leaves 560 - 3 = 557 entries and one
        // report.
        if (i == 7) entry.erase("name");
        if (i == 530) entry["importedAt"] = "soon";
        meta(id, i == 513 ? QByteArray("{not json") : encodeJson(entry));
        writeFileRaw(root() + "/" + id + "/source.gpx", "<gpx/>");
    }
    // A stale source and an atomic write's leftover, in an entry of the second batch.
    writeFileRaw(root() + "/e0540/source.kml", "<kml/>");
    // Neither this file nor the kml source belongs to a gpx entry, so the listing is expected to
    // delete both and keep the other two files.
    writeFileRaw(root() + "/e0540/meta.json.Ab12Cd", "{");

    const std::vector<SavedRoute> listed = runTask(repo.list());
    // The expected order is read from the directory without sorting, as the store would meet it.
    // Results decoded on several threads must be put back into this order, so the ids are
    // deliberately compared unsorted.
    std::vector<QString> expected;
    for (const QString& folder :
         QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        if (folder != "e0007" && folder != "e0513" && folder != "e0530") expected.push_back(folder);
    }
    std::vector<QString> ids;
    for (const SavedRoute& r : listed) ids.push_back(r.id);
    EXPECT_EQ(ids, expected);
    ASSERT_EQ(listed.size(), 557u);
    const auto walk540 =
        std::find_if(listed.begin(), listed.end(), [](const SavedRoute& r) { return r.id == "e0540"; });
    // Must stop the test when the entry is missing, because the next line dereferences the
    // iterator.
    ASSERT_NE(walk540, listed.end());
    EXPECT_EQ(*walk540, base.withId("e0540").withName("Walk 540"));
    EXPECT_EQ(filesInFolder(root() + "/e0540"), (QStringList{"meta.json", "source.gpx"}));
    ASSERT_EQ(errors.reports().size(), 1) << errors.reports().join("\n").toStdString();
    EXPECT_TRUE(errors.reports()[0].contains("\"e0007\"") && errors.reports()[0].contains("\"name\" must be a string"));

    // A later listing reads the store again and lists the same.
    EXPECT_EQ(runTask(repo.list()), listed);
    EXPECT_EQ(errors.reports().size(), 1);
}

// A copy takes its id and import time from the clock, loses the played time and gets " copy" after
// its name. Everything else, including the source bytes, has to match the entry it came from.
TEST_F(RouteRepositoryTest, DuplicateCopiesUnderAFreshIdentifier) {
    SavedRoute original = runTask(repo.save("src", "walk.kml", "Morning walk", makeRoute(3)));
    original = original.withLastPlayedAt(DateTime::fromMicrosSinceEpoch(kTime + 5));
    runTask(repo.restore(original.withId("played"), "src"));  // an entry that was played once

    now += 1000;
    const SavedRoute copy = runTask(repo.duplicate(original));
    EXPECT_EQ(copy.id, toBase36(now));
    EXPECT_EQ(copy.name, "Morning walk copy");
    EXPECT_EQ(copy.importedAt, DateTime::fromMicrosSinceEpoch(now));
    EXPECT_EQ(copy.lastPlayedAt, std::nullopt);
    // Putting back the four fields that may differ and comparing whole entries catches a change in
    // any other field.
    EXPECT_EQ(copy.withId(original.id)
                  .withName(original.name)
                  .withImportedAt(original.importedAt)
                  .withLastPlayedAt(original.lastPlayedAt),
              original);
    EXPECT_EQ(readFile(root() + "/" + copy.id + "/source.kml"), QByteArray("src"));

    // Twice within one microsecond, and over a folder that already has the next name.
    EXPECT_EQ(runTask(repo.duplicate(original)).id, toBase36(now) + "x");
    // This folder is empty and so is no entry, but its name still counts as taken. The next copy
    // therefore skips "xx" and ends with "xxx".
    QDir().mkpath(root() + "/" + toBase36(now) + "xx");
    EXPECT_EQ(runTask(repo.duplicate(original)).id, toBase36(now) + "xxx");
    // The five are the original, "played" and the three copies. The empty folder adds nothing.
    EXPECT_EQ(runTask(repo.list()).size(), 5u);

    // A copied entry without source fails as bytes does and leaves no entry behind.
    QFile::remove(root() + "/" + original.id + "/source.kml");
    now += 1;
    // The clock moved on, so a copy started before the source was found missing would have made a
    // new folder. The count below stays at five, since the original's metadata is still there and
    // still lists it.
    EXPECT_THROW(runTask(repo.duplicate(original)), StateError);
    EXPECT_EQ(runTask(repo.list()).size(), 5u);
}

TEST_F(RouteRepositoryTest, MarkPlayedRecordsTheClocksTimeAndKeepsTheRestOfTheEntry) {
    const SavedRoute saved = runTask(repo.save("src", "walk.kml", "Morning walk", makeRoute(3)));
    EXPECT_EQ(saved.lastPlayedAt, std::nullopt);
    now += 60'000'000;
    const std::optional<SavedRoute> played = runTask(repo.markPlayed(saved.id));
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(played->lastPlayedAt, DateTime::fromMicrosSinceEpoch(now));
    // Clearing the one field that should have changed must give back the saved entry exactly.
    EXPECT_EQ(played->withLastPlayedAt(std::nullopt), saved);
    // Stored: a new listing reads it back, and the source is untouched.
    const std::vector<SavedRoute> listed = runTask(repo.list());
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].lastPlayedAt.has_value());
    // Compares whole milliseconds, so this check does not depend on the microsecond digits of the
    // stored time.
    EXPECT_EQ(listed[0].lastPlayedAt->microsSinceEpoch() / 1000, now / 1000);
    EXPECT_EQ(readFile(root() + "/" + saved.id + "/source.kml"), QByteArray("src"));

    // A route deleted meanwhile is not brought back; an unsafe identifier is refused.
    runTask(repo.remove(saved.id));
    // An unknown but well-formed id gives an empty result, not an error, and must not create a
    // folder. A malformed id throws instead.
    EXPECT_EQ(runTask(repo.markPlayed(saved.id)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + saved.id));
    EXPECT_THROW(runTask(repo.markPlayed("../outside")), ArgumentError);
}

TEST_F(RouteRepositoryTest, DeleteRemovesTheEntryAndRefusesBadIdentifiers) {
    const SavedRoute saved = runTask(repo.save("s", "a.gpx", "A", makeRoute(2, RouteFormat::gpx)));
    // From the root folder, "../outside" resolves to exactly this directory, so the file would
    // vanish if the id were used as a path.
    writeFileRaw(tmp.path() + "/outside/keep.txt", "keep");
    // Covers blank ids, dot names, both kinds of path separator, an inner space, a letter outside
    // ASCII and a name of 200 characters.
    const QString refused[] = {"", "   ", " . ", ".", "..", "a/b", "a\\b", "../outside", "a b", "ü", QString(200, 'a')};
    for (const QString& id : refused) {
        try {
            runTask(repo.remove(id));
            // Reached only if remove accepted the id. ADD_FAILURE does not end the loop, so the
            // remaining ids are still tried.
            ADD_FAILURE() << "accepted " << id.toStdString();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.toString(), "Invalid argument (id): not a route id: \"" + id + "\"");
        }
    }
    EXPECT_EQ(runTask(repo.list()).size(), 1u);
    EXPECT_EQ(readFile(tmp.path() + "/outside/keep.txt"), QByteArray("keep"));

    runTask(repo.remove(saved.id));
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + saved.id));
    EXPECT_TRUE(runTask(repo.list()).empty());
    runTask(repo.remove(saved.id));  // gone already: nothing happens
}

TEST_F(RouteRepositoryTest, RestoreAddsOnlyNewIdentifiersAndKeepsTheEntryAsIs) {
    const SavedRoute existing = runTask(repo.save("mine", "a.kml", "Mine", makeRoute(2)));
    const QByteArray existingMeta = readFile(root() + "/" + existing.id + "/meta.json");

    // The id is the same but the format differs. A restore that ignored the collision would put
    // source.gpx beside source.kml, which the file list below would reveal.
    SavedRoute fromBackup = existing.withName("From backup")
                                .withFormat(RouteFormat::gpx)
                                .withLastPlayedAt(DateTime::fromMicrosSinceEpoch(42));
    // A taken id is answered with false and leaves the existing entry alone, whereas the unsafe
    // ids further down throw.
    EXPECT_FALSE(runTask(repo.restore(fromBackup, "theirs")));
    EXPECT_EQ(readFile(root() + "/" + existing.id + "/meta.json"), existingMeta);
    EXPECT_EQ(filesInFolder(root() + "/" + existing.id), (QStringList{"meta.json", "source.kml"}));

    fromBackup = fromBackup.withId("k2x9");
    EXPECT_TRUE(runTask(repo.restore(fromBackup, "theirs")));
    EXPECT_EQ(readFile(root() + "/k2x9/source.gpx"), QByteArray("theirs"));
    // Restoring does not stamp the clock or adjust the name: the entry reads back with its played
    // time of 42 microseconds.
    EXPECT_EQ(listSorted(), (std::vector<SavedRoute>{existing, fromBackup}));
    EXPECT_FALSE(runTask(repo.restore(fromBackup, "again")));

    EXPECT_THROW(runTask(repo.restore(fromBackup.withId(".."), "x")), ArgumentError);
    EXPECT_THROW(runTask(repo.restore(fromBackup.withId("../evil"), "x")), ArgumentError);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/evil"));
}

TEST_F(RouteRepositoryTest, BytesAndLoadOfAMissingSourceFail) {
    const SavedRoute saved = runTask(repo.save("s", "a.gpx", "A", makeRoute(2, RouteFormat::gpx)));
    QFile::remove(root() + "/" + saved.id + "/source.gpx");
    // The first pass reads the bytes and the second loads the route. Both must fail with the same
    // message when the source is gone.
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0) runTask(repo.bytes(saved));
            else runTask(repo.load(saved));
            ADD_FAILURE();
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), "No file for route " + saved.id);
        }
    }
}

TEST_F(RouteRepositoryTest, LoadPassesTheParseFailureOnUnchanged) {
    // Saving succeeds because the bytes are not parsed then. The mismatch only comes to light when
    // load reads them back.
    const SavedRoute saved = runTask(repo.save("not a route", "notes.txt", "N", makeRoute(2, RouteFormat::gpx)));
    try {
        runTask(repo.load(saved));
        ADD_FAILURE();
    } catch (const RouteParseException& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}

// A save that fails halfway must not show up as an entry, and an earlier entry must keep its
// metadata and source.
TEST_F(RouteRepositoryTest, AFailedSaveLeavesNoEntryAndTheOthersIntact) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    const SavedRoute kept = runTask(repo.save("kept", "a.gpx", "A", makeRoute(2, RouteFormat::gpx)));
    now += 1;
    {
        // The source of 64 KiB cannot fit under 4096 bytes, so the write fails partway as on a
        // full disk. The inner scope ends the limit before the listing.
        testing_support::FileSizeLimit limit(4096);
        EXPECT_THROW(runTask(repo.save(QByteArray(64 * 1024, 'x'), "big.gpx", "Big", makeRoute(2, RouteFormat::gpx))),
                     FileSystemException);
    }
    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{kept});
    EXPECT_EQ(runTask(repo.bytes(kept)), QByteArray("kept"));
}

// Differs from the saved routes in name, point count and stops. Its only stop sits on the first
// point and pauses for 90'000'000 microseconds, or 90 seconds, and the altitude is on index 5 / 2
// = 2.
GeoRoute editedRoute() {
    GeoRoute r = makeRoute(5, RouteFormat::kml, true);
    r.name = "Edited in the editor";
    r.waypoints = {Waypoint{"Coffee", r.points.front(), Micros(90'000'000)}};
    return r;
}

TEST_F(RouteRepositoryTest, ReplaceStoresTheEditAsGpxAndKeepsTheEntry) {
    SavedRoute saved = runTask(repo.save("<kml>original</kml>", "walk.kml", "Morning walk", makeRoute(3)));
    // Changed only in memory, not in the store. The check on lastPlayedAt below therefore shows
    // that replace keeps the fields of the entry it is given.
    saved = saved.withLastPlayedAt(DateTime::fromMicrosSinceEpoch(kTime + 77));  // kept through replace
    now += 5'000'000;
    const GeoRoute edited = editedRoute();
    const SavedRoute updated = runTask(repo.replace(saved, edited));

    // The exported text carries the entry's name, not "Edited in the editor", because a replace
    // changes the content of an entry and not what the user called it.
    const QByteArray gpx = RouteExport::gpx(edited.withName("Morning walk"));
    // The kml source must be gone: an entry holds one source, and its suffix has to match the
    // format in the metadata.
    EXPECT_EQ(filesInFolder(root() + "/" + saved.id), (QStringList{"meta.json", "source.gpx"}));
    EXPECT_EQ(readFile(root() + "/" + saved.id + "/source.gpx"), gpx);
    EXPECT_EQ(updated.id, saved.id);
    EXPECT_EQ(updated.name, "Morning walk");
    // The clock moved five seconds since the save, so a replace that stamped a new import time
    // would fail here.
    EXPECT_EQ(updated.importedAt, saved.importedAt);
    EXPECT_EQ(updated.lastPlayedAt, saved.lastPlayedAt);
    EXPECT_EQ(updated.fileName, "walk.gpx");
    EXPECT_EQ(updated.format, RouteFormat::gpx);
    EXPECT_EQ(updated.sizeBytes, gpx.size());
    EXPECT_EQ(updated.pointCount, 5);
    EXPECT_TRUE(updated.hasAltitude);
    EXPECT_EQ(updated.stops, std::vector<GeoPoint>{latLng(edited.points.front().lat, edited.points.front().lng)});
    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{updated});
    EXPECT_EQ(runTask(repo.bytes(updated)), gpx);

    // The stored file name takes ".gpx" whatever it had.
    struct Case {
        const char* before;
        const char* after;
    };
    // Only the last suffix is exchanged, so "a.b.kml" keeps "a.b". A leading dot starts no suffix,
    // so ".hidden" is extended, and a name that already ends with ".gpx" does not get it twice.
    for (const Case c : {Case{"walk", "walk.gpx"}, Case{".hidden", ".hidden.gpx"}, Case{"a.b.kml", "a.b.gpx"},
                         Case{"route.gpx", "route.gpx"}}) {
        EXPECT_EQ(runTask(repo.replace(updated.withFileName(c.before), edited)).fileName, c.after);
    }
    EXPECT_EQ(filesInFolder(root() + "/" + saved.id), (QStringList{"meta.json", "source.gpx"}));
}

TEST_F(RouteRepositoryTest, AFailedReplaceLeavesTheEntryAsItWas) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    const QByteArray kml(2000, 'k');
    const SavedRoute saved = runTask(repo.save(kml, "walk.kml", "Walk", makeRoute(3)));
    const QByteArray meta = readFile(root() + "/" + saved.id + "/meta.json");
    GeoRoute edited = editedRoute();
    // Adds 2000 points to the five of the edited route, which makes its GPX text far larger than
    // the limit below.
    for (int i = 0; i < 2000; ++i) edited.points.push_back(latLng(10 + i * 1e-4, 20));
    {
        // The limit is 2000 + 1024 = 3024 bytes. The stored kml would fit and the new source does
        // not, so the replace fails while writing the source.
        testing_support::FileSizeLimit limit(static_cast<testing_support::FileSizeLimit::Size>(kml.size()) + 1024);
        EXPECT_THROW(runTask(repo.replace(saved, edited)), FileSystemException);
    }
    // No partly written source.gpx may remain, and the old source must still have the name that
    // the unchanged metadata implies.
    EXPECT_EQ(filesInFolder(root() + "/" + saved.id), (QStringList{"meta.json", "source.kml"}));
    EXPECT_EQ(readFile(root() + "/" + saved.id + "/meta.json"), meta);
    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{saved});
    EXPECT_EQ(runTask(repo.bytes(saved)), kml);
}

// Fails every write of a key that ends with `failing`, as a full disk would at that moment.
class FailingRepositoryWrites : public DirectoryBlobStore {
public:
    FailingRepositoryWrites(PathGetter root, QString failing)
        : DirectoryBlobStore(std::move(root)), failing_(std::move(failing)) {}
    // The arguments are taken by value so that the coroutine owns them while it is suspended. The
    // exception is thrown before anything is written and reaches the caller when the task is
    // awaited.
    QCoro::Task<void> write(QString key, QByteArray bytes) override {
        if (key.endsWith(failing_)) throw FileSystemException("Cannot write file (No space left on device)", key);
        co_await DirectoryBlobStore::write(key, bytes);
    }

private:
    QString failing_;
};

TEST_F(RouteRepositoryTest, AReplaceCutOffBeforeItsMetadataLeavesTheOldSourceInPlace) {
    const SavedRoute saved = runTask(repo.save("<kml>original</kml>", "walk.kml", "Walk", makeRoute(3)));
    // Works on the same folder as the fixture's repository but fails at meta.json. The old source
    // may therefore be deleted only after the new metadata is stored, or the entry would be left
    // pointing at nothing.
    RouteRepository failing(std::make_shared<FailingRepositoryWrites>([this] { return root(); }, "meta.json"),
                            [this] { return DateTime::fromMicrosSinceEpoch(now); });
    EXPECT_THROW(runTask(failing.replace(saved, editedRoute())), FileSystemException);
    // The metadata still names the kml source, and it is still there.
    EXPECT_EQ(runTask(repo.list()), std::vector<SavedRoute>{saved});
    EXPECT_EQ(runTask(repo.bytes(saved)), QByteArray("<kml>original</kml>"));
}

// Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. After a
// failed open the test goes on with empty bytes.
QByteArray corpusFile(const QString& relative) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR) + "/" + relative);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return f.readAll();
}

TEST_F(RouteRepositoryTest, LoadParsesTheStoredSourceUnderTheEntryName) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    for (const char* file : {"gpsbabel/opentracks.kml", "wheretofly/tracks.gpx", "gpsbabel/route.gpx"}) {
        const QByteArray bytes = corpusFile(file);
        const QString fileName = QFileInfo(file).fileName();
        const GeoRoute parsed = parseRouteFile(bytes, fileName);
        now += 1;
        const SavedRoute saved = runTask(repo.save(bytes, fileName, "Mine", parsed));
        EXPECT_EQ(saved.pointCount, static_cast<std::int64_t>(parsed.points.size()));
        // Loading must give the same route as parsing the original bytes directly, apart from the
        // name, which comes from the entry.
        EXPECT_EQ(runTask(repo.load(saved)), parsed.withName("Mine")) << file;
    }
}

// Follows an edit through export and parsing again, so the stop and its pause have to survive as
// GPX text.
TEST_F(RouteRepositoryTest, AnEditedRouteLoadsBackWithItsStops) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const QByteArray kml = corpusFile("gpsbabel/opentracks.kml");
    const SavedRoute saved = runTask(repo.save(kml, "walk.kml", "Walk", parseRouteFile(kml, "walk.kml")));
    const GeoRoute edited = editedRoute();
    const SavedRoute updated = runTask(repo.replace(saved, edited));
    const GeoRoute loaded = runTask(repo.load(updated));
    EXPECT_EQ(loaded.name, "Walk");
    EXPECT_EQ(loaded.format, RouteFormat::gpx);
    ASSERT_EQ(loaded.points.size(), edited.points.size());
    for (std::size_t i = 0; i < edited.points.size(); ++i) {
        // Coordinates pass through decimal text, so they are compared within 1e-7 degrees, about
        // one centimetre of latitude.
        EXPECT_NEAR(loaded.points[i].lat, edited.points[i].lat, 1e-7);
        EXPECT_NEAR(loaded.points[i].lng, edited.points[i].lng, 1e-7);
    }
    ASSERT_EQ(loaded.waypoints.size(), 1u);
    EXPECT_EQ(loaded.waypoints[0].name, "Coffee");
    EXPECT_EQ(loaded.waypoints[0].pause, Micros(90'000'000));
}

}  // namespace
