/*
 * Drives the brand's account against a local fake of the account service and checks both the
 * requests it sends and what it leaves on disk. The fixture initialises the sign-in client first,
 * then loads the address file, then builds the account over it. A call goes from the account
 * through the client to the fake, which records it; the outcome comes back as an account code, the
 * client's current user, the `changes` signal and the bytes of the address file. The final test
 * needs no service and works on the address file alone.
 */
#include "brand_vepra/account/vepra_account.h"

#include "testing/fake_account_service.h"
#include "testing/file_mode.h"
#include "testing/left_temporaries.h"
#include "testing/memory_auth_storage.h"
#include "testing/run_task.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brand_vepra {
namespace {

using foundation::AccountException;
using morvek_auth::MorvekAuth;
using morvek_auth::MorvekAuthException;
using testing_support::FakeAccountService;
using testing_support::FakeReply;
using testing_support::runTask;

// Members are released in reverse order, so the fixture lets go of the account and the client
// before the fake service they talk to and the folder they write in.
class VepraAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        morvek_auth::MorvekAuthOptions options;
        options.apiKey = QStringLiteral("mvk_test") + QString(48, 'a');
        options.baseUrl = service.baseUrl();
        // The account is not handed this client, yet its calls change this client's user, so the
        // client has to be initialised before the account is used.
        auth = runTask(MorvekAuth::initialize(storage, options));
        emailAuth = std::make_shared<MorvekEmailAuth>(emailFile);
        // Neither the file nor its `support` folder exists yet, so every test also passes through
        // a load that finds nothing.
        runTask(emailAuth->load());
        // The callback only counts its calls, which lets a test see that a sign-in ran it once.
        account = std::make_shared<VepraAccount>(emailAuth, [this]() -> QCoro::Task<void> {
            ++followed;
            co_return;
        });
    }
    QByteArray emailFileText() const {
        QFile file(emailFile);
        // The marker keeps an absent file apart from an empty one: a failed first sign-in leaves
        // no file, a sign-out leaves an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString codeOf(QCoro::Task<void> task) {
        try {
            runTask(std::move(task));
        } catch (const AccountException& error) {
            return error.code();
        }
        return QStringLiteral("<none>");
    }

    FakeAccountService service;
    std::shared_ptr<testing_support::MemoryAuthStorage> storage =
        std::make_shared<testing_support::MemoryAuthStorage>();
    QTemporaryDir dir;
    // Built from `dir`, so `dir` has to stay declared above it.
    QString emailFile = dir.filePath(QStringLiteral("support/vepra-account-email"));
    std::shared_ptr<MorvekAuth> auth;
    std::shared_ptr<MorvekEmailAuth> emailAuth;
    std::shared_ptr<VepraAccount> account;
    int followed = 0;
};

TEST_F(VepraAccountTest, AFirstSignInLinksTheAddressToTheAnonymousUser) {
    runTask(auth->signInAnonymously());
    // Copied before the sign-in, because linking has to keep this very id while the user turns
    // from anonymous to signed in.
    const QString anonymousId = auth->currentUser()->id;
    QSignalSpy changes(account.get(), &foundation::AccountAccess::changes);
    EXPECT_TRUE(account->available());
    // An anonymous user exists by now, but it does not count as signed in.
    EXPECT_FALSE(account->signedIn());

    runTask(account->signInWithEmail("  Ana@Example.COM ", "long-password"));
    const auto links = service.requestsTo("/v1/link/password");
    ASSERT_EQ(links.size(), 1u);
    // The whole body is compared, so the address must already be trimmed and in lower case, the
    // password untouched, and no further field may be sent.
    EXPECT_EQ(FakeAccountService::bodyOf(links[0]),
              FakeAccountService::Json({{"email", "ana@example.com"}, {"password", "long-password"}}));
    // The link was accepted, so the fallback to a plain sign-in must not run.
    EXPECT_TRUE(service.requestsTo("/v1/password/sign-in").empty());
    EXPECT_EQ(auth->currentUser()->id, anonymousId);
    EXPECT_TRUE(account->signedIn());
    EXPECT_EQ(account->email(), "ana@example.com");
    EXPECT_EQ(emailFileText(), "ana@example.com");
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(followed, 1);

    // The same address again: nothing is asked, the change is still announced.
    service.server().clear();
    // The password differs from the one used above and still passes: with the address already
    // signed in no request is made, so nothing compares it.
    runTask(account->signInWithEmail("ana@example.com", "any"));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(changes.size(), 2);
}

// The full path from no user at all: an anonymous user is made, the link is tried and refused
// because the address has an account, and a plain sign-in follows. The anonymous id is given up
// for the existing one.
TEST_F(VepraAccountTest, AnAddressWithAnAccountSignsInToItAfterTheLinkIsRefused) {
    const QString existing = service.addAccount("bo@example.com", "bo-password");
    runTask(account->signInWithEmail("bo@example.com", "bo-password"));
    EXPECT_EQ(service.requestsTo("/v1/anonymous").size(), 1u);  // no user yet: one is made first
    EXPECT_EQ(service.requestsTo("/v1/link/password").size(), 1u);
    EXPECT_EQ(service.requestsTo("/v1/password/sign-in").size(), 1u);
    EXPECT_EQ(auth->currentUser()->id, existing);
    EXPECT_TRUE(account->signedIn());

    // Signed in with one address, another one signs in directly.
    const QString other = service.addAccount("cy@example.com", "cy-password");
    // Forgets the requests so far, so that the counts below cover this sign-in alone.
    service.server().clear();
    runTask(account->signInWithEmail("cy@example.com", "cy-password"));
    EXPECT_TRUE(service.requestsTo("/v1/link/password").empty());
    EXPECT_EQ(service.requestsTo("/v1/password/sign-in").size(), 1u);
    EXPECT_EQ(auth->currentUser()->id, other);
    EXPECT_EQ(account->email(), "cy@example.com");

    service.server().clear();
    // The account exists, so only the password is at fault, and the failed attempt must leave the
    // earlier address in place.
    EXPECT_EQ(codeOf(account->signInWithEmail("bo@example.com", "wrong")), "wrong_password");
    EXPECT_EQ(account->email(), "cy@example.com");
}

TEST_F(VepraAccountTest, InputIsCheckedBeforeAnyRequest) {
    struct Case {
        const char* email;
        const char* password;
        const char* code;
    };
    // The addresses fail for a domain without a dot, an inner space, a second @, nothing before
    // the @, a trailing dot and no text at all. The last case has a good address, so it reaches
    // the password check, where an empty password already counts as a wrong one.
    for (const Case& c : {Case{"ana@example", "pw", "invalid_email"}, Case{"ana example@x.io", "pw", "invalid_email"},
                          Case{"ana@@x.io", "pw", "invalid_email"}, Case{"@x.io", "pw", "invalid_email"},
                          Case{"ana@x.", "pw", "invalid_email"}, Case{"", "pw", "invalid_email"},
                          Case{"ana@x.io", "", "wrong_password"}}) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(codeOf(account->signInWithEmail(c.email, c.password)), c.code);
    }
    // Asked once after the loop, this covers all the cases together.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(VepraAccountTest, ServiceFailuresBecomeAccountCodes) {
    struct Case {
        const char* serviceCode;
        const char* accountCode;
    };
    // The last three service codes share "failed", so a caller cannot tell them apart.
    for (const Case& c : {Case{"NETWORK_ERROR", "offline"}, Case{"INVALID_CREDENTIALS", "wrong_password"},
                          Case{"WEAK_PASSWORD", "weak_password"}, Case{"INVALID_INPUT", "invalid_email"},
                          Case{"EMAIL_NOT_VERIFIED", "email_not_verified"}, Case{"RATE_LIMITED", "too_many"},
                          Case{"METHOD_DISABLED", "off"}, Case{"PROVIDER_ALREADY_LINKED", "failed"},
                          Case{"EMAIL_TAKEN", "failed"}, Case{"UNKNOWN", "failed"}}) {
        EXPECT_EQ(accountCodeFor(MorvekAuthException(c.serviceCode, "m")), c.accountCode) << c.serviceCode;
    }

    // With an anonymous user in place the next request is the link itself, which is the one
    // overridden below.
    runTask(auth->signInAnonymously());
    QSignalSpy changes(account.get(), &foundation::AccountAccess::changes);
    EXPECT_EQ(codeOf(account->signInWithEmail("ana@example.com", "short")), "weak_password");
    // The body carries no code, so "too_many" can only come from the status 429.
    service.override("/v1/link/password", FakeReply::json(429, "{}"));
    EXPECT_EQ(codeOf(account->signInWithEmail("ana@example.com", "long-password")), "too_many");
    // An answer that breaks off inside its body has to count as a lost connection, not as a bad
    // reply from the service.
    service.override("/v1/link/password", FakeReply::of(FakeReply::Mode::cutBody, "{\"a\":\"bcdefgh\"}"));
    EXPECT_EQ(codeOf(account->signInWithEmail("ana@example.com", "long-password")), "offline");
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(account->signedIn());
    // After three failures the file has not even been created, which an empty text here would not
    // show.
    EXPECT_EQ(emailFileText(), "<missing>");
}

TEST_F(VepraAccountTest, SignOutKeepsAFreshAnonymousUser) {
    runTask(account->signInWithEmail("ana@example.com", "long-password"));
    const QString id = auth->currentUser()->id;
    // Attached after the first sign-in, so the counts below start with the sign-out.
    QSignalSpy changes(account.get(), &foundation::AccountAccess::changes);
    runTask(account->signOut());
    EXPECT_FALSE(account->signedIn());
    EXPECT_EQ(account->email(), std::nullopt);
    ASSERT_TRUE(auth->currentUser());
    EXPECT_TRUE(auth->currentUser()->anonymous);
    // The new anonymous user must not carry on the id that belongs to the address.
    EXPECT_NE(auth->currentUser()->id, id);
    // The file is emptied and not removed; a removed one would read "<missing>".
    EXPECT_EQ(emailFileText(), "");
    EXPECT_EQ(changes.size(), 1);

    // Without network the local session is gone already, the stored address stays, nothing is announced.
    runTask(account->signInWithEmail("ana@example.com", "long-password"));
    service.override("/v1/anonymous", FakeReply::of(FakeReply::Mode::cutBody, "{\"a\":\"bcdefgh\"}"));
    EXPECT_EQ(codeOf(account->signOut()), "offline");
    EXPECT_FALSE(auth->currentUser());
    EXPECT_FALSE(account->signedIn());
    EXPECT_EQ(emailFileText(), "ana@example.com");
    // One from the first sign-out and one from the second sign-in; the failed sign-out adds none.
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(VepraAccountTest, TheAddressFileIsReadableByItsOwnerOnly) {
    // An older build left it readable by everyone.
    QDir().mkpath(QFileInfo(emailFile).absolutePath());
    // 0644 lets group and others read. The file exists before the first write, so the test shows
    // that replacing the text also narrows the mode to 0600, owner read and write.
    ASSERT_TRUE(testing_support::writeWithMode(emailFile, "old@example.com", 0644));
    runTask(account->signInWithEmail("ana@example.com", "long-password"));
    EXPECT_EQ(emailFileText(), "ana@example.com");
    EXPECT_EQ(testing_support::fileMode(emailFile), 0600);
    runTask(account->signOut());
    EXPECT_EQ(emailFileText(), "");
    // Checked again because the sign-out writes the file anew and could bring wider rights back.
    EXPECT_EQ(testing_support::fileMode(emailFile), 0600);
}

TEST_F(VepraAccountTest, PasswordResetSendsTheAddressTrimmedAndInLowerCase) {
    QSignalSpy changes(account.get(), &foundation::AccountAccess::changes);
    runTask(account->sendPasswordReset(" Ana@Example.com\t"));
    const auto forgot = service.requestsTo("/v1/password/forgot");
    ASSERT_EQ(forgot.size(), 1u);
    EXPECT_EQ(FakeAccountService::bodyOf(forgot[0]), FakeAccountService::Json({{"email", "ana@example.com"}}));
    // Here the code in the body decides, unlike the bare 429 of the failure test.
    service.override("/v1/password/forgot", FakeReply::json(400, R"({"code":"INVALID_INPUT","message":"no"})"));
    EXPECT_EQ(codeOf(account->sendPasswordReset("x")), "invalid_email");
    EXPECT_EQ(changes.size(), 0);
}

TEST_F(VepraAccountTest, TheStoredAddressIsReadTrimmedAndADamagedFileReadsAsNone) {
    struct Case {
        const char* name;
        // None means that no file is written; an empty array means a file of zero bytes.
        std::optional<QByteArray> bytes;
        std::optional<QString> email;
    };
    // The byte 0xff can never occur in UTF-8. One such byte makes the whole address read as none,
    // so no half-decoded address is shown.
    const std::vector<Case> cases = {
        {"address", QByteArray("  ana@example.com \n"), QStringLiteral("ana@example.com")},
        {"empty", QByteArray(), std::nullopt},
        {"blank", QByteArray(" \n"), std::nullopt},
        {"not UTF-8", QByteArray("ana\xff@x.io"), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    QDir().mkpath(QFileInfo(emailFile).absolutePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the case before, or the "missing" case would find the bytes of "not
        // UTF-8".
        QFile::remove(emailFile);
        if (c.bytes) {
            // The block closes the file at its end, so the bytes are on disk before the load.
            QFile file(emailFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.bytes);
        }
        MorvekEmailAuth loaded(emailFile);
        runTask(loaded.load());
        EXPECT_EQ(loaded.email(), c.email);
    }

    // Signed out, the stored address is not shown.
    runTask(emailAuth->saveEmail(QStringLiteral("ana@example.com")));
    EXPECT_EQ(account->email(), std::nullopt);
    // A file that cannot be written is no failure.
    MorvekEmailAuth blocked(dir.filePath(QStringLiteral("support/vepra-account-email/inside")));
    // The path leads through the address file as if it were a folder, so nothing can be created
    // there. The address is still held in memory.
    runTask(blocked.saveEmail(QStringLiteral("x@y.z")));
    EXPECT_EQ(blocked.email(), "x@y.z");
}

TEST(MorvekEmailAuthFile, LoadingSweepsOnlyStaleTemporariesOfTheFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("support/vepra-account-email"));
    ASSERT_TRUE(testing_support::writeAged(file, 0, "ana@example.com"));
    const testing_support::LeftTemporaries left(file);
    // Checked before the load: leftovers that were never made would look the same as leftovers
    // swept away.
    ASSERT_TRUE(left.made());
    MorvekEmailAuth loaded(file);
    runTask(loaded.load());
    EXPECT_EQ(loaded.email(), QStringLiteral("ana@example.com"));
    EXPECT_TRUE(left.swept());
}

}  // namespace
}  // namespace brand_vepra
