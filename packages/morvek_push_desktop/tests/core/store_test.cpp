/*
 * Exercises DesktopPushStore on real files in temporary folders and in memory. A store opened on a
 * folder keeps its keys in one JSON file, rewritten as a whole by set(), and takes part in an
 * install lock that claimInstall() tries to get. Seen ids and the device id are built on the same
 * keys. Cases about persistence close one store and open another on the same folder, and the lock
 * case brings in a second process.
 */
#include "morvek_push_desktop/core/store.h"
#include "testing/left_temporaries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using morvek_push::DesktopPushStore;
using morvek_push::Json;

namespace {

QString statePath(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("morvek_push/state.json")); }

// The parent folder is made first, because opening a file for writing does not create it. A failed
// ASSERT_TRUE leaves this helper only, and the calling case goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened gives JSON null, which differs from the objects expected below, so
// the comparison fails and shows it.
Json readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return foundation::decodeJson(file.readAll());
}

}  // namespace

TEST(DesktopPushStore, DamagedOrNonObjectFilesOpenEmptyAndAreOverwritten) {
    // In turn: valid JSON that is not an object, broken JSON, bytes that are not UTF-8, and an
    // empty file.
    for (const QByteArray& content :
         {QByteArray("[1,2]"), QByteArray("{broken"), QByteArray("\xff\xfe"), QByteArray("")}) {
        QTemporaryDir dir;
        writeFile(statePath(dir), content);
        auto store = DesktopPushStore::open(dir.path());
        // Damaged content does not turn the store into an in-memory one; the next set() replaces
        // the file.
        EXPECT_TRUE(store->hasFile());
        EXPECT_FALSE(store->get("deviceId")) << content.toStdString();
        store->set("sessions", Json(1));
        EXPECT_EQ(readFile(statePath(dir)), Json::parse(R"({"sessions":1})"));
    }
}

TEST(DesktopPushStore, SetWritesTheWholeStateAndNoneRemovesTheKey) {
    QTemporaryDir dir;
    {
        auto store = DesktopPushStore::open(dir.path());
        store->set("sessions", Json(3));
        store->set("registration", Json::parse(R"({"deviceId":"d"})"));
        store->set("sessions", std::nullopt);
        EXPECT_EQ(readFile(statePath(dir)), Json::parse(R"({"registration":{"deviceId":"d"}})"));
        EXPECT_FALSE(QFile::exists(statePath(dir) + QStringLiteral(".tmp")));
        // The file holds the broker token: only the owner reads it (on Windows the profile's
        // ACLs keep it the user's; there are no mode bits to look at).
#ifndef Q_OS_WIN
        EXPECT_EQ(QFile::permissions(statePath(dir)) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
#endif
    }
    // The block above has destroyed the first store, so these values can only come from the file.
    auto reopened = DesktopPushStore::open(dir.path());
    EXPECT_EQ(*reopened->get("registration"), Json::parse(R"({"deviceId":"d"})"));
    EXPECT_FALSE(reopened->get("sessions"));
}

TEST(DesktopPushStore, SeenIdsMoveToTheNewestPlaceAndKeepTheNewest500) {
    auto store = DesktopPushStore::inMemory();
    store->markSeen(QStringLiteral("a"));
    store->markSeen(QStringLiteral("b"));
    // Marking "a" again moves it behind "b" and adds no second entry, so the order is oldest
    // first.
    store->markSeen(QStringLiteral("a"));
    EXPECT_EQ(*store->get("seenIds"), Json::parse(R"(["b","a"])"));
    EXPECT_TRUE(store->seen(QStringLiteral("b")));
    EXPECT_FALSE(store->seen(QStringLiteral("c")));

    auto big = DesktopPushStore::inMemory();
    // The ids 0 to 500 are 501 in number, one too many, so the oldest, "0", falls out.
    for (int i = 0; i < 501; ++i) big->markSeen(QString::number(i));
    const Json ids = *big->get("seenIds");
    EXPECT_EQ(ids.size(), 500u);
    EXPECT_FALSE(big->seen(QStringLiteral("0")));
    EXPECT_EQ(ids.front(), "1");
    EXPECT_EQ(ids.back(), "500");
}

TEST(DesktopPushStore, DeviceIdIsMadeOnceAndKeptAcrossRuns) {
    QTemporaryDir dir;
    QString first;
    {
        auto store = DesktopPushStore::open(dir.path());
        first = store->deviceId();
        // Eight characters of "desktop_" and 32 hex digits.
        EXPECT_EQ(first.size(), 40);
        EXPECT_TRUE(first.startsWith(QStringLiteral("desktop_")));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^desktop_[0-9a-f]{32}$")).match(first).hasMatch());
        EXPECT_EQ(store->deviceId(), first);
    }
    EXPECT_EQ(DesktopPushStore::open(dir.path())->deviceId(), first);

    QTemporaryDir other;
    // An empty stored id counts as none, so a new one is made.
    writeFile(statePath(other), R"({"deviceId":""})");
    const QString fresh = DesktopPushStore::open(other.path())->deviceId();
    EXPECT_EQ(fresh.size(), 40);
    EXPECT_NE(fresh, first);
}

TEST(DesktopPushStore, WithoutAUsableFolderItWorksInMemory) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    writeFile(blocker, "x");
    auto store = DesktopPushStore::open(blocker);  // a file where the folder should be
    EXPECT_FALSE(store->hasFile());
    store->set("sessions", Json(1));
    EXPECT_EQ(*store->get("sessions"), Json(1));
    // With no folder there is no lock file to compete for, and the claim is granted.
    EXPECT_TRUE(store->claimInstall());
}

#ifdef Q_OS_WIN
// Run only as the other process of the case below: exits 0 when it got the lock, 3 when not.
TEST(InstallLockHelper, ClaimsOnce) {
    const QString folder = qEnvironmentVariable("VEPRA_INSTALL_LOCK_FOLDER");
    // In an ordinary run the variable is not set and the helper steps aside.
    if (folder.isEmpty()) GTEST_SKIP() << "started by TheInstallLockIsHeldByOneStoreAtATime";
    // Leaving at once hands the answer over as the exit code. 3 can't be mistaken for the 1 that a
    // failed gtest run returns.
    std::exit(DesktopPushStore::open(folder)->claimInstall() ? 0 : 3);
}
#endif

TEST(DesktopPushStore, TheInstallLockIsHeldByOneStoreAtATime) {
    QTemporaryDir dir;
    auto first = DesktopPushStore::open(dir.path());
    auto second = DesktopPushStore::open(dir.path());
    EXPECT_TRUE(first->claimInstall());
    // Asking again through the store that holds the lock succeeds.
    EXPECT_TRUE(first->claimInstall());
    EXPECT_FALSE(second->claimInstall());

    // Another process is refused too while this one holds it.
#ifdef Q_OS_WIN
    // This program again, claiming through a store of its own.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder goes over in the environment, and the filter keeps the child to the helper case,
    // so it does not start this case again.
    env.insert(QStringLiteral("VEPRA_INSTALL_LOCK_FOLDER"), dir.path());
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InstallLockHelper.ClaimsOnce")});
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 3) << other.readAllStandardOutput().toStdString();
#else
    QProcess flock;
    flock.start(
        QStringLiteral("flock"),
        {QStringLiteral("-n"), dir.filePath(QStringLiteral("morvek_push/install.lock")), QStringLiteral("true")});
    // With -n, flock gives up at once when the lock is taken. It runs "true" only after getting
    // it, so any exit code but 0 means it was refused.
    ASSERT_TRUE(flock.waitForFinished(10000));
    EXPECT_NE(flock.exitCode(), 0);
#endif

    // Destroying the store releases the lock, and the one refused earlier can then claim it.
    first.reset();
    EXPECT_TRUE(second->claimInstall());
}

TEST(DesktopPushStore, OpeningSweepsOnlyStaleTemporariesOfTheStateFile) {
    QTemporaryDir dir;
    writeFile(statePath(dir), R"({"sessions":2})");
    // The leftovers must be there before open(), since opening is what sweeps them.
    const testing_support::LeftTemporaries left(statePath(dir));
    ASSERT_TRUE(left.made());
    auto store = DesktopPushStore::open(dir.path());
    EXPECT_EQ(*store->get("sessions"), Json(2));
    EXPECT_TRUE(left.swept());
}
