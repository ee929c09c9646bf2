/*
 * Drives the account card and its sign-in dialog inside a started application, from a refused
 * password to signing out. The steps depend on each other: the refusal must be on screen before
 * the language changes, and the sign-in that follows reuses the e-mail already typed. Waits sit
 * between the steps because the dialog and the labels change asynchronously.
 */
#include "features/account/presentation/account_settings_card.h"
#include "features/account/presentation/email_sign_in_dialog.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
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

using testing_support::AppHarness;
using testing_support::waitUntil;

// Null both when no modal window is open and when the open one is another type, so the same call
// can be polled for opening and for closing.
EmailSignInDialog* openDialog() { return qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget()); }

// The card in the application's own window: the language the user picks reaches the card and
// an open dialog at once.
TEST(AccountInWindow, TheCardAndTheDialogFollowTheChosenLanguage) {
    AppHarness::Options options;
    // Starts in English so that the first error text is known before the switch.
    options.languageFile = QByteArray(R"({"language":"en"})");
    AppHarness h(options);
    ASSERT_TRUE(h.start());
    auto* card = static_cast<AccountSettingsCard*>(makeAccountSettingsCard(h.container(), h.shell().currentPage()));
    ASSERT_NE(card, nullptr);
    card->setGeometry(40, 120, 520, 180);
    card->show();

    QTest::mouseClick(card->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    EmailSignInDialog* dialog = openDialog();
    QTest::keyClicks(dialog->emailField(), QStringLiteral("ana@example.com"));
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("not it"));
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
    EXPECT_EQ(ui::plainText(dialog->errorLabel()), QStringLiteral("This e-mail has an account with another password."));

    // Switched while the error is showing: text already on screen has to change too, without
    // reopening the dialog.
    h.choose(ui::AppLanguage::fa);
    EXPECT_EQ(ui::plainText(dialog->errorLabel()), QStringLiteral("این ایمیل با رمز دیگری حساب دارد."));
    EXPECT_EQ(dialog->continueButton()->text(), QStringLiteral("ادامه"));
    EXPECT_EQ(card->signInButton()->text(), QStringLiteral("ورود با ایمیل"));

    // keyClicks types into what is there, so the refused password must go first.
    dialog->passwordField()->clear();
    QTest::keyClicks(dialog->passwordField(), h.account().password);
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card->signOutButton()->isVisible(); }));
    EXPECT_EQ(
        ui::plainText(card->line()),
        QStringLiteral(
            "با ana@example.com وارد شده‌اید. روی گوشی هم با همین ایمیل وارد شوید."));
    EXPECT_TRUE(waitUntil([] { return openDialog() == nullptr; }));

    QTest::mouseClick(card->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card->signInButton()->isVisible(); }));
    // The refused attempt counts as a call too, hence two sign-ins before the sign-out.
    EXPECT_EQ(h.account().calls, (QStringList{QStringLiteral("signIn ana@example.com"),
                                              QStringLiteral("signIn ana@example.com"), QStringLiteral("signOut")}));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
