/*
 * Runs backup and restore against the fixture's folders, with a fixed clock and a scripted open
 * dialog in place of the real ones. Most tests import routes, make or build a zip, restore it, and
 * then compare the returned counts with what is listed and what lies on disk. The failure tests
 * also feed the caught messages through the text functions, so a change of wording on either side
 * shows up here. The last test checks the summary sentences alone, without a service.
 */
#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_texts.h"
#include "features/places/application/places.h"
#include "features/places/application/places_providers.h"
#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/tests/routes_fixture.h"
#include "foundation/core/zip_archive.h"
#include "route_core/backup/library_backup.h"

#include <QDir>
#include <QFileInfo>

namespace vepra::routes_test {
namespace {

using foundation::DateTime;
using route_core::LibraryBackup;

// Answers with the queued file, or as a cancel when none is queued.
class FakeOpenDialog : public OpenBytesDialog {
public:
    // Hands out `next` once and clears it, so a second call without a new file answers as a
    // cancel.
    QCoro::Task<std::optional<PickedFile>> openBytes(FileKind) override {
        if (!next) co_return std::nullopt;
        std::optional<PickedFile> file = next;
        next.reset();
        co_return file;
    }
    std::optional<PickedFile> next;
};

class BackupServiceTest : public RoutesFixture {
protected:
    // The base set-up comes first because the overrides need its container. Both overrides must be
    // in place before anything reads these providers, since the container throws StateError once a
    // provider has been made. The fixed date is what puts 2025-03-05 into the expected file name.
    void SetUp() override {
        RoutesFixture::SetUp();
        container->overrideWithValue<OpenBytesDialog>(openBytesDialogProvider, openDialog);
        container->override(clockProvider, [](ProviderContainer&) {
            return std::make_unique<foundation::Clock>([] { return DateTime::local(2025, 3, 5, 9, 30); });
        });
    }

    BackupService& service() { return container->read(backupServiceProvider); }
    Places& places() { return container->read(placesProvider); }
    int placeCount() { return static_cast<int>(testing_support::runTask(places().future()).size()); }
    // Saves a backup and returns the bytes of the written zip. The name is checked with EXPECT
    // because gtest's ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    QByteArray backUp() {
        const std::optional<QString> name = testing_support::runTask(service().backUp());
        EXPECT_EQ(name, QStringLiteral("Vepra backup 2025-03-05.zip"));
        return readFile(exports.path() + QStringLiteral("/Vepra backup 2025-03-05.zip"));
    }

    FakeOpenDialog openDialog;
};

TEST_F(BackupServiceTest, ARestoreAddsWhatIsMissingAndAgainAddsNothing) {
    const route_core::SavedRoute walk = import(QStringLiteral("walk"));
    import(QStringLiteral("ride"));
    // The library now holds three items, two routes and one place, which is the total that each
    // restore below must account for.
    testing_support::runTask(
        places().use(route_core::GeoPoint{52.1, 4.3, std::nullopt, std::nullopt}, QStringLiteral("Home")));
    const QByteArray zip = backUp();
    ASSERT_TRUE(LibraryBackup::isBackup(zip));
    EXPECT_EQ(dialog.suggested, QStringList{QStringLiteral("Vepra backup 2025-03-05.zip")});

    testing_support::runTask(routes().remove(walk.id));
    ASSERT_EQ(listed().size(), 1u);

    // Picked through the open dialog: the deleted route comes back, the rest was here.
    openDialog.next = PickedFile{QStringLiteral("b.zip"), zip};
    const std::optional<RestoreResult> first = testing_support::runTask(service().restore());
    // The fields run places, routes, skipped: no place added, one route added ("walk"), and two
    // items skipped ("ride" and "Home").
    EXPECT_EQ(first, (RestoreResult{0, 1, 2}));
    EXPECT_EQ(restoredText(AppLocalizations::english(), *first),
              QStringLiteral("Restored 1 route and 0 places (2 already here)."));
    EXPECT_EQ(listed().size(), 2u);
    // The list and the disk are checked separately, so a route restored in only one of them fails
    // the test.
    EXPECT_EQ(diskIds().size(), 2);
    EXPECT_EQ(readFile(routesPath() + QLatin1Char('/') + walk.id + QStringLiteral("/source.gpx")),
              shortGpx(QStringLiteral("walk")));

    const RestoreResult again = testing_support::runTask(service().restoreBytes(zip));
    // Nothing was removed since the last restore, so all three items count as skipped and none is
    // stored twice.
    EXPECT_EQ(again, (RestoreResult{0, 0, 3}));
    EXPECT_EQ(restoredText(AppLocalizations::english(), again),
              QStringLiteral("Restored 0 routes and 0 places (3 already here)."));
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(placeCount(), 1);

    // On an empty computer everything is new.
    QDir(routesPath()).removeRecursively();
    // The files are deleted directly and not through the services, yet the next restore must count
    // nothing as present: one place, two routes, none skipped.
    QFile::remove(support.path() + QStringLiteral("/places.json"));
    const RestoreResult fresh = testing_support::runTask(service().restoreBytes(zip));
    EXPECT_EQ(fresh, (RestoreResult{1, 2, 0}));
    EXPECT_EQ(restoredText(AppLocalizations::english(), fresh), QStringLiteral("Restored 2 routes and 1 place."));
    EXPECT_EQ(placeCount(), 1);
}

TEST_F(BackupServiceTest, CancelledDialogsGiveNothing) {
    import(QStringLiteral("walk"));
    // The save dialog is told to cancel, while the open dialog cancels because no file was queued.
    // Both calls must return an empty optional instead of throwing.
    dialog.cancel = true;
    EXPECT_EQ(testing_support::runTask(service().backUp()), std::nullopt);
    EXPECT_EQ(testing_support::runTask(service().restore()), std::nullopt);
}

TEST_F(BackupServiceTest, ARouteWithoutItsFileFailsTheBackupAsAStateError) {
    const route_core::SavedRoute walk = import(QStringLiteral("walk"));
    // The route stays listed while its source file is gone, so the backup meets an entry it cannot
    // read.
    ASSERT_TRUE(QFile::remove(routesPath() + QLatin1Char('/') + walk.id + QStringLiteral("/source.gpx")));
    try {
        testing_support::runTask(service().backUp());
        // Reached only when nothing was thrown; without it a backup that succeeded would pass
        // unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const foundation::StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No file for route ") + walk.id);
    }
    // No name was suggested, so the failure came before the user was asked where to save.
    EXPECT_TRUE(dialog.suggested.isEmpty());
}

TEST_F(BackupServiceTest, FilesThatAreNoBackupStoreNothingAndSayWhy) {
    // A readable zip whose manifest names version 2, for the "newer version" message.
    QByteArray manifestV2;
    {
        foundation::ZipWriter zip;
        zip.add(QStringLiteral("vepra-backup.json"), QByteArray("{\"version\":2}"));
        manifestV2 = zip.finish();
    }
    // A readable zip with a places file but no manifest, which must be refused although part of
    // its content looks familiar.
    QByteArray noManifest;
    {
        foundation::ZipWriter zip;
        zip.add(QStringLiteral("places.json"), QByteArray("[]"));
        noManifest = zip.finish();
    }
    struct Case {
        QByteArray bytes;
        QString en;
        QString fa;
    };
    // One case for each recognised kind of message: not a zip, a zip that is no backup, and a
    // newer backup version.
    const Case cases[] = {
        {"just text, renamed to .zip", QStringLiteral("Not a Vepra backup (not a zip file)"),
         QStringLiteral("این فایل پشتیبان وپرا نیست (فایل zip نیست)")},
        {noManifest, QStringLiteral("Not a Vepra backup"), QStringLiteral("این فایل پشتیبان وپرا نیست")},
        {manifestV2, QStringLiteral("Made by a newer Vepra (backup version 2)"),
         QStringLiteral(
             "با نسخه‌ی جدیدتری از وپرا ساخته شده (نسخه‌ی پشتیبان 2)")},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, as all cases share the same assertions.
        SCOPED_TRACE(c.en.toStdString());
        try {
            testing_support::runTask(service().restoreBytes(c.bytes));
            ADD_FAILURE() << "no failure";
        } catch (const foundation::FormatException& e) {
            EXPECT_EQ(backupErrorText(AppLocalizations::english(), QStringLiteral("Vepra"), e.message()), c.en);
            EXPECT_EQ(backupErrorText(AppLocalizations::persian(), QStringLiteral("وپرا"), e.message()), c.fa);
        }
        // A missing routes folder and an empty one both pass; only a folder with entries in it
        // means that something was stored. The dot entries are left out, or no folder would count
        // as empty.
        EXPECT_FALSE(QDir(routesPath()).exists() &&
                     !QDir(routesPath()).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries));
        EXPECT_FALSE(QFile::exists(support.path() + QStringLiteral("/places.json")));
    }
    // A message that matches none of the patterns comes back as it was.
    EXPECT_EQ(backupErrorText(AppLocalizations::english(), QStringLiteral("Vepra"), QStringLiteral("Damaged archive")),
              QStringLiteral("Damaged archive"));
}

TEST_F(BackupServiceTest, AnArchiveNamingAFolderOutsideTheLibraryWritesNothingThere) {
    const route_core::SavedRoute walk = import(QStringLiteral("walk"));
    route_core::SavedRoute hostile = walk;
    // Joined to the routes folder, this id would climb out of it and name a folder beside it,
    // hence the check for "x" under the support folder below.
    hostile.id = QStringLiteral("../x");
    const QByteArray zip =
        LibraryBackup::write(DateTime::utc(2025, 3, 5), {}, {{shortGpx(QStringLiteral("evil")), hostile}});
    // No exception is expected: the restore finishes and reports zero routes, and "walk" remains
    // the only route on disk.
    const RestoreResult result = testing_support::runTask(service().restoreBytes(zip));
    EXPECT_EQ(result.routes, 0);
    EXPECT_FALSE(QFileInfo::exists(support.path() + QStringLiteral("/x")));
    EXPECT_EQ(diskIds(), QStringList{walk.id});
}

TEST(BackupTexts, CountsInBothLanguages) {
    struct Case {
        RestoreResult result;
        QString en;
        QString fa;
    };
    // The results list places first while the sentences name routes first: {3, 0, 4} reads "0
    // routes and 3 places (4 already here)". The first case covers both singulars and the missing
    // bracket.
    const Case cases[] = {
        {{1, 1, 0}, QStringLiteral("Restored 1 route and 1 place."), QStringLiteral("1 مسیر و 1 مکان بازیابی شد.")},
        {{3, 0, 4},
         QStringLiteral("Restored 0 routes and 3 places (4 already here)."),
         QStringLiteral("0 مسیر و 3 مکان بازیابی شد (4 مورد از قبل بود).")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restoredText(AppLocalizations::english(), c.result), c.en);
        EXPECT_EQ(restoredText(AppLocalizations::persian(), c.result), c.fa);
    }
}

}  // namespace
}  // namespace vepra::routes_test
