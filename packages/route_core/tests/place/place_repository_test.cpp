/*
 * Checks the stored list of places against a real JSON file in a temporary folder, with a clock
 * the tests move by hand. Helpers write the file without going through the repository and read
 * back its raw bytes, so a test can compare what a call returns with what is on disk. The tests
 * pin down the file's exact text, the reuse of nearby places, the limit on places that are not
 * favourites, and the handling of damaged files, failed writes, overlapping changes and repeated
 * clock readings. Repository calls are coroutines, and runTask drives each to its result or
 * exception.
 */
#include "route_core/foundation_names.h"
#include "route_core/place/place_repository.h"

#include "foundation/core/ids.h"
#include "foundation/storage/file_blob_store.h"
#include "foundation/storage/file_system_exception.h"
#include "foundation/storage/support_folder.h"
#include "route_core/geo/geodesy.h"

#include "testing/file_size_limit.h"
#include "testing/left_temporaries.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"
#include "testing/suspending_blob_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace route_core;
using testing_support::runTask;

namespace {

GeoPoint latLng(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

const GeoPoint kDam = latLng(52.3731, 4.8928);

// A missing or unreadable file gives the same empty result as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The folder is made first because QFile does not create parent folders. A failed ASSERT_TRUE
// leaves only this helper: the calling test is marked as failed but goes on.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The lambdas in clock and repo point back at the fixture, so a change to now shows at the next
// clock reading. repo is built from clock and must stay declared after it.
class PlaceRepositoryTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::int64_t now = 1'700'000'000'000'000;
    // The support folder does not exist at first. writeRaw makes it, or the repository does on its
    // first write.
    QString file() const { return tmp.path() + "/support/places.json"; }
    Clock clock = [this] { return DateTime::fromMicrosSinceEpoch(now); };
    PlaceRepository repo = placeRepositoryAt([this] { return file(); }, clock);

    // usedAt counts microseconds and also shifts the latitude, so places with different times lie
    // well apart: 5 gives 10.05 and 7 gives 10.07, over 2 km away.
    Place place(const QString& id, bool favorite, std::int64_t usedAt) {
        return Place{id, "P " + id, 10.0 + usedAt * 0.01, 20.0, favorite, DateTime::fromMicrosSinceEpoch(usedAt)};
    }
    // Stores the places exactly as given, in the given order and without the repository's limit on
    // their number.
    void seed(const std::vector<Place>& places) {
        Json list = Json::array();
        for (const Place& p : places) list.push_back(p.toMap());
        writeRaw(file(), encodeJson(list));
    }
};

TEST_F(PlaceRepositoryTest, FileFormIsTheCompactArrayNewestFirst) {
    const Place a = runTask(repo.use(kDam));
    now += 1'000'000;
    const Place b = runTask(repo.use(latLng(-33.8688, 151.2093), QString("Harbour")));
    EXPECT_EQ(a.name, "52.37310, 4.89280");
    // Compares whole bytes, so a change in key order, spacing or number format fails here. The
    // identifier is the clock's microseconds in base 36.
    EXPECT_EQ(readAll(file()), QByteArray(R"([{"id":")" + toBase36(now).toUtf8() +
                                          R"(","name":"Harbour","lat":-33.8688,"lng":151.2093,"favorite":false,)"
                                          R"("usedAt":")") +
                                   b.usedAt.toIso8601().toUtf8() +
                                   R"("},{"id":"gqll7vatq8","name":"52.37310, 4.89280","lat":52.3731,"lng":4.8928,)"
                                   R"("favorite":false,"usedAt":")" +
                                   a.usedAt.toIso8601().toUtf8() + R"("}])");
    EXPECT_EQ(runTask(repo.list()), (std::vector<Place>{b, a}));
    // Rounding to five decimals keeps the sign, so a tiny negative latitude shows as -0.00000.
    EXPECT_EQ(PlaceRepository::defaultName(latLng(-0.000004, -179.999995)), "-0.00000, -180.00000");
}

TEST_F(PlaceRepositoryTest, AUseNearAStoredPlaceReusesIt) {
    const Place first = runTask(repo.use(kDam, QString("Dam")));
    // A second place keeps the front check below from passing merely because the list has one
    // entry.
    runTask(repo.use(latLng(40, 40)));
    now += 60'000'000;

    const GeoPoint tenMetres = destination(kDam, 90, 10);
    const Place again = runTask(repo.use(tenMetres));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.name, "Dam");
    EXPECT_EQ(again.lat, first.lat);  // keeps its stored coordinates
    EXPECT_EQ(again.lng, first.lng);
    EXPECT_EQ(again.usedAt, DateTime::fromMicrosSinceEpoch(now));
    EXPECT_EQ(runTask(repo.list()).front(), again);
    EXPECT_EQ(runTask(repo.list()).size(), 2u);

    now += 1;
    // A name given with the call replaces the stored one, while the call without a name above kept
    // "Dam".
    EXPECT_EQ(runTask(repo.use(tenMetres, QString("Renamed"))).name, "Renamed");

    now += 1;
    // The distance counts from the stored coordinates. Had the reuse at 10 m moved the place
    // there, this point would be only 10 m from it and would be reused as well.
    const GeoPoint twentyMetres = destination(kDam, 90, 20);
    const Place fresh = runTask(repo.use(twentyMetres));
    EXPECT_NE(fresh.id, first.id);
    EXPECT_EQ(fresh.name, PlaceRepository::defaultName(twentyMetres));
    EXPECT_FALSE(fresh.favorite);
    EXPECT_EQ(runTask(repo.list()).size(), 3u);
}

TEST_F(PlaceRepositoryTest, KeepsFavouritesAndTheTenNewestOthers) {
    std::vector<Place> seeded;
    for (int i = 0; i < 3; ++i) seeded.push_back(place("fav" + QString::number(i), true, i));
    for (int i = 0; i < 12; ++i) seeded.push_back(place("other" + QString::number(i), false, 100 + i));
    seed(seeded);
    // Reading does not trim: all 3 + 12 places show until something is written.
    EXPECT_EQ(runTask(repo.list()).size(), 15u);

    // Removing an unknown identifier still writes the file, and the write applies the limit: 3
    // favourites + 10 others = 13. The favourites are the oldest entries, so age alone would have
    // dropped them.
    runTask(repo.remove("nothing"));
    auto kept = runTask(repo.list());
    ASSERT_EQ(kept.size(), 13u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            std::any_of(kept.begin(), kept.end(), [&](const Place& p) { return p.id == "fav" + QString::number(i); }));
    }
    // The two oldest others are gone.
    for (const char* gone : {"other0", "other1"}) {
        EXPECT_FALSE(std::any_of(kept.begin(), kept.end(), [&](const Place& p) { return p.id == gone; })) << gone;
    }
}

TEST_F(PlaceRepositoryTest, FavouriteRemoveAndMerge) {
    const Place a = runTask(repo.use(kDam));
    Place fav = runTask(repo.setFavorite(a, true));
    EXPECT_TRUE(fav.favorite);
    EXPECT_EQ(runTask(repo.list()), std::vector<Place>{fav});

    // A place that is not stored is added.
    const Place stranger = place("stranger", false, 5);
    runTask(repo.setFavorite(stranger, true));
    EXPECT_EQ(runTask(repo.list()).size(), 2u);

    runTask(repo.remove("stranger"));
    EXPECT_EQ(runTask(repo.list()), std::vector<Place>{fav});

    // Merging what is stored adds nothing but still rewrites the file.
    QFile::remove(file());
    seed({fav});
    const QByteArray before = readAll(file());
    // The leading space is still valid JSON but differs from the compact form, so its
    // disappearance proves that the file was written again.
    writeRaw(file(), QByteArray(" ") + before);
    // Identifiers decide what is already stored. The stored name wins over "renamed", which the
    // byte comparison below confirms.
    EXPECT_EQ(runTask(repo.merge({fav, fav.withName("renamed")})), 0);
    EXPECT_EQ(readAll(file()), before);

    // New identifiers are added once, even when the batch repeats one.
    const Place b = place("b", false, 7);
    EXPECT_EQ(runTask(repo.merge({b, b.withName("dup"), place("c", true, 8)})), 2);
    EXPECT_EQ(runTask(repo.list()).size(), 3u);
    EXPECT_EQ(runTask(repo.merge({b})), 0);
}

TEST_F(PlaceRepositoryTest, MergeIntoAMissingFileKeepsTheLimit) {
    std::vector<Place> given;
    for (int i = 0; i < 14; ++i) given.push_back(place("p" + QString::number(i), i == 0, i));
    // The count covers what was added before trimming. Of the 13 others only p4 to p13 stay, and
    // p0 stays as a favourite, although 14 is returned.
    EXPECT_EQ(runTask(repo.merge(given)), 14);
    auto stored = runTask(repo.list());
    EXPECT_EQ(stored.size(), 11u);  // the favourite and the ten newest others
    EXPECT_EQ(stored.front().id, "p13");
    EXPECT_EQ(stored.back().id, "p0");
}

TEST_F(PlaceRepositoryTest, ADamagedFileIsSetAsideOnceBeforeItIsReplaced) {
    const Place good = place("good", true, 1);
    const QByteArray goodObject = encodeJson(good.toMap());
    struct Case {
        const char* label;
        QByteArray content;
        std::size_t readable;  // places the list still shows
    };
    const Case cases[] = {
        {"not JSON", "[{\"id\":", 0},
        {"not UTF-8", "[\"\xff\"]", 0},
        {"an object", "{\"places\":[]}", 0},
        {"a place without a name",
         "[" + goodObject + R"(,{"id":"x","lat":1,"lng":2,"usedAt":"2024-01-01T00:00:00.000"}])", 1},
        {"a place with a bad date", "[" + goodObject + R"(,{"id":"x","name":"n","lat":1,"lng":2,"usedAt":"never"}])",
         1},
        {"a place with text coordinates",
         "[" + goodObject + R"(,{"id":"x","name":"n","lat":"1","lng":2,"usedAt":"2024-01-01"}])", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The clock stands still during the loop, so each case would get the same name for its
        // set-aside file. An empty folder also keeps the file count below exact.
        QDir(tmp.path() + "/support").removeRecursively();
        writeRaw(file(), c.content);
        testing_support::ScopedErrorSink errors;

        // Entries that can be read survive next to a broken one, while a file that is not a JSON
        // array shows as an empty list.
        EXPECT_EQ(runTask(repo.list()).size(), c.readable);
        EXPECT_EQ(readAll(file()), c.content);  // reading changes nothing

        const Place used = runTask(repo.use(latLng(1, 1)));
        // The suffix is the time to the second without separators: 2024-01-01T00:00:00 becomes
        // 20240101T000000.
        const QString aside =
            file() + ".bad-" + DateTime::fromMicrosSinceEpoch(now).toIso8601().left(19).remove('-').remove(':');
        EXPECT_EQ(readAll(aside), c.content);
        ASSERT_EQ(errors.reports().size(), 1);
        EXPECT_TRUE(errors.reports()[0].startsWith("places: FormatException: Unreadable places file kept as " + aside))
            << errors.reports()[0].toStdString();
        EXPECT_EQ(runTask(repo.list()).size(), c.readable + 1);
        EXPECT_EQ(runTask(repo.list()).front(), used);

        // Once set aside, the next write does not set anything aside again.
        runTask(repo.use(latLng(2, 2)));
        EXPECT_EQ(errors.reports().size(), 1);
        // The two files are places.json and the one set-aside copy.
        EXPECT_EQ(QDir(tmp.path() + "/support").entryList(QDir::Files).size(), 2);
    }
}

TEST_F(PlaceRepositoryTest, AFailedWriteLeavesThePreviousFile) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    std::vector<Place> seeded;
    // All five are favourites, so the limit removes none of them and a sixth place must make the
    // file larger.
    for (int i = 0; i < 5; ++i) seeded.push_back(place("p" + QString::number(i), true, i));
    seed(seeded);
    const QByteArray before = readAll(file());
    {
        // The present size is the most a file may reach, so the larger replacement can't be
        // written in full.
        testing_support::FileSizeLimit limit(static_cast<testing_support::FileSizeLimit::Size>(before.size()));
        EXPECT_THROW(runTask(repo.use(kDam, QString("a name that makes the file grow past its limit"))),
                     FileSystemException);
    }
    EXPECT_EQ(readAll(file()), before);
    // Hidden files are listed too, so a leftover temporary with a dot name would also fail the
    // test.
    EXPECT_EQ(QDir(tmp.path() + "/support").entryList(QDir::Files | QDir::Hidden), QStringList{"places.json"});
}

TEST_F(PlaceRepositoryTest, OverlappingChangesOnASlowStoreAreAllKept) {
    auto slow = std::make_shared<testing_support::SuspendingBlobStore>(
        std::make_shared<FileBlobStore>([this] { return file(); }));
    PlaceRepository slowRepo(slow, "places.json", clock);
    // The three tasks are started before any is awaited, so their reads and writes could
    // interleave. If each worked from its own early read, the last write would drop the others'
    // places.
    auto a = slowRepo.use(latLng(1, 1), QString("A"));
    now += 1;
    auto b = slowRepo.use(latLng(2, 2), QString("B"));
    auto c = slowRepo.merge({place("c", true, 3)});
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(runTask(std::move(c)), 1);
    EXPECT_EQ(runTask(repo.list()).size(), 3u);
}

TEST_F(PlaceRepositoryTest, AClockSetBackNeverReplacesAStoredPlace) {
    const Place first = runTask(repo.use(kDam));
    // Same reading of the clock, far away: a new place under a fresh identifier.
    const Place second = runTask(repo.use(latLng(-10, -10)));
    // The clock still gives the first place's identifier, so an "x" is appended instead of
    // overwriting that place.
    EXPECT_EQ(second.id, first.id + "x");
    EXPECT_EQ(runTask(repo.list()).size(), 2u);
}

}  // namespace

TEST_F(PlaceRepositoryTest, OpeningSweepsOnlyStaleTemporariesOfItsFile) {
    seed({place("a", true, 1)});
    // The fixture has already built the repository, so the sweep has to come with the first read
    // and not with construction. Seeding first makes the folder these files go into.
    const testing_support::LeftTemporaries left(file());
    ASSERT_TRUE(left.made());
    EXPECT_EQ(runTask(repo.list()).size(), 1u);
    EXPECT_TRUE(left.swept());
}
