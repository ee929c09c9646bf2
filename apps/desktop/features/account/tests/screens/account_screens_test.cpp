/*
 * Runs the account card and the sign-in dialog as a user would, with key presses and mouse clicks,
 * over the fixture's real account layers and fake HTTP service. Since the work runs in coroutines,
 * a test starts the dialog as a task, waits until it is the active modal widget, acts on it, and
 * then waits for a visible result or for the task's answer. Checks are made at both ends: the
 * texts and buttons on screen, and the requests that reached the service. Replies can be
 * overridden to force a failure, or held behind a gate to look at the state in between. The last
 * tests measure geometry, to see that the dialog fits its window.
 */
#include "features/account/tests/screens/account_fixture.h"

#include "features/account/presentation/account_texts.h"
#include "testing/gate.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <QFontMetricsF>

namespace vepra {
namespace {

using testing_support::FakeAccountService;
using testing_support::FakeReply;
using testing_support::runTask;
using testing_support::startTask;
using testing_support::waitUntil;

// Builds the service's error body around the code: RATE_LIMITED gives
// {"code":"RATE_LIMITED","message":"no"}. The code is pasted in unescaped, so it must hold no
// quotes or backslashes.
FakeReply serviceError(int status, const char* code) {
    return FakeReply::json(status, QByteArray(R"({"code":")") + code + R"(","message":"no"})");
}

QString text(const QLabel* label) { return ui::plainText(label); }

// Types into the dialog's fields as a user would.
void type(EmailSignInDialog* dialog, const QString& email, const QString& password) {
    // The keys add to what a field already holds, so this expects a freshly opened dialog with
    // empty fields.
    QTest::keyClicks(dialog->emailField(), email);
    QTest::keyClicks(dialog->passwordField(), password);
}

TEST_F(AccountScreensTest, SignsInFromTheCardAndTheCardFollows) {
    AccountSettingsCard& card = showCard();
    EXPECT_EQ(card.heading()->label(), QStringLiteral("Account"));
    EXPECT_EQ(text(card.line()), accountSignedOutHint(AppLocalizations::english()));
    EXPECT_TRUE(card.signInButton()->isVisible());
    EXPECT_EQ(card.signInButton()->text(), QStringLiteral("Sign in with e-mail"));
    EXPECT_FALSE(card.signOutButton()->isVisible());

    QTest::mouseClick(card.signInButton(), Qt::LeftButton);
    // The click merely starts the coroutine that opens the dialog, so the test has to let the
    // event loop run until the dialog is up.
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EmailSignInDialog* dialog = openDialog();
    EXPECT_EQ(dialog->focusWidget(), dialog->emailField());
    EXPECT_EQ(text(dialog->titleLabel()), QStringLiteral("Sign in with e-mail"));
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    EXPECT_FALSE(dialog->resetNote()->isVisible());
    // The paragraphs wrap at their width as shown, and never after the hyphen of "e-mail".
    for (QLabel* paragraph : {dialog->hintLabel(), dialog->noteLabel()}) {
        // A label does not tell where it broke its lines, so the same text is laid out again with
        // the same font, wrap mode and width.
        QTextLayout layout(paragraph->text(), paragraph->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(paragraph->contentsRect().width());
            // The blank at which a line wraps still counts as part of that line; without trimming
            // it would hide a hyphen before it.
            lines << paragraph->text().mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        for (const QString& line : lines) EXPECT_FALSE(line.endsWith(QLatin1Char('-'))) << lines.join('|').toStdString();
        // At a width that would have broken it there.
        QTextLayout narrow(QStringLiteral("with the same e-\u2060mail on"), paragraph->font());
        narrow.setTextOption(option);
        narrow.beginLayout();
        QTextLine first = narrow.createLine();
        // Wide enough for the hyphen and one pixel more, so a plain "e-mail" could be split right
        // there. The word joiner forbids that break, and the line has to end one word earlier,
        // after the 14 characters of "with the same ".
        first.setLineWidth(QFontMetricsF(paragraph->font()).horizontalAdvance(QStringLiteral("with the same e-")) + 1);
        narrow.endLayout();
        EXPECT_EQ(first.textLength(), QStringLiteral("with the same ").size());
    }

    // Enter in the address field does not submit; Enter in the password field does.
    QTest::keyClicks(dialog->emailField(), QStringLiteral("  Ana@Example.COM "));
    QTest::keyClick(dialog->emailField(), Qt::Key_Return);
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("long-password"));
    // By now Enter was pressed in the address field and the password typed, and still nothing was
    // sent. The next Enter is therefore what submits.
    EXPECT_TRUE(service.requests().empty());
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);

    // Waits for the card and the dialog separately: the card follows the controller's state, while
    // the dialog closes when its own submit() resumes.
    ASSERT_TRUE(waitUntil([&] { return card.signOutButton()->isVisible(); }));
    EXPECT_TRUE(waitUntil([] { return openDialog() == nullptr; }));
    const auto links = service.requestsTo(QStringLiteral("/v1/link/password"));
    // A new address takes a single call: the password is linked to the anonymous user.
    ASSERT_EQ(links.size(), 1u);
    // The address was typed with blanks around it and capitals in it; it arrives trimmed and in
    // lower case. The password arrives exactly as typed.
    EXPECT_EQ(FakeAccountService::bodyOf(links[0]),
              FakeAccountService::Json({{"email", "ana@example.com"}, {"password", "long-password"}}));
    EXPECT_EQ(text(card.line()), QStringLiteral("Signed in as ana@example.com. Use the same e-mail on your phone."));
    EXPECT_EQ(card.signOutButton()->text(), QStringLiteral("Sign out"));
    EXPECT_FALSE(card.signInButton()->isVisible());
    EXPECT_EQ(emailFileText(), "ana@example.com");
    EXPECT_TRUE(errors.reports().isEmpty()) << errors.reports().join('\n').toStdString();
}

TEST_F(AccountScreensTest, TheDialogAnswersTrueOnlyForASignIn) {
    showCard();
    // The service knows this address beforehand, which the third round below depends on.
    service.addAccount(QStringLiteral("bo@example.com"), QStringLiteral("bo-password"));
    auto cancelled = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    QTest::mouseClick(openDialog()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return cancelled.finished(); }));
    EXPECT_FALSE(cancelled.result());

    auto dismissed = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    // QDialog turns Escape into reject(), so dismissing gives the same answer as the Cancel
    // button.
    QTest::keyClick(openDialog(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dismissed.finished(); }));
    EXPECT_FALSE(dismissed.result());

    // The address has an account already: the link is refused, and the sign-in follows.
    auto signedIn = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    type(openDialog(), QStringLiteral("bo@example.com"), QStringLiteral("bo-password"));
    QTest::mouseClick(openDialog()->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return signedIn.finished(); }));
    EXPECT_TRUE(signedIn.result());
    // One sign-in call shows that the second way was taken after the refused link, and that it was
    // not repeated.
    EXPECT_EQ(service.requestsTo(QStringLiteral("/v1/password/sign-in")).size(), 1u);
    EXPECT_TRUE(account->signedIn());
    // The set-up's own anonymous sign-in was cleared from the record, so zero means that no
    // further anonymous user was made on the way.
    EXPECT_EQ(service.requestsTo(QStringLiteral("/v1/anonymous")).size(), 0u);
}

// Each failure of the account, as the user sees it in both languages; the dialog stays open.
TEST_F(AccountScreensTest, FailuresShowTheirSentenceUnderTheFields) {
    // One failure: what is typed, how the service answers and what the user reads. An empty
    // linkReply leaves the answer to the fake service's own rules; requested tells whether the
    // attempt should get as far as the service at all.
    struct Case {
        const char* name;
        QString email;
        QString password;
        std::optional<FakeReply> linkReply;
        bool requested;
        const char* en;
        const char* fa;
    };
    // The first two rows are turned down before a request is made, and an empty password reads as
    // a wrong one. The five letters of "short" do go out, and the service refuses them. A reply
    // whose body is cut off counts as having no connection. The INTERNAL code has no sentence of
    // its own and gets the general one.
    const Case cases[] = {
        {"empty password", "ana@example.com", "", std::nullopt, false,
         "This e-mail has an account with another password.", "این ایمیل با رمز دیگری حساب دارد."},
        {"no dot after the at", "ana@example", "long-password", std::nullopt, false, "This is not an e-mail address.",
         "این نشانی ایمیل نیست."},
        {"short password", "ana@example.com", "short", std::nullopt, true,
         "Choose a longer password (at least 8 characters).", "رمز بلندتری انتخاب کنید (دست‌کم ۸ نویسه)."},
        {"not verified", "ana@example.com", "long-password", serviceError(403, "EMAIL_NOT_VERIFIED"), true,
         "Confirm your e-mail first: open the link we sent, then try again.",
         "اول ایمیلتان را تأیید کنید: پیوندی را که فرستادیم باز کنید و دوباره امتحان کنید."},
        {"no connection", "ana@example.com", "long-password", FakeReply::of(FakeReply::Mode::cutBody, R"({"accessToken":"x"})"), true,
         "No connection. Check the internet and try again.",
         "اتصال برقرار نیست. اینترنت را بررسی کنید و دوباره امتحان کنید."},
        {"rate limited", "ana@example.com", "long-password", serviceError(429, "RATE_LIMITED"), true,
         "Too many tries. Wait a few minutes.", "تلاش‌ها زیاد شد. چند دقیقه صبر کنید."},
        {"method off", "ana@example.com", "long-password", serviceError(403, "METHOD_DISABLED"), true,
         "E-mail sign-in is not available yet.", "ورود با ایمیل هنوز فعال نیست."},
        {"anything else", "ana@example.com", "long-password", serviceError(500, "INTERNAL"), true,
         "Signing in did not work. Try again soon.", "ورود انجام نشد. کمی بعد دوباره امتحان کنید."},
    };
    showCard();
    for (const bool fa : {false, true}) {
        // Switched before a dialog is created, so each dialog is built in the language under test.
        useLanguage(fa);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fa ? " fa" : " en"));
            // Drops the requests of the previous round, so that the check for an empty record
            // below speaks for this case alone.
            service.server().clear();
            if (c.linkReply) service.override(QStringLiteral("/v1/link/password"), *c.linkReply);
            auto shown = startTask(showEmailSignIn(window.get(), *container));
            ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
            EmailSignInDialog* dialog = openDialog();
            type(dialog, c.email, c.password);
            QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
            // The error line is hidden in a new dialog, so its appearance marks the end of this
            // attempt.
            ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
            EXPECT_EQ(text(dialog->errorLabel()), QString::fromUtf8(fa ? c.fa : c.en));
            EXPECT_EQ(service.requests().empty(), !c.requested);
            EXPECT_TRUE(dialog->continueButton()->isEnabled());
            // The same dialog is still the modal one, and its task has not answered: a failure
            // leaves the user where they were.
            EXPECT_EQ(openDialog(), dialog);
            EXPECT_FALSE(shown.finished());
            // Each case ends by closing its dialog, otherwise openDialog() could hand the old one
            // to the next case.
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
            EXPECT_FALSE(shown.result());
        }
    }
    // Eight cases in two languages make 16 failed attempts, and none may have signed in.
    EXPECT_FALSE(account->signedIn());
    // Expected failures are shown to the user and do not go to the error sink as well.
    EXPECT_TRUE(errors.reports().isEmpty()) << errors.reports().join('\n').toStdString();
}

TEST_F(AccountScreensTest, AResetNoteNamesTheTrimmedAddressAndAReopenedDialogStartsClean) {
    showCard();
    auto first = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EmailSignInDialog* dialog = openDialog();
    EXPECT_EQ(dialog->forgotButton()->text(), QStringLiteral("Forgot password?"));
    QTest::keyClicks(dialog->emailField(), QStringLiteral("  Bo@Example.com  "));
    QTest::mouseClick(dialog->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->resetNote()->isVisible(); }));
    // The note repeats the address without its outer blanks but with the capitals as typed. The
    // request checked below carries it in lower case.
    EXPECT_EQ(text(dialog->resetNote()->textLabel()),
              QStringLiteral("If Bo@Example.com has an account, a link to set a new password is on its way."));
    const auto forgot = service.requestsTo(QStringLiteral("/v1/password/forgot"));
    ASSERT_EQ(forgot.size(), 1u);
    EXPECT_EQ(FakeAccountService::bodyOf(forgot[0]).value("email", ""), "bo@example.com");

    // A failed attempt after it; the next opening shows neither.
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("x"));
    // Forces the failure, so the outcome does not hang on how the service would judge this address
    // and password.
    service.override(QStringLiteral("/v1/link/password"), serviceError(429, "RATE_LIMITED"));
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return first.finished(); }));

    auto second = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    // Every opening creates a new dialog, so the pointer to the first one must not be used from
    // here on.
    dialog = openDialog();
    // The failure and the reset note live in the controller, which outlasts the dialog. They are
    // gone because the new dialog clears the controller before it shows its state.
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    EXPECT_FALSE(dialog->resetNote()->isVisible());
    EXPECT_TRUE(dialog->emailField()->text().isEmpty());
    EXPECT_TRUE(dialog->passwordField()->text().isEmpty());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return second.finished(); }));
}

TEST_F(AccountScreensTest, WhileAnAttemptRunsItsButtonsWait) {
    showCard();
    auto gate = std::make_shared<testing_support::Gate>();
    // The request is recorded when it arrives while its reply is kept back until the gate opens.
    // That gives the test a steady moment with the attempt under way.
    service.hold(QStringLiteral("/v1/link/password"), gate);
    auto shown = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EmailSignInDialog* dialog = openDialog();
    type(dialog, QStringLiteral("ana@example.com"), QStringLiteral("long-password"));
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo(QStringLiteral("/v1/link/password")).empty(); }));
    EXPECT_FALSE(dialog->continueButton()->isEnabled());
    EXPECT_FALSE(dialog->forgotButton()->isEnabled());
    // Cancel is left out of the busy handling, so a user can leave while the service is slow.
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    // A second Enter meanwhile sends nothing more.
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
    EXPECT_TRUE(shown.result());
    // Still a single request: the password field's Enter checks that Continue is enabled, and it
    // was disabled while the reply was held.
    EXPECT_EQ(service.requestsTo(QStringLiteral("/v1/link/password")).size(), 1u);
}

TEST_F(AccountScreensTest, SignOutFromTheCardKeepsAnAnonymousUser) {
    // Signs in through the account directly, as the dialog is not the subject here; the card is
    // created later and starts out signed in.
    runTask(account->signInWithEmail(QStringLiteral("ana@example.com"), QStringLiteral("long-password")));
    // The anonymous session's token is revoked once the linked one is in.
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo(QStringLiteral("/v1/sign-out")).empty(); }));
    // Must come after the wait above. The revoking call may arrive after the sign-in has returned,
    // and if it were recorded later it would be counted as a second sign-out below.
    service.server().clear();
    AccountSettingsCard& card = showCard();
    ASSERT_TRUE(card.signOutButton()->isVisible());

    auto gate = std::make_shared<testing_support::Gate>();
    // Signing out ends by creating a new anonymous user. Holding that call stops the sign-out
    // half-way, where the button has to be disabled.
    service.hold(QStringLiteral("/v1/anonymous"), gate);
    QTest::mouseClick(card.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo(QStringLiteral("/v1/anonymous")).empty(); }));
    EXPECT_FALSE(card.signOutButton()->isEnabled());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return card.signInButton()->isVisible(); }));
    EXPECT_EQ(text(card.line()), accountSignedOutHint(AppLocalizations::english()));
    EXPECT_FALSE(card.signOutButton()->isVisible());
    EXPECT_EQ(service.requestsTo(QStringLiteral("/v1/sign-out")).size(), 1u);
    // The file is still there but empty; a missing one would read as "<missing>".
    EXPECT_EQ(emailFileText(), "");
    // Signing out of the e-mail account does not leave the app without a user: a fresh anonymous
    // one takes its place.
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->currentUser()->anonymous);
    EXPECT_TRUE(errors.reports().isEmpty()) << errors.reports().join('\n').toStdString();
}

TEST_F(AccountScreensTest, AFailedSignOutShowsWhatTheAccountReportsWithoutAnErrorLine) {
    runTask(account->signInWithEmail(QStringLiteral("ana@example.com"), QStringLiteral("long-password")));
    AccountSettingsCard& card = showCard();
    // The session is cleared locally first; the new anonymous user cannot be made.
    service.override(QStringLiteral("/v1/anonymous"), FakeReply::of(FakeReply::Mode::cutBody, R"({"accessToken":"x"})"));
    QTest::mouseClick(card.signOutButton(), Qt::LeftButton);
    // The card shows no error, so the controller's state is the place to see that the sign-out has
    // failed.
    ASSERT_TRUE(waitUntil([&] { return controller().state().error.has_value(); }));
    EXPECT_EQ(controller().state().error, QStringLiteral("offline"));
    EXPECT_FALSE(controller().state().busy);
    // Although the operation failed, the e-mail session is already gone, and the card has to show
    // the account as it is: signed out.
    EXPECT_TRUE(card.signInButton()->isVisible());
    EXPECT_EQ(text(card.line()), accountSignedOutHint(AppLocalizations::english()));
    // This is the object name of the dialog's error label; the card is expected to hold no label
    // of that name.
    EXPECT_EQ(card.findChildren<QLabel*>(QStringLiteral("signInError")).size(), 0);
}

TEST_F(AccountScreensTest, TheCardSpeaksTheActiveLanguage) {
    // Created in English and switched afterwards, so the texts below come from the card's handling
    // of the language change and not from its construction.
    AccountSettingsCard& card = showCard();
    useLanguage(true);
    EXPECT_EQ(card.heading()->label(), QStringLiteral("حساب"));
    EXPECT_EQ(text(card.line()), QStringLiteral("اینجا با ایمیلتان وارد شوید و روی گوشی هم با همان ایمیل وارد شوید."));
    EXPECT_EQ(card.signInButton()->text(), QStringLiteral("ورود با ایمیل"));

    runTask(account->signInWithEmail(QStringLiteral("ana@example.com"), QStringLiteral("long-password")));
    // Read without waiting: the change has to reach the card by the time the sign-in task is
    // finished.
    EXPECT_EQ(text(card.line()), QStringLiteral("با ana@example.com وارد شده‌اید. روی گوشی هم با همین ایمیل وارد شوید."));
    EXPECT_EQ(card.signOutButton()->text(), QStringLiteral("خروج از حساب"));

    auto shown = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EmailSignInDialog* dialog = openDialog();
    EXPECT_EQ(text(dialog->titleLabel()), QStringLiteral("ورود با ایمیل"));
    EXPECT_EQ(text(dialog->emailLabel()), QStringLiteral("ایمیل"));
    EXPECT_EQ(text(dialog->passwordLabel()), QStringLiteral("رمز عبور"));
    EXPECT_EQ(dialog->forgotButton()->text(), QStringLiteral("رمز را فراموش کرده‌اید؟"));
    EXPECT_EQ(text(dialog->noteLabel()), QStringLiteral("تازه‌وارد هستید؟ با همین ایمیل و رمز، حسابتان ساخته می‌شود."));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("انصراف"));
    EXPECT_EQ(dialog->continueButton()->text(), QStringLiteral("ادامه"));
    QTest::keyClicks(dialog->emailField(), QStringLiteral("ana@example.com"));
    QTest::mouseClick(dialog->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->resetNote()->isVisible(); }));
    EXPECT_EQ(text(dialog->resetNote()->textLabel()),
              QStringLiteral("اگر ana@example.com حساب داشته باشد، پیوند ساخت رمز تازه برایش فرستاده شد."));
    // Back to English while it is open.
    useLanguage(false);
    // The open dialog is a child of the window, so it gets the same language change as the card.
    EXPECT_EQ(dialog->continueButton()->text(), QStringLiteral("Continue"));
    // The note is not simply kept: the dialog builds it again from the address in the controller's
    // state, so it changes language along with the fixed texts.
    EXPECT_EQ(text(dialog->resetNote()->textLabel()),
              QStringLiteral("If ana@example.com has an account, a link to set a new password is on its way."));
    EXPECT_EQ(card.signOutButton()->text(), QStringLiteral("Sign out"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
}

TEST_F(AccountScreensTest, NoSecretIsLoggedOrShownInTheClear) {
    // Static because the message handler is a plain function pointer: its lambda cannot capture a
    // local variable. A static list survives the test, hence the clear before use.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
    // Turns on the debug output of the logging categories, so that messages normally filtered out
    // are examined too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    showCard();
    const QString password = QStringLiteral("Pa55-word-secret");
    auto shown = startTask(showEmailSignIn(window.get(), *container));
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EmailSignInDialog* dialog = openDialog();
    type(dialog, QStringLiteral("ana@example.com"), password);
    // The 16 characters of the password show as 16 bullets. U+2022 is 8226 in decimal, the number
    // set in the field's style sheet.
    EXPECT_EQ(dialog->passwordField()->displayText(), QString(password.size(), QChar(0x2022)));
    // A failed attempt, then a successful one.
    service.override(QStringLiteral("/v1/link/password"), serviceError(500, "INTERNAL"));
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    // The password is still in its field after the failure, and the override served just the first
    // request, so the same input now succeeds.
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
    // Logging is put back before the checks, so their own output does not end up in the list being
    // examined.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    ASSERT_TRUE(account->signedIn());

    // Matches "access-" or "refresh-" followed by a digit, such as access-1.
    static const QRegularExpression token(QStringLiteral("(access|refresh)-\\d"));
    // Reported errors are searched together with the log, since an exception's text could carry
    // the typed password as well.
    for (const QString& line : logged + errors.reports()) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(token.match(line).hasMatch()) << line.toStdString();
    }
    for (const QLabel* label : window->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(password));
}

TEST_F(AccountScreensTest, WithoutAnAccountServiceThereIsNoCard) {
    // Takes away the account that the fixture installed, before the container is first asked for
    // the controller.
    foundation::AccountAccess::setInstance(nullptr);
    QWidget parent;
    EXPECT_EQ(makeAccountSettingsCard(*container, &parent), nullptr);
    // Besides returning null, the factory must not leave a half-built widget behind on the parent.
    EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// In a short window the dialog stays inside it with its actions in reach, also after the
// reset note appears, in both languages.
TEST_F(AccountScreensTest, TheDialogStaysInsideAShortWindowWithItsActionsInReach) {
    // This window is 320 high. The dialog gives its scrolling part what is left after two margins
    // of 24 and the fixed parts: 320 - 48 = 272, less the title, the actions and the inner
    // margins, though at least 80.
    showCard();
    for (const bool fa : {false, true}) {
        SCOPED_TRACE(fa ? "fa" : "en");
        useLanguage(fa);
        auto shown = startTask(showEmailSignIn(window.get(), *container));
        ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr && openDialog()->isVisible(); }));
        EmailSignInDialog* dialog = openDialog();
        // The dialog is a top-level window, so its geometry is in screen coordinates, and the
        // parent's rectangle has to be mapped to the screen to compare the two.
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        auto check = [&](const char* when) {
            EXPECT_LE(dialog->height(), window->height()) << when << ": " << dialog->height() << " in " << window->height();
            EXPECT_TRUE(inside.contains(dialog->geometry())) << when;
            // Position and size are taken in the dialog's own coordinates. A button pushed below
            // the lower edge would fail here even when the dialog itself fits the window.
            const QRect actions(dialog->continueButton()->mapTo(dialog, QPoint(0, 0)), dialog->continueButton()->size());
            EXPECT_TRUE(dialog->rect().contains(actions)) << when << ": Continue at " << actions.y() << " of " << dialog->height();
        };
        check("opened");
        QTest::keyClicks(dialog->emailField(), QStringLiteral("bo@example.com"));
        QTest::mouseClick(dialog->forgotButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog->resetNote()->isVisible(); }));
        // Showing the note posts layout requests; delivering them now means the second check
        // measures the dialog with the note laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        check("with the reset note");
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
    }
}

TEST_F(AccountScreensTest, InAWindowWithRoomTheDialogShowsItsResetNoteWithoutScrolling) {
    showCard();
    // At 720 high the same sum leaves 720 - 48 = 672 before the fixed parts, which is meant to be
    // enough for the fields and the note together.
    window->resize(1280, 720);
    for (const bool fa : {false, true}) {
        SCOPED_TRACE(fa ? "fa" : "en");
        useLanguage(fa);
        auto shown = startTask(showEmailSignIn(window.get(), *container));
        ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr && openDialog()->isVisible(); }));
        EmailSignInDialog* dialog = openDialog();
        QTest::keyClicks(dialog->emailField(), QStringLiteral("bo@example.com"));
        QTest::mouseClick(dialog->forgotButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog->resetNote()->isVisible(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The line above delivers layout requests and nothing else. The dialog answers one from
        // its content with a queued call that measures again, and that call runs here; without it
        // the sizes below could be those from before.
        QCoreApplication::processEvents();
        auto* scroll = dialog->findChild<ui::ScrollBody*>();
        ASSERT_NE(scroll, nullptr);
        // A scroll bar whose maximum is 0 has nowhere to go, so the content fits its viewport.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the dialog grew instead of scrolling";
        // Mapped to the viewport, because a note scrolled partly out of view would still count as
        // visible to Qt.
        const QRect note(dialog->resetNote()->mapTo(scroll->viewport(), QPoint(0, 0)), dialog->resetNote()->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(note)) << "the note shows whole: " << note.bottom() << " in "
                                                               << scroll->viewport()->height();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return shown.finished(); }));
    }
}

}  // namespace
}  // namespace vepra
