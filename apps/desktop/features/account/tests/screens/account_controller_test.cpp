/*
 * Drives the account controller, and the card and dialog on top of it, against a stub account
 * whose outcomes the test sets. The stub is installed as the process-wide account before a
 * container creates the controller, so the controller picks it up when first read. A gate holds a
 * sign-in half-way, two fields choose how an operation fails, and become() plays a change from
 * outside. The cases cover what the state looks like after such a change, after an unexpected
 * exception, and after a clear in the middle of an attempt.
 */
#include "features/account/application/account_controller.h"
#include "features/account/presentation/account_settings_card.h"
#include "features/account/presentation/email_sign_in_dialog.h"
#include "foundation/account/account_access.h"
#include "foundation/core/errors.h"
#include "l10n/app_localizations.h"
#include "testing/gate.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"
#include "ui/widgets/style_util.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::runTask;
using testing_support::startTask;
using testing_support::waitUntil;

// An account whose operations wait for the test and then fail as told.
class StubAccount final : public foundation::AccountAccess {
public:
    bool available() const override { return true; }
    bool signedIn() const override { return signedIn_; }
    std::optional<QString> email() const override { return email_; }

    // Waits at the gate and then fails as told. With no failure set it returns normally but leaves
    // signedIn_ as it was: become() is what changes the stub's account.
    QCoro::Task<void> signInWithEmail(QString, QString) override {
        auto wait = gate->wait();
        co_await std::move(wait);
        fail();
    }
    QCoro::Task<void> sendPasswordReset(QString) override {
        fail();
        co_return;
    }
    QCoro::Task<void> signOut() override {
        fail();
        co_return;
    }

    // Signs in from elsewhere (the account's own restore, another screen).
    void become(bool signedIn, std::optional<QString> email) {
        // Both values are stored before the signal goes out, since a listener may read them back
        // while it is being told.
        signedIn_ = signedIn;
        email_ = std::move(email);
        emit changes();
    }

    // Open from the start, so a sign-in passes straight through. A test that wants to hold an
    // attempt puts a new, closed gate here before it starts one.
    std::shared_ptr<testing_support::Gate> gate = [] {
        auto g = std::make_shared<testing_support::Gate>();
        g->open();
        return g;
    }();
    std::optional<QString> code;
    bool programmingError = false;

private:
    void fail() {
        // A programming error wins over a code when both are set; with neither, the operation
        // succeeds.
        if (programmingError) throw foundation::StateError(QStringLiteral("account torn down"));
        if (code) throw foundation::AccountException(*code);
    }

    bool signedIn_ = false;
    std::optional<QString> email_;
};

class AccountControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLocalizations::setCurrent(AppLocalizations::english());
        foundation::AccountAccess::setInstance(account);
    }
    void TearDown() override {
        // The controller goes with its container while the account it follows is still installed.
        container.reset();
        foundation::AccountAccess::setInstance(nullptr);
    }
    AccountController& controller() { return container->read(accountControllerProvider); }

    testing_support::ScopedErrorSink errors;
    std::shared_ptr<StubAccount> account = std::make_shared<StubAccount>();
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
};

TEST_F(AccountControllerTest, EveryChangeOfTheAccountGivesAFreshState) {
    // Leaves an old failure in the state, so the next step can show that a change of the account
    // wipes it.
    account->code = QStringLiteral("too_many");
    EXPECT_FALSE(runTask(controller().signIn(QStringLiteral("a@b.co"), QStringLiteral("pw"))));
    ASSERT_EQ(controller().state().error, QStringLiteral("too_many"));

    QWidget window;
    auto* card = static_cast<AccountSettingsCard*>(makeAccountSettingsCard(*container, &window));
    ASSERT_NE(card, nullptr);
    // Signed in without a known address: the whole state is replaced, "too_many" included, and the
    // card falls back to its short sentence.
    account->become(true, std::nullopt);
    EXPECT_EQ(controller().state(), (AccountState{true, std::nullopt, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(ui::plainText(card->line()), QStringLiteral("Signed in."));
    account->become(true, QStringLiteral("a@b.co"));
    EXPECT_EQ(ui::plainText(card->line()), QStringLiteral("Signed in as a@b.co. Use the same e-mail on your phone."));

    // Gone with its container: later changes reach nobody.
    container.reset();
    // With the controller destroyed, this signal must not reach a dangling listener; the test
    // passes by getting through it.
    account->become(false, std::nullopt);
}

TEST_F(AccountControllerTest, AFailureThatIsNoAccountFailureStillEndsTheBusyState) {
    account->programmingError = true;
    // An exception that is not an AccountException passes on to the caller. It ends the busy state
    // but leaves no code, as there is no sentence to show for it.
    EXPECT_THROW(runTask(controller().signOut()), foundation::StateError);
    EXPECT_FALSE(controller().state().busy);
    EXPECT_EQ(controller().state().error, std::nullopt);

    // From the dialog: reported under the screen's area, and the dialog can be used again.
    QWidget window;
    window.show();
    auto shown = startTask(showEmailSignIn(&window, *container));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget()); }));
    auto* dialog = qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget());
    QTest::keyClicks(dialog->emailField(), QStringLiteral("a@b.co"));
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("long-password"));
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !errors.reports().isEmpty(); }));
    // "account" is the area the dialog hands to guarded, which catches what submit() throws and
    // reports it; the rest is the exception's own text.
    EXPECT_EQ(errors.reports().first(), QStringLiteral("account: Bad state: account torn down"));
    EXPECT_TRUE(dialog->continueButton()->isEnabled());
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    EXPECT_FALSE(shown.finished());
    // Closing the dialog is what lets the waiting task finish, with false as its answer.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
    EXPECT_FALSE(shown.result());
}

TEST_F(AccountControllerTest, AnAttemptOverTakenByAClearLeavesTheNewStateAlone) {
    // A new gate is closed, so the attempt below stays busy until the test opens it.
    account->gate = std::make_shared<testing_support::Gate>();
    account->code = QStringLiteral("offline");
    auto attempt = startTask(controller().signIn(QStringLiteral("a@b.co"), QStringLiteral("pw")));
    EXPECT_TRUE(controller().state().busy);
    // The dialog opens again while the old attempt still waits.
    controller().clear();
    // The clear ends the busy state at once, without waiting for the attempt.
    EXPECT_FALSE(controller().state().busy);
    account->gate->open();
    ASSERT_TRUE(waitUntil([&] { return attempt.finished(); }));
    EXPECT_FALSE(attempt.result());
    // The late "offline" belongs to the overtaken attempt: it answers false but must not write its
    // failure into the cleared state.
    EXPECT_EQ(controller().state().error, std::nullopt);
}

}  // namespace
}  // namespace vepra
