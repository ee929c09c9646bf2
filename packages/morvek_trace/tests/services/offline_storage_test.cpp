/*
 * Checks the file that holds unsent reports, a JSON list with the oldest entry first, in temporary
 * folders. Reports are stored, read back and removed by index, and these operations run one after
 * another even when started together. The tests also cover damaged content, folders that are
 * missing or blocked, the move from an older location and the sweeping of leftover temporary
 * files. The store takes the documents folder first and the support folder second; most tests pass
 * the same path for both.
 */
#include "morvek_trace/services/offline_storage_service.h"
#include "morvek_trace/services/session/session_store.h"

#include "testing/file_mode.h"
#include "testing/left_temporaries.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvek_trace;
using testing_support::runTask;

namespace {

// Only the message differs between reports, so it serves as their identity. The fixed platform and
// time allow exact checks of the stored JSON.
MorvekTraceError reportNamed(const QString& message) {
    MorvekTraceError r;
    r.message = message;
    r.platform = QStringLiteral("desktop_windows");
    r.timestamp = foundation::DateTime::local(2026, 3, 14);
    return r;
}

QStringList messagesOf(const QList<Json>& stored) {
    QStringList out;
    for (const Json& e : stored) out << QString::fromStdString(e["message"].get<std::string>());
    return out;
}

// A failed ASSERT leaves only this helper, not the calling test. The file closes when the function
// returns, so the store reads complete content afterwards.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// The file starts out readable by everyone (0644). Storing must tighten it to 0600, and removing
// an entry, which changes the file again, must not loosen it. The store is used without
// initialize(), so storing has to work on its own.
TEST(OfflineStorage, TheFileIsReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/morvek_trace_offline_errors.json");
    ASSERT_TRUE(testing_support::writeWithMode(path, "[]", 0644));
    OfflineStorageService store(dir.path(), dir.path());
    runTask(store.storeError(reportNamed(QStringLiteral("kept"))));
    EXPECT_EQ(testing_support::fileMode(path), 0600);
    runTask(store.removeError(0));
    EXPECT_EQ(testing_support::fileMode(path), 0600);
    EXPECT_TRUE(runTask(store.getStoredErrors()).isEmpty());
}

// Of the 101 reports, "0" is the oldest and is dropped, which leaves "1" to "100".
TEST(OfflineStorage, KeepsTheNewestHundredInOrder) {
    QTemporaryDir dir;
    OfflineStorageService store(dir.path(), dir.path());
    runTask(store.initialize());
    ASSERT_TRUE(store.isReady());
    EXPECT_EQ(store.filePath(), dir.path() + QStringLiteral("/morvek_trace_offline_errors.json"));
    EXPECT_TRUE(runTask(store.getStoredErrors()).isEmpty());
    for (int i = 0; i < 101; ++i) runTask(store.storeError(reportNamed(QString::number(i))));
    const QStringList stored = messagesOf(runTask(store.getStoredErrors()));
    ASSERT_EQ(stored.size(), 100);
    EXPECT_EQ(stored.first(), QStringLiteral("1"));
    EXPECT_EQ(stored.last(), QStringLiteral("100"));
    // Stored as the report's own JSON.
    const Json last = runTask(store.getStoredErrors()).last();
    EXPECT_EQ(last["platform"], Json("desktop_windows"));
    EXPECT_EQ(last["timestamp"], Json("2026-03-14T00:00:00.000"));
}

// The removal turns old0, old1, old2 into old1, old2, and the new report is appended to that
// result. If the operations overlapped, each could write back a list read before the other's
// change.
TEST(OfflineStorage, ConcurrentStoresAndRemovalsLoseNothing) {
    QTemporaryDir dir;
    OfflineStorageService store(dir.path(), dir.path());
    runTask(store.initialize());
    for (int i = 0; i < 3; ++i) runTask(store.storeError(reportNamed(QStringLiteral("old%1").arg(i))));
    // Started together; the chain runs them one after another.
    auto a = store.removeError(0);
    auto b = store.storeError(reportNamed(QStringLiteral("new")));
    auto c = store.removeError(5);  // out of range: nothing
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    EXPECT_EQ(messagesOf(runTask(store.getStoredErrors())),
              (QStringList{QStringLiteral("old1"), QStringLiteral("old2"), QStringLiteral("new")}));
}

// Content that cannot be read as a list is moved aside and the store starts empty. An empty file
// is not treated as damage. In a readable list, entries that are not objects are skipped and the
// others are kept.
TEST(OfflineStorage, DamagedFilesNeverBreakTheStore) {
    struct Case {
        const char* name;
        QByteArray content;
        QStringList kept;
        bool setAside;
    };
    const Case cases[] = {
        {"not JSON", "{{{ nope", {}, true},
        {"not a list", R"({"message":"x"})", {}, true},
        {"bad UTF-8", "[\"\xff\xfe\"]", {}, true},
        {"empty", "", {}, false},
        {"stray entries",
         R"([1, {"message":"a"}, "x", {"message":"b"}])",
         {QStringLiteral("a"), QStringLiteral("b")},
         false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        OfflineStorageService store(dir.path(), dir.path());
        runTask(store.initialize());
        // Written after initialize(), so the damage is met by the read that follows and not during
        // opening.
        writeFile(store.filePath(), c.content);
        EXPECT_EQ(messagesOf(runTask(store.getStoredErrors())), c.kept) << c.name;
        runTask(store.storeError(reportNamed(QStringLiteral("next"))));
        QStringList expected = c.kept;
        expected << QStringLiteral("next");
        // Storing must still work after the bad content: the new report follows whatever could be
        // kept.
        EXPECT_EQ(messagesOf(runTask(store.getStoredErrors())), expected) << c.name;
        // What could not be read is kept aside, not overwritten.
        EXPECT_EQ(QFile::exists(store.filePath() + QStringLiteral(".damaged")), c.setAside) << c.name;
    }
}

// Missing parent folders are made on the first store. Where that is impossible, no error reaches
// the caller and reading gives an empty list.
TEST(OfflineStorage, AMissingFolderIsCreatedAndAnUnwritableOnePrintsAndDropsTheReport) {
    QTemporaryDir dir;
    OfflineStorageService nested(dir.path() + QStringLiteral("/a/b"), dir.path() + QStringLiteral("/a/b"));
    runTask(nested.storeError(reportNamed(QStringLiteral("x"))));
    EXPECT_EQ(runTask(nested.getStoredErrors()).size(), 1);

    // A file where the folder should be: storing fails quietly.
    writeFile(dir.path() + QStringLiteral("/blocked"), "x");
    OfflineStorageService blocked(dir.path() + QStringLiteral("/blocked"), dir.path() + QStringLiteral("/blocked"));
    EXPECT_NO_THROW(runTask(blocked.storeError(reportNamed(QStringLiteral("x")))));
    EXPECT_TRUE(runTask(blocked.getStoredErrors()).isEmpty());
}

#ifndef Q_OS_WIN
// Three blocks share one home folder and build on each other: no older file, an older file alone,
// and both files at once. Their order matters, because the last block reads what the second one
// left.
TEST(OfflineStorage, LivesInTheSupportFolderAndTakesOverWhatAnEarlierBuildLeftInDocuments) {
    QTemporaryDir home;
    const QString documents = home.path() + QStringLiteral("/Documents");
    const QString support = home.path() + QStringLiteral("/data/Vepra");
    {
        // Nothing in Documents: the folder is never made.
        OfflineStorageService store(documents, support);
        runTask(store.storeError(reportNamed(QStringLiteral("fresh"))));
        EXPECT_EQ(store.filePath(), support + QStringLiteral("/morvek_trace_offline_errors.json"));
        EXPECT_EQ(messagesOf(runTask(store.getStoredErrors())), QStringList{QStringLiteral("fresh")});
        EXPECT_FALSE(QFileInfo::exists(documents));
    }
    // Removes the first block's file. Otherwise the support folder's own file would win and the
    // older reports would not move.
    QDir(support).removeRecursively();
    {
        // An earlier build's reports move across and keep their order.
        ASSERT_TRUE(QDir().mkpath(documents));
        const QString old = documents + QStringLiteral("/morvek_trace_offline_errors.json");
        writeFile(old, R"([{"message":"kept"}])");
        OfflineStorageService store(documents, support);
        runTask(store.storeError(reportNamed(QStringLiteral("next"))));
        EXPECT_EQ(messagesOf(runTask(store.getStoredErrors())),
                  (QStringList{QStringLiteral("kept"), QStringLiteral("next")}));
        EXPECT_FALSE(QFileInfo::exists(old));
        // The older file was written with default permissions, so the one now in the support
        // folder must have been narrowed to its owner.
        EXPECT_EQ(testing_support::fileMode(store.filePath()), 0600);
    }
    {
        // The support folder's own file wins; an older copy in Documents is left alone.
        const QString old = documents + QStringLiteral("/morvek_trace_offline_errors.json");
        writeFile(old, R"([{"message":"stale"}])");
        OfflineStorageService store(documents, support);
        EXPECT_EQ(messagesOf(runTask(store.getStoredErrors())),
                  (QStringList{QStringLiteral("kept"), QStringLiteral("next")}));
        // Nothing is merged or deleted when both files exist: "stale" stays in Documents and does
        // not show up among the reports.
        EXPECT_TRUE(QFileInfo::exists(old));
    }
}
#endif

// Both sets of leftovers lie in the same folder, yet each store clears only those of its own file.
// The session ones survive the error store's opening and go when the session store is read, which
// finds no session.
TEST(OfflineStorage, OpeningSweepsOnlyStaleTemporariesOfTheReporterFiles) {
    QTemporaryDir dir;
    const testing_support::LeftTemporaries errors(dir.path() + QStringLiteral("/morvek_trace_offline_errors.json"));
    const testing_support::LeftTemporaries session(dir.path() + QStringLiteral("/morvek_trace_session.json"));
    ASSERT_TRUE(errors.made() && session.made());
    OfflineStorageService store(dir.path(), dir.path());
    runTask(store.initialize());
    EXPECT_TRUE(errors.swept());
    EXPECT_FALSE(session.swept());
    EXPECT_FALSE(createSessionStore(dir.path())->read());
    EXPECT_TRUE(session.swept());
}
