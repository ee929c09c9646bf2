/*
 * Checks the account access used when no service is installed, its replacement by another
 * instance, and the text of its exception. The instance is shared by the whole process, so the
 * test that installs one has to restore the default before it ends.
 */
#include "foundation/account/account_access.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace foundation;
using testing_support::runTask;

TEST(AccountAccessDefault, IsNoAccountWithoutService) {
    auto access = AccountAccess::instance();
    ASSERT_NE(access, nullptr);
    EXPECT_NE(dynamic_cast<NoAccount*>(access.get()), nullptr);
    EXPECT_FALSE(access->available());
    EXPECT_FALSE(access->signedIn());
    EXPECT_EQ(access->email(), std::nullopt);

    // Counts change signals; it must still be 0 after a refused sign-in, a password reset and a
    // sign-out.
    int fired = 0;
    auto watch = QObject::connect(access.get(), &AccountAccess::changes, [&] { ++fired; });
    try {
        runTask(access->signInWithEmail(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        // Reached only when sign-in did not throw, which fails the test.
        ADD_FAILURE() << "sign-in without a service succeeded";
    } catch (const AccountException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("off"));
    }
    // Unlike sign-in, these two have to finish quietly when there is no service.
    EXPECT_NO_THROW(runTask(access->sendPasswordReset(QStringLiteral("a@b.c"))));
    EXPECT_NO_THROW(runTask(access->signOut()));
    EXPECT_EQ(fired, 0);
    // The lambda holds `fired` by reference and the access object may outlive this test, so the
    // connection is cut here.
    QObject::disconnect(watch);
}

TEST(AccountAccessDefault, InstalledInstanceIsSeenAndNullRestoresDefault) {
    // Answers the opposite of the default for availability, sign-in and email, so the checks below
    // can tell which instance they got.
    class Fake : public AccountAccess {
    public:
        bool available() const override { return true; }
        bool signedIn() const override { return true; }
        std::optional<QString> email() const override { return QStringLiteral("me@x.org"); }
        QCoro::Task<void> signInWithEmail(QString, QString) override { co_return; }
        QCoro::Task<void> sendPasswordReset(QString) override { co_return; }
        QCoro::Task<void> signOut() override { co_return; }
    };
    AccountAccess::setInstance(std::make_shared<Fake>());
    EXPECT_TRUE(AccountAccess::instance()->available());
    EXPECT_EQ(AccountAccess::instance()->email(), QStringLiteral("me@x.org"));
    // Null brings the default back; without this the fake would stay for tests run later in the
    // same process.
    AccountAccess::setInstance(nullptr);
    EXPECT_FALSE(AccountAccess::instance()->available());
}

TEST(AccountExceptionText, CodeBetweenParentheses) {
    struct Case {
        const char* code;
        const char* text;
    } cases[] = {
        {"too_many", "AccountException(too_many)"}, {"off", "AccountException(off)"}, {"", "AccountException()"}};
    for (const auto& c : cases) {
        AccountException e{QString::fromLatin1(c.code)};
        EXPECT_EQ(e.toString(), QString::fromLatin1(c.text));
        // The same text must come out when the exception is known only through a pointer to it,
        // and an empty code still keeps its parentheses.
        EXPECT_EQ(describeException(std::make_exception_ptr(e)), QString::fromLatin1(c.text));
    }
}
