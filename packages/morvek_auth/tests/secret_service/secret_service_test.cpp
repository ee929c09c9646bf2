/*
 * Checks against a real keyring process that the session file is sealed under a key kept in the
 * secret service and not beside it, and that an existing key file is moved into the keyring. The
 * suite starts one keyring for the fixture's tests, while each test has its own temporary folder.
 * Values are written through one storage object and read through a new one, so they have to come
 * from the file and the key store.
 */
#include "morvek_auth/session/session_key_store.h"
#include "morvek_auth/session/windows_session_storage.h"

#include "testing/file_mode.h"
#include "testing/left_temporaries.h"
#include "testing/private_keyring.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvek_auth {
namespace {

using testing_support::runTask;

// One real gnome-keyring for the whole program: the secret service libraries keep their bus.
class SecretServiceTest : public ::testing::Test {
protected:
    // Notes why there is no keyring and leaves the verdict to SetUp: a missing program fails each
    // test, while a keyring that does not start skips it.
    static void SetUpTestSuite() {
        if (auto missing = testing_support::PrivateKeyring::missingProgram()) {
            missingProgram = *missing;
            return;
        }
        keyring = new testing_support::PrivateKeyring;
        if (!keyring->start()) {
            why = keyring->why();
            delete keyring;
            keyring = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete keyring;
        keyring = nullptr;
    }
    void SetUp() override {
        // scripts/setup.sh installs both; a machine without them is set up wrong.
        ASSERT_TRUE(missingProgram.isEmpty()) << missingProgram.toStdString() << " is not installed";
        if (!keyring) GTEST_SKIP() << "no secret service could start here: " << why.toStdString();
    }

    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static std::optional<QString> readFresh(const QString& path, const QString& key) {
        WindowsSessionStorage storage(path);
        return runTask(storage.read(key));
    }

    static inline testing_support::PrivateKeyring* keyring = nullptr;
    static inline QString missingProgram;
    static inline QString why;

    QTemporaryDir dir;
    // Declared after dir because members are initialised in order and this path is built from it.
    QString file = dir.filePath(QStringLiteral("support/Vepra/vepra-session.dpapi"));
};

TEST_F(SecretServiceTest, TheKeyLivesInTheSecretServiceSoACopyOfTheFolderOpensNothing) {
    {
        WindowsSessionStorage storage(file);
        runTask(storage.write("morvek_auth.x.refresh", "refresh-secret-123"));
    }
    const QByteArray bytes = contents(file);
    EXPECT_TRUE(bytes.startsWith("VSS1"));
    EXPECT_FALSE(bytes.contains("refresh-secret-123"));
    EXPECT_EQ(testing_support::fileMode(file), 0600);
    // Nothing beside the session file can open it.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("vepra-session.dpapi")});
    const std::optional<QByteArray> key = runTask(SecretServiceKeyStore(file).read());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32);

    // The next run on this computer opens it.
    EXPECT_EQ(readFresh(file, "morvek_auth.x.refresh"), "refresh-secret-123");

    // A backup or sync of the folder, opened elsewhere, reads as signed out.
    const QString copy = dir.filePath(QStringLiteral("copy/Vepra/vepra-session.dpapi"));
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // The bytes are the same, but the key is looked up by the session file's path, so the new path
    // finds none.
    ASSERT_TRUE(QFile::copy(file, copy));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readFresh(copy, "morvek_auth.x.refresh"), std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("MorvekAuth: the saved session could not be opened, signed out"), std::string::npos);
    // The service did answer and had no key for this path, so the notice about falling back to a
    // key file must not appear.
    EXPECT_EQ(printed.find("no secret service answers"), std::string::npos);

    // Without its key in the keyring (another computer), the file itself opens nothing either.
    runTask(SecretServiceKeyStore(file).remove());
    EXPECT_EQ(readFresh(file, "morvek_auth.x.refresh"), std::nullopt);
}

TEST_F(SecretServiceTest, AKeyFileLeftByAnOlderBuildMovesIntoTheSecretService) {
    const QString keyFile = file + QStringLiteral(".key");
    {
        // What an older build left: the session sealed under an owner-only key file.
        WindowsSessionStorage older(
            file, SessionProtection(file, SessionKeyStores{nullptr, std::make_shared<KeyFileStore>(keyFile)}));
        ::testing::internal::CaptureStderr();
        // The null first store leaves the key file as the one place for the key. The notice this
        // prints is captured and dropped.
        runTask(older.write("k", "kept-through-the-upgrade"));
        ::testing::internal::GetCapturedStderr();
    }
    // Taken before the first read below, because that read deletes the key file.
    const QByteArray oldKey = contents(keyFile);
    ASSERT_EQ(oldKey.size(), 32);

    EXPECT_EQ(readFresh(file, "k"), "kept-through-the-upgrade");
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    // The key moves unchanged, so the session file stays readable without being sealed again; the
    // next read shows this with the key file gone.
    EXPECT_EQ(runTask(SecretServiceKeyStore(file).read()), oldKey);
    EXPECT_EQ(readFresh(file, "k"), "kept-through-the-upgrade");

    // Later writes need no key file either.
    {
        WindowsSessionStorage storage(file);
        runTask(storage.write("k", "next"));
    }
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    EXPECT_EQ(readFresh(file, "k"), "next");
}

// A read that finds no key still cleans up: the temporaries lie beside a key file that was never
// made.
TEST(KeyFileStore, ReadingSweepsOnlyStaleTemporariesOfTheKeyFile) {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("session.key"));
    const testing_support::LeftTemporaries left(keyFile);
    ASSERT_TRUE(left.made());
    EXPECT_EQ(runTask(KeyFileStore(keyFile).read()), std::nullopt);
    EXPECT_TRUE(left.swept());
}

}  // namespace
}  // namespace morvek_auth
