#include "foundation/storage/support_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using foundation::moveFileInto;

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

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
        QTemporaryDir home;
        const QString documents = home.filePath(QStringLiteral("Documents"));
        const QString data = home.filePath(QStringLiteral("data/Vepra"));
        if (c.old) put(documents + QStringLiteral("/language.json"), "old");
        if (c.present) put(data + QStringLiteral("/language.json"), "new");
        EXPECT_EQ(moveFileInto(documents, data, QStringLiteral("language.json")), c.moves);
        EXPECT_EQ(contentOf(data + QStringLiteral("/language.json")), c.after);
        EXPECT_EQ(QFileInfo::exists(documents + QStringLiteral("/language.json")), c.old && !c.moves);
        EXPECT_EQ(QFileInfo::exists(documents), c.old) << "the old folder is never made";
    }
    // The same folder under two spellings: left alone.
    QTemporaryDir same;
    put(same.filePath(QStringLiteral("language.json")), "kept");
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
    ASSERT_TRUE(moveFileInto(other.path(), home.filePath(QStringLiteral("data")), QStringLiteral("morvek_trace_offline_errors.json")));
    EXPECT_EQ(contentOf(home.filePath(QStringLiteral("data/morvek_trace_offline_errors.json"))), "[1]");
    EXPECT_FALSE(QFileInfo::exists(other.filePath(QStringLiteral("morvek_trace_offline_errors.json"))));
}
