/*
 * Covers the storage when the key sits in a file beside the session: sealed round trips, damage to
 * either file, the notice about the key file, and a sign-in client restored from disk. The fixture
 * rules out the secret service before each test and gives each one a fresh folder. readBack plays
 * the next run by opening a new storage object, and overwrite plants damaged or hand-made bytes in
 * between. The key file checks are compiled outside Windows only.
 */
#include "morvek_auth/session/windows_session_storage.h"

#include "foundation/core/json.h"
#include "morvek_auth/auth/morvek_auth.h"
#include "testing/fake_account_service.h"
#include "testing/private_keyring.h"
#include "testing/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace morvek_auth {
namespace {

using testing_support::runTask;

class SessionStorageTest : public ::testing::Test {
protected:
    // These tests keep the key in its fallback file; the secret service has tests of its own.
    void SetUp() override { testing_support::pinNoSecretService(); }

#ifndef Q_OS_WIN
    // Keeps the permission bits alone: a regular file with st_mode 0100600 gives 0600. A failed
    // stat gives -1, which matches no expected mode.
    static int mode(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
        return static_cast<int>(info.st_mode & 0777);
    }
#endif
    QByteArray contents(const QString& path) const {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    void overwrite(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        // The assertion returns from this helper alone, not from the calling test. Truncating
        // matters when the new bytes are shorter, as in the cut-short case, since an old tail
        // would otherwise remain.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // Reads a fresh storage, as the next run of the program would, and what it printed.
    std::pair<std::optional<QString>, std::string> readBack(const QString& key) {
        WindowsSessionStorage storage(file);
        ::testing::internal::CaptureStderr();
        auto value = runTask(storage.read(key));
        return {value, ::testing::internal::GetCapturedStderr()};
    }

    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("support/Vepra/vepra-session.dpapi"));
};

TEST_F(SessionStorageTest, KeepsTheSessionProtectedForTheNextRun) {
    {
        WindowsSessionStorage storage(file);
        EXPECT_EQ(runTask(storage.read("a")), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(file));
        runTask(storage.write("morvek_auth.x.refresh", "refresh-secret-123"));
        runTask(storage.write("morvek_auth.x.user", R"({"id":"u1"})"));
    }
    EXPECT_TRUE(QFileInfo::exists(file));  // folder made on the way
    const QByteArray bytes = contents(file);
    EXPECT_FALSE(bytes.contains("refresh-secret-123"));
    EXPECT_FALSE(bytes.contains("morvek_auth"));
#ifndef Q_OS_WIN
    const QString key = file + ".key";
    EXPECT_EQ(QFileInfo(key).size(), 32);
    EXPECT_EQ(mode(file), 0600);
    EXPECT_EQ(mode(key), 0600);
#endif
    EXPECT_EQ(readBack("morvek_auth.x.refresh").first, "refresh-secret-123");

    // Removing what is not there leaves the file alone; removing an entry rewrites it.
    WindowsSessionStorage storage(file);
    runTask(storage.remove("absent"));
    EXPECT_EQ(contents(file), bytes);
    runTask(storage.remove("morvek_auth.x.refresh"));
    EXPECT_NE(contents(file), bytes);
    EXPECT_EQ(readBack("morvek_auth.x.refresh").first, std::nullopt);
    EXPECT_EQ(readBack("morvek_auth.x.user").first, R"({"id":"u1"})");
}

#ifndef Q_OS_WIN
TEST_F(SessionStorageTest, AFileThatDoesNotOpenReadsAsSignedOutAndIsReplacedByTheNextWrite) {
    {
        WindowsSessionStorage storage(file);
        runTask(storage.write("k", "refresh-secret-123"));
    }
    const QByteArray good = contents(file);
    const QByteArray goodKey = contents(file + ".key");
    QByteArray flipped = good;
    // One flipped bit must make the whole file fail to open, not come back as an altered value.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    QByteArray otherKey = goodKey;
    otherKey[0] = static_cast<char>(otherKey[0] ^ 0x80);

    struct Case {
        const char* name;
        QByteArray session;
        std::optional<QByteArray> key;  // none: the key file is gone
    };
    // Each case breaks one of the two files and leaves the other good, so a result can be put down
    // to that file. A key cut from 32 to 16 bytes and a missing key must end in the same
    // signed-out result as altered session bytes.
    const std::vector<Case> cases = {
        {"a changed byte", flipped, goodKey},    {"cut short", good.left(10), goodKey},
        {"plain JSON", R"({"k":"v"})", goodKey}, {"another user's key", good, otherKey},
        {"no key", good, std::nullopt},          {"a damaged key", good, goodKey.left(16)},
        {"empty", QByteArray(), goodKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is set up again on each turn, because the write at the end of the previous
        // turn replaced it.
        overwrite(file, c.session);
        if (c.key) {
            overwrite(file + ".key", *c.key);
        } else {
            QFile::remove(file + ".key");
        }
        const auto [value, printed] = readBack("k");
        EXPECT_EQ(value, std::nullopt);
        EXPECT_NE(printed.find("MorvekAuth: the saved session could not be opened, signed out"), std::string::npos);
        EXPECT_EQ(printed.find("refresh-secret"), std::string::npos);

        WindowsSessionStorage storage(file);
        // Whatever was damaged, key included, must not block the next write, which has to leave a
        // pair of files that opens again.
        runTask(storage.write("k", "fresh"));
        EXPECT_EQ(readBack("k").first, "fresh");
        overwrite(file + ".key", goodKey);
    }
}

TEST_F(SessionStorageTest, WithoutASecretServiceTheKeyFileIsUsedAndSaidInOneLine) {
    ::testing::internal::CaptureStderr();
    {
        WindowsSessionStorage storage(file);
        runTask(storage.write("k", "refresh-secret-123"));
        runTask(storage.write("k", "refresh-secret-456"));
    }
    // Ends this capture before readBack starts its own, since gtest allows one stderr capture at a
    // time.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const auto [value, later] = readBack("k");
    EXPECT_EQ(value, "refresh-secret-456");
    EXPECT_EQ(later, "");
    const std::string line = "MorvekAuth: no secret service answers; the session key is kept in " +
                             (file + ".key").toStdString() + ", readable by this user only\n";
    // Two writes, one expected line: comparing the whole text instead of searching in it makes a
    // repeated notice fail.
    EXPECT_EQ(printed, line);
    EXPECT_EQ(mode(file + ".key"), 0600);
}

TEST_F(SessionStorageTest, ValuesThatAreNotTextsComeBackAsTheirTextForms) {
    SessionProtection protection(file);
    // QFile does not create parent folders, and overwrite bypasses the storage that would have
    // made them.
    QDir().mkpath(QFileInfo(file).absolutePath());
    overwrite(file, runTask(protection.protect(R"({"n":5,"d":2.5,"b":true,"o":{"x":1},"s":"t"})")));
    WindowsSessionStorage storage(file);
    EXPECT_EQ(runTask(storage.read("n")), "5");
    EXPECT_EQ(runTask(storage.read("d")), "2.5");
    EXPECT_EQ(runTask(storage.read("b")), "true");
    EXPECT_EQ(runTask(storage.read("o")), R"({"x":1})");
    EXPECT_EQ(runTask(storage.read("s")), "t");

    // A sealed file that opens but holds a list has no entries, so the key reads as absent and not
    // as an error.
    overwrite(file, runTask(protection.protect("[1,2]")));
    EXPECT_EQ(readBack("n").first, std::nullopt);
}
#endif

TEST_F(SessionStorageTest, TheSignInClientRestoresItsSessionFromTheFile) {
    testing_support::FakeAccountService service;
    MorvekAuthOptions options;
    options.apiKey = QStringLiteral("mvk_test") + QString(48, 'a');
    options.baseUrl = service.baseUrl();
    QString userId;
    {
        // Only the id is carried out of this scope; the second client gets a storage object of its
        // own and has to find the user in the file.
        auto auth = runTask(MorvekAuth::initialize(std::make_shared<WindowsSessionStorage>(file), options));
        userId = runTask(auth->signInAnonymously()).id;
    }
    auto restored = runTask(MorvekAuth::initialize(std::make_shared<WindowsSessionStorage>(file), options));
    ASSERT_TRUE(restored->currentUser());
    EXPECT_EQ(restored->currentUser()->id, userId);
    const auto token = runTask(restored->getToken());
    ASSERT_TRUE(token);
    // Asking the service whose token this is shows that the restored session still works and is
    // not just a remembered id.
    EXPECT_EQ(service.userOfAccess(*token), userId);
    EXPECT_FALSE(contents(file).contains(token->toUtf8()));

    runTask(restored->signOut());
    // A third client shows that signing out also cleared what the next run reads.
    auto signedOut = runTask(MorvekAuth::initialize(std::make_shared<WindowsSessionStorage>(file), options));
    EXPECT_FALSE(signedOut->currentUser());
}

}  // namespace
}  // namespace morvek_auth
