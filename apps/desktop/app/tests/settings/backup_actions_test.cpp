#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_actions.h"
#include "features/backup/presentation/backup_found_dialog.h"
#include "features/routes/application/routes_providers.h"
#include "route_core/backup/library_backup.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::runTask;
using testing_support::waitUntil;

AppHarness::Options inLanguage(const char* code) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + code + "\"}";
    return o;
}

// Two points make a complete track. The name is put into the XML as it is, so it must not contain
// characters such as & or <.
QByteArray gpx(const QString& name) {
    return "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>" +
           name.toUtf8() +
           "</name><trkseg><trkpt lat=\"52.37\" lon=\"4.89\"/><trkpt lat=\"52.371\" lon=\"4.891\"/></trkseg></trk></gpx>";
}

// A running app whose routes have loaded, so a test can import and count at once. The constructor
// uses EXPECT because the ASSERT macros return from their function, which a constructor does not
// allow.
struct Started {
    AppHarness h;
    explicit Started(const char* code) : h(inLanguage(code)) {
        EXPECT_TRUE(h.start());
        EXPECT_TRUE(waitUntil([&] { return h.container().read(routesProvider).state().hasValue(); }));
    }
    BackupService& service() { return h.container().read(backupServiceProvider); }
    route_core::SavedRoute import(const QString& name) {
        return runTask(h.container().read(routesProvider).importBytes(name + QStringLiteral(".gpx"), gpx(name)));
    }
    // Waits for the provider's value instead of reading a state that may still be changing.
    size_t listed() { return runTask(h.container().read(routesProvider).future()).size(); }
};

TEST(BackupActions, BackUpDeleteAndRestoreSayWhatHappened) {
    Started s("en");
    const route_core::SavedRoute walk = s.import(QStringLiteral("walk"));
    s.import(QStringLiteral("ride"));
    runTask(backUpLibrary(&s.h.window(), s.service()));
    EXPECT_EQ(s.h.snacks().currentText(), QStringLiteral("Saved file"));
    ASSERT_EQ(s.h.saveDialog().saved.size(), 1);
    EXPECT_TRUE(s.h.saveDialog().suggested.first().startsWith(QStringLiteral("Vepra backup ")));

    runTask(s.h.container().read(routesProvider).remove(walk.id));
    ASSERT_EQ(s.listed(), 1u);
    // The archive still holds both routes while the library has lost one, hence 1 restored and 1
    // already here.
    s.h.openDialog().answers.append(PickedFile{QStringLiteral("b.zip"), s.h.saveDialog().saved.first()});
    runTask(restoreLibrary(&s.h.window(), s.service()));
    EXPECT_EQ(s.h.snacks().currentText(), QStringLiteral("Restored 1 route and 0 places (1 already here)."));
    EXPECT_EQ(s.listed(), 2u);

    // Restoring the same archive again adds nothing: both routes are recognised as present and no
    // duplicates appear.
    EXPECT_TRUE(runTask(restoreFromBytes(&s.h.window(), s.service(), s.h.saveDialog().saved.first())));
    EXPECT_EQ(s.h.snacks().currentText(), QStringLiteral("Restored 0 routes and 0 places (2 already here)."));

    // A cancelled pick shows nothing new.
    s.h.snacks().dismiss();
    // The only queued answer was used up by the first restore, so this pick counts as cancelled.
    runTask(restoreLibrary(&s.h.window(), s.service()));
    EXPECT_EQ(s.h.snacks().currentText(), QString());
    EXPECT_TRUE(s.h.errors().isEmpty()) << s.h.errors().join('\n').toStdString();
}

TEST(BackupActions, FailuresAreReportedAndShownInTheLanguage) {
    Started s("fa");
    const route_core::SavedRoute walk = s.import(QStringLiteral("walk"));
    // Removes the file behind the route's back while the library still lists it, so the backup
    // finds a route without its source and has to stop before saving anything.
    ASSERT_TRUE(
        QFile::remove(s.h.supportPath() + QStringLiteral("/routes/") + walk.id + QStringLiteral("/source.gpx")));
    runTask(backUpLibrary(&s.h.window(), s.service()));
    // The library's missing source in Persian, the route's id kept in its own order.
    EXPECT_EQ(s.h.snacks().currentText(),
              QStringLiteral("پشتیبان‌گیری نشد: فایلی برای مسیر ") + QChar(0x2068) +
                  walk.id + QChar(0x2069) + QStringLiteral(" نیست"));
    EXPECT_TRUE(s.h.saveDialog().saved.isEmpty());

    EXPECT_FALSE(runTask(restoreFromBytes(&s.h.window(), s.service(), QByteArray("plain text"))));
    EXPECT_EQ(s.h.snacks().currentText(), QStringLiteral("این فایل پشتیبان وپرا نیست (فایل zip نیست)"));
    // One error for the failed backup and one for the file that is no archive.
    EXPECT_EQ(s.h.errors().size(), 2) << s.h.errors().join('\n').toStdString();

    // Without a screen to answer on, nothing is restored.
    const QByteArray zip = route_core::LibraryBackup::write(foundation::DateTime::utc(2025, 3, 5), {}, {});
    // The archive is valid but empty, so it is the null parent that makes the answer no.
    EXPECT_FALSE(runTask(restoreFromBytes(nullptr, s.service(), zip)));
}

TEST(BackupFoundDialog, AsksWithTheCountsAndOnlyRestoreSaysYes) {
    Started s("en");
    for (const bool restore : {true, false}) {
        // The places come before the routes in the call: 1 and 3 read as "3 routes and 1 place".
        auto asking = BackupFoundDialog::ask(&s.h.window(), QStringLiteral("Vepra backup 2025-03-05.zip"), 1, 3);
        BackupFoundDialog* dialog = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (dialog = s.h.window().findChild<BackupFoundDialog*>()) && dialog->isVisible(); }));
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("This is a Vepra backup"));
        EXPECT_EQ(dialog->fileLabel()->text(), QStringLiteral("Vepra backup 2025-03-05.zip"));
        EXPECT_EQ(
            dialog->bodyLabel()->text(),
            QStringLiteral("3 routes and 1 place. Restoring adds what is not on this computer yet; nothing here is "
                           "deleted or changed."));
        QTest::mouseClick(restore ? dialog->restoreButton() : dialog->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(runTask(std::move(asking)), restore);
        // The old dialog has to be gone before the next round, or the search by type would find it
        // again.
        ASSERT_TRUE(waitUntil([&] { return s.h.window().findChild<BackupFoundDialog*>() == nullptr; }));
    }
    // Closed with Escape: no.
    auto asking = BackupFoundDialog::ask(&s.h.window(), QStringLiteral("b.zip"), 0, 1);
    BackupFoundDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = s.h.window().findChild<BackupFoundDialog*>()) && dialog->isVisible(); }));
    // QDialog answers the Escape key with reject, so this takes the same path.
    dialog->reject();
    EXPECT_FALSE(runTask(std::move(asking)));
}

}  // namespace
}  // namespace vepra
