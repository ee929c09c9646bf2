/*
 * Exercises moveFileInto and moveFolderContents on real temporary folders, comparing what lies on
 * disk before and after. The helper put lays down files, contentOf reads one back and treeOf
 * flattens a whole folder into sorted text lines, so one list comparison shows lost, altered and
 * unexpected files together. The rules checked are the same for both functions: what the new
 * folder has wins, the old copy then stays, one folder under two spellings is left alone, and a
 * missing source creates nothing. Each function is also run across two file systems where the
 * machine has them.
 */
#include "foundation/storage/support_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using foundation::moveFileInto;

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only put: the calling test
// runs on. The file is closed when f goes out of scope, so the bytes are on disk before the code
// under test looks.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(MoveFileInto, MovesOnlyWhatTheNewFolderLacksAndNeverMakesTheOldOne) {
    const struct {
        const char* name;
        bool old;
        bool present;
        bool moves;
        QByteArray after;
    } cases[] = {
        {"only the old folder has it", true, false, true, "old"},
        {"the new folder's own wins", true, true, false, "new"},
        {"nothing to move", false, false, false, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no file from one row can decide the next.
        QTemporaryDir home;
        const QString documents = home.filePath(QStringLiteral("Documents"));
        const QString data = home.filePath(QStringLiteral("data/Vepra"));
        if (c.old) put(documents + QStringLiteral("/language.json"), "old");
        if (c.present) put(data + QStringLiteral("/language.json"), "new");
        EXPECT_EQ(moveFileInto(documents, data, QStringLiteral("language.json")), c.moves);
        EXPECT_EQ(contentOf(data + QStringLiteral("/language.json")), c.after);
        // The old file remains only where it existed and wasn't moved: in the second row it stays
        // beside the newer one, in the first it is gone.
        EXPECT_EQ(QFileInfo::exists(documents + QStringLiteral("/language.json")), c.old && !c.moves);
        EXPECT_EQ(QFileInfo::exists(documents), c.old) << "the old folder is never made";
    }
    // The same folder under two spellings: left alone.
    QTemporaryDir same;
    put(same.filePath(QStringLiteral("language.json")), "kept");
    // The suffix "/." names the same folder with different text, so comparing the paths as strings
    // would miss it. Taken for two folders, the file could be moved onto itself.
    EXPECT_FALSE(moveFileInto(same.path(), same.path() + QStringLiteral("/."), QStringLiteral("language.json")));
    EXPECT_EQ(contentOf(same.filePath(QStringLiteral("language.json"))), "kept");
}

TEST(MoveFileInto, CopiesAcrossFileSystems) {
    // /dev/shm is a file system of its own on Linux; elsewhere this is an ordinary move.
    QTemporaryDir other(QDir::tempPath() == QStringLiteral("/dev/shm") || !QFileInfo(QStringLiteral("/dev/shm")).isDir()
                            ? QDir::tempPath() + QStringLiteral("/move-XXXXXX")
                            : QStringLiteral("/dev/shm/move-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    QTemporaryDir home;
    put(other.filePath(QStringLiteral("morvek_trace_offline_errors.json")), "[1]");
    // The folder "data" doesn't exist yet, so this also shows that the target folder is created
    // when there is something to move.
    ASSERT_TRUE(moveFileInto(other.path(), home.filePath(QStringLiteral("data")),
                             QStringLiteral("morvek_trace_offline_errors.json")));
    EXPECT_EQ(contentOf(home.filePath(QStringLiteral("data/morvek_trace_offline_errors.json"))), "[1]");
    EXPECT_FALSE(QFileInfo::exists(other.filePath(QStringLiteral("morvek_trace_offline_errors.json"))));
}

namespace {

// Every file under a folder with its bytes, as "relative/path=bytes".
QStringList treeOf(const QString& folder) {
    QStringList out;
    const QDir root(folder);
    // Held in a std::function because the lambda has to call itself by name. Only files give a
    // line, so an empty folder leaves no trace in the result; hidden entries are included.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& entry :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            if (entry.isDir()) {
                walk(entry.filePath());
            } else {
                out << root.relativeFilePath(entry.filePath()) + QLatin1Char('=') +
                           QString::fromUtf8(contentOf(entry.filePath()));
            }
        }
    };
    walk(folder);
    return out;
}

// A roaming profile as an earlier build left it: the library, the tool's environment, small
// settings.
void putEarlierProfile(const QString& folder) {
    put(folder + "/routes/index.json", "[1]");
    put(folder + "/routes/a1.gpx", "<gpx/>");
    // A folder with deeper levels, to show that a folder moves with everything under it and not
    // just its direct files.
    put(folder + "/pymobiledevice3/pyvenv.cfg", "home = C:\\Python312");
    put(folder + "/pymobiledevice3/Lib/site-packages/pymobiledevice3/__init__.py", "#");
    put(folder + "/places.json", "old places");
    put(folder + "/notice.json", "{\"accepted\":true}");
    put(folder + "/vepra-session.dpapi", "sealed");
    put(folder + "/morvek_push/state.json", "{}");
}

}  // namespace

// The earlier profile comes over whole, except the settings that stay; what the new folder has
// already wins, and the old copy of it is left, not lost.
TEST(MoveFolderContents, MovesAnEarlierProfileWithoutLoss) {
    QTemporaryDir root;
    const QString roaming = root.filePath("Roaming/Vepra");
    const QString local = root.filePath("Local/Vepra");
    putEarlierProfile(roaming);
    put(local + "/places.json", "new places");
    // A copy an earlier start left cut short.
    put(local + "/routes.moving/index.json", "[");

    // Two different reasons keep entries back here: morvek_push and vepra-session.dpapi are held
    // by the list of names, places.json only because the new folder has its own. In the test
    // across file systems the target starts empty and places.json does move.
    const QStringList moved = foundation::moveFolderContents(roaming, local, foundation::roamingSettingNames());
    // The result names top-level entries, not files: both files under routes are reported as the
    // one entry "routes".
    EXPECT_EQ(moved, (QStringList{"notice.json", "pymobiledevice3", "routes"}));
    // No routes.moving is left and routes/index.json holds "[1]", not the "[" of the cut-short
    // copy, so a leftover is neither kept nor taken for finished work.
    EXPECT_EQ(treeOf(local), (QStringList{"notice.json={\"accepted\":true}", "places.json=new places",
                                          "pymobiledevice3/Lib/site-packages/pymobiledevice3/__init__.py=#",
                                          "pymobiledevice3/pyvenv.cfg=home = C:\\Python312", "routes/a1.gpx=<gpx/>",
                                          "routes/index.json=[1]"}));
    EXPECT_EQ(treeOf(roaming),
              (QStringList{"morvek_push/state.json={}", "places.json=old places", "vepra-session.dpapi=sealed"}));
    // A second start finds nothing left to move.
    EXPECT_TRUE(foundation::moveFolderContents(roaming, local, foundation::roamingSettingNames()).isEmpty());
}

TEST(MoveFolderContents, LeavesAloneTheSameFolderAndNeverMakesOne) {
    QTemporaryDir root;
    const QString folder = root.filePath("Vepra");
    putEarlierProfile(folder);
    const QStringList before = treeOf(folder);
    // The list of names to keep is empty, so only recognising the same folder can prevent a move.
    // The next call tries a "./" inside the path, which QDir::filePath doesn't clean away.
    EXPECT_TRUE(foundation::moveFolderContents(folder, folder + "/", {}).isEmpty());
    EXPECT_TRUE(foundation::moveFolderContents(folder, QDir(root.path()).filePath("./Vepra"), {}).isEmpty());
    EXPECT_EQ(treeOf(folder), before);
    EXPECT_TRUE(foundation::moveFolderContents(root.filePath("none"), root.filePath("new"), {}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("new")));
}

// Across file systems (a memory file system beside the build's disk) each entry is copied whole
// and then the old one removed.
TEST(MoveFolderContents, CopiesAcrossFileSystems) {
    QTemporaryDir onDisk;
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/vepra-move-XXXXXX"));
    // Without two separate devices a plain rename would do and the copying path would go untested,
    // so the test is skipped rather than passed.
    if (!inMemory.isValid() || QStorageInfo(inMemory.path()).device() == QStorageInfo(onDisk.path()).device()) {
        GTEST_SKIP() << "no second file system (/dev/shm) beside " << onDisk.path().toStdString();
    }
    putEarlierProfile(inMemory.path());
    const QStringList before = treeOf(inMemory.path());
    const QStringList moved =
        foundation::moveFolderContents(inMemory.path(), onDisk.filePath("Vepra"), foundation::roamingSettingNames());
    EXPECT_EQ(moved, (QStringList{"notice.json", "places.json", "pymobiledevice3", "routes"}));
    // The two trees together must equal the starting one, which rules out a file lost and a file
    // left in both places. Sorting is needed because the two listings are joined end to end.
    QStringList both = treeOf(onDisk.filePath("Vepra")) + treeOf(inMemory.path());
    both.sort();
    EXPECT_EQ(both, before);
    EXPECT_EQ(treeOf(inMemory.path()), (QStringList{"morvek_push/state.json={}", "vepra-session.dpapi=sealed"}));
}
