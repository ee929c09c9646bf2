// A backup archive chosen through "Import route" is offered for restoring, never imported as a
// route; one that cannot be read says why.
#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_found_dialog.h"
#include "features/places/application/places.h"
#include "features/places/application/places_providers.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "route_core/backup/library_backup.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/app/route_list.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "testing/zip_maker.h"
#include "ui/widgets/route_card.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// The language goes in as the raw bytes of the language file: "en" becomes {"language":"en"}. The
// argument is pasted in without escaping, so it has to be a plain language code. The tests still
// wait for languageCode() to report it before they compare texts.
AppHarness::Options backupOptions(const char* language) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + language + "\"}";
    return o;
}

// The question on screen once it is shown.
BackupFoundDialog* shownQuestion(AppHarness& h) {
    // Each poll assigns this again, so the pointer and the visibility check come from the same
    // lookup.
    BackupFoundDialog* dialog = nullptr;
    const bool shown =
        waitUntil([&] { return (dialog = h.window().findChild<BackupFoundDialog*>()) && dialog->isVisible(); });
    // After a failed wait the pointer may still hold a dialog that is not visible, so null is
    // returned instead; callers assert on it before they click.
    return shown ? dialog : nullptr;
}

// An archive whose one entry is the manifest, with version 2 and both counts at zero. The 2 is the
// number the refusal texts are expected to name.
QByteArray newerBackup() {
    return testing_support::makeZip({{QStringLiteral("vepra-backup.json"),
                                      R"({"version":2,"createdAt":"2025-03-14T09:00:00.000","routes":0,"places":0})"}});
}

// Every place made here has the same coordinates and differs in id and name alone, "p1" giving
// "Place p1". Two of them arriving from one archive therefore shows that places are not merged by
// position.
route_core::Place place(const QString& id) {
    route_core::Place p;
    p.id = id;
    p.name = QStringLiteral("Place ") + id;
    p.lat = 35.6892;
    p.lng = 51.389;
    return p;
}

TEST(ImportBackup, ABackupIsOfferedForRestoringAndNeverImported) {
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "decline");
        // A new harness for each answer, so both passes start from one route and no places and
        // their counts can be compared.
        AppHarness h(backupOptions("en"));
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
        Routes& routes = h.container().read(routesProvider);
        // This same route goes into the archive below while it stays in the library, so a restore
        // has to recognise it instead of adding a second copy.
        const route_core::SavedRoute walk =
            testing_support::runTask(routes.addDrawn(QStringLiteral("Canal walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
        // The archive is written straight through route_core, without the backup service; the last
        // test covers an archive made by that service.
        const QByteArray backup = route_core::LibraryBackup::write(
            foundation::DateTime::local(2025, 3, 14, 9, 0), {place(QStringLiteral("p1")), place(QStringLiteral("p2"))},
            {{QByteArray("<gpx/>"), walk}});
        auto& page = *qobject_cast<RoutesPage*>(h.shell().currentPage());
        ASSERT_TRUE(waitUntil([&] { return page.listColumn()->count() == 1; }));
        // The answer has to be queued before the click, because the click is what opens the file
        // dialog that takes it.
        h.openDialog().answers.append(PickedFile{QStringLiteral("Vepra backup 2025-03-14.zip"), backup});
        QTest::mouseClick(page.importButton(), Qt::LeftButton);
        BackupFoundDialog* dialog = shownQuestion(h);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileLabel()->text(), "Vepra backup 2025-03-14.zip");
        // The opening with the counts is enough here; the last test compares the whole sentence.
        EXPECT_TRUE(dialog->bodyLabel()->text().startsWith("1 route and 2 places."))
            << dialog->bodyLabel()->text().toStdString();
        QTest::mouseClick(restore ? dialog->restoreButton() : dialog->cancelButton(), Qt::LeftButton);
        // The import stays under way while the question is open and while its answer is carried
        // out, so results are read after it has ended.
        ASSERT_TRUE(waitUntil([&] { return !page.importing(); }));
        h.settle();
        Places& places = h.container().read(placesProvider);
        if (restore) {
            // The backup's two places came in; its route was here already.
            ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
            // The archive holds 1 route and 2 places. The route is known and both places are new,
            // which gives 0 routes, 2 places and 1 already here.
            EXPECT_EQ(h.snacks().currentText(), "Restored 0 routes and 2 places (1 already here).");
            EXPECT_EQ(testing_support::runTask(places.future()).size(), 2u);
        } else {
            // Declining is silent: no message follows, and the places stay at zero.
            EXPECT_EQ(h.snacks().currentText(), "");
            EXPECT_EQ(testing_support::runTask(places.future()).size(), 0u);
        }
        // A restore reads the library again; the list is judged once that read is done.
        ASSERT_TRUE(waitUntil([&] { return !routes.state().isLoading(); }));
        h.settle();
        EXPECT_EQ(page.listColumn()->count(), 1) << "nothing was imported as a route";
        // Checked for both answers, so a restore must not be reported as a route import either.
        EXPECT_FALSE(h.events().contains("routeImported"));
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
        EXPECT_TRUE(page.importButton()->isEnabled());
    }
}

TEST(ImportBackup, ABackupThatCannotBeReadOrRestoredHereSaysSo) {
    struct Case {
        const char* language;
        QByteArray bytes;
        QString shown;
        // Whether the refusal is also expected in the harness's error list, besides the message
        // the user sees.
        bool reported;
    };
    // The same archive in two languages. Both texts must carry the manifest's version, and the
    // Persian one writes it with the Latin digit 2 as well.
    const Case cases[] = {
        {"en", newerBackup(), QStringLiteral("Made by a newer Vepra (backup version 2)"), true},
        {"fa", newerBackup(),
         QStringLiteral(
             "با نسخه‌ی جدیدتری از وپرا ساخته شده (نسخه‌ی پشتیبان 2)"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        AppHarness h(backupOptions(c.language));
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == QLatin1String(c.language); }));
        auto& page = *qobject_cast<RoutesPage*>(h.shell().currentPage());
        h.openDialog().answers.append(PickedFile{QStringLiteral("old.zip"), c.bytes});
        // No route is added in this test, so the import starts from the button of the empty state
        // instead of the one the other tests use.
        QTest::mouseClick(page.emptyImportButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
        EXPECT_EQ(h.snacks().currentText(), c.shown);
        // The message comes in place of the question: the search would find a hidden dialog too,
        // so none may exist at all.
        EXPECT_EQ(h.window().findChild<BackupFoundDialog*>(), nullptr);
        EXPECT_EQ(h.errors().size(), c.reported ? 1 : 0) << h.errors().join('\n').toStdString();
        // A failed EXPECT above does not end the test, so the size is checked again before the
        // first entry is read.
        if (c.reported && !h.errors().isEmpty()) {
            EXPECT_TRUE(h.errors()[0].startsWith("routes: "));
        }
        EXPECT_TRUE(page.showsEmptyState());
    }
}

// The application's own binding: the question, then the restore of the backup service, over an
// archive that service wrote.
TEST(ImportBackup, AnArchiveOfTheBackupServiceIsAskedAboutThenRestored) {
    AppHarness h(backupOptions("en"));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    Routes& routes = h.container().read(routesProvider);
    // The archive will hold two routes, Canal walk and Ring road, and one place, Home.
    const route_core::SavedRoute walk =
        testing_support::runTask(routes.addDrawn(QStringLiteral("Canal walk"), {at(52.0, 4.0), at(52.01, 4.01)}));
    testing_support::runTask(routes.addDrawn(QStringLiteral("Ring road"), {at(52.1, 4.1), at(52.11, 4.11)}));
    testing_support::runTask(h.container().read(placesProvider).use(at(52.2, 4.2), QStringLiteral("Home")));
    // The backup must both report success and hand exactly one file to the save dialog, whose
    // bytes are then used as the archive to import.
    ASSERT_TRUE(testing_support::runTask(h.container().read(backupServiceProvider).backUp()).has_value());
    ASSERT_EQ(h.saveDialog().saved.size(), 1);
    const QByteArray zip = h.saveDialog().saved.first();
    // Removed after the backup was made, so the archive now has one route the library lacks, while
    // Ring road and Home are in both.
    testing_support::runTask(routes.remove(walk.id));

    auto& page = *qobject_cast<RoutesPage*>(h.shell().currentPage());
    ASSERT_TRUE(waitUntil([&] { return page.listColumn()->count() == 1; }));
    // Both answers run on one harness, cancel first: the restore pass then also shows that
    // cancelling left the library as it was. The other order would leave nothing to restore.
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "cancel");
        h.openDialog().answers.append(PickedFile{QStringLiteral("Vepra backup 2025-03-14.zip"), zip});
        QTest::mouseClick(page.importButton(), Qt::LeftButton);
        BackupFoundDialog* dialog = shownQuestion(h);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileLabel()->text(), "Vepra backup 2025-03-14.zip");
        EXPECT_EQ(dialog->bodyLabel()->text(),
                  "2 routes and 1 place. Restoring adds what is not on this computer yet; nothing here is deleted or "
                  "changed.");
        QTest::mouseClick(restore ? dialog->restoreButton() : dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !page.importing(); }));
        h.settle();
        // Cancelling is judged inside the loop, before the second pass changes the list; the
        // outcome of the restore is judged after it.
        if (!restore) {
            EXPECT_EQ(h.snacks().currentText(), "");
            EXPECT_EQ(page.listColumn()->count(), 1);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return page.listColumn()->count() == 2; }));
    // Canal walk is the 1 route restored; Ring road and Home are the 2 already here.
    EXPECT_EQ(h.snacks().currentText(), "Restored 1 route and 0 places (2 already here).");
    EXPECT_FALSE(h.events().contains("routeImported"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
