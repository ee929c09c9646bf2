/*
 * Sets up the account screens with the real brand and auth layers, so that a test drives widgets
 * at one end and reads HTTP requests at the other. SetUp signs in an anonymous user against a
 * local fake service and installs the account process-wide; after that a test calls showCard() and
 * works on the window. The language, the layout direction and the installed account are global, so
 * TearDown puts them back for the next test.
 */
#pragma once

#include "brand_vepra/account/vepra_account.h"
#include "features/account/application/account_controller.h"
#include "features/account/presentation/account_settings_card.h"
#include "features/account/presentation/email_sign_in_dialog.h"
#include "features/common/application/provider_container.h"
#include "foundation/account/account_access.h"
#include "l10n/app_localizations.h"
#include "morvek_auth/auth/morvek_auth.h"
#include "testing/fake_account_service.h"
#include "testing/memory_auth_storage.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"
#include "ui/l10n/ui_localizations.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vepra {

// The e-mail account of the brand layer over the maker's account service, faked on 127.0.0.1,
// installed as the process-wide account with an anonymous user as at start-up; a window that
// holds the account card; English unless a test switches.
class AccountScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLanguage(false);
        morvek_auth::MorvekAuthOptions options;
        options.apiKey = QStringLiteral("mvk_test") + QString(48, 'a');
        options.baseUrl = service.baseUrl();
        auth = testing_support::runTask(morvek_auth::MorvekAuth::initialize(storage, options));
        testing_support::runTask(auth->signInAnonymously());
        // Forgets the requests made by the set-up itself, among them the anonymous sign-in, so
        // that a test's request counts start at zero.
        service.server().clear();
        emailAuth = std::make_shared<brand_vepra::MorvekEmailAuth>(emailFile);
        account = std::make_shared<brand_vepra::VepraAccount>(emailAuth, []() -> QCoro::Task<void> { co_return; });
        foundation::AccountAccess::setInstance(account);
    }

    void TearDown() override {
        // The window goes first because the card in it holds references to the container and to
        // the controller that lives there.
        window.reset();
        container.reset();
        foundation::AccountAccess::setInstance(nullptr);
        useLanguage(false);
    }

    // Sets the language as the application root does, and tells the window's widgets.
    void useLanguage(bool fa) {
        AppLocalizations::setCurrent(fa ? AppLocalizations::persian() : AppLocalizations::english());
        ui::UiLocalizations::setCurrent(ui::lookupUiLocalizations(fa ? QStringLiteral("fa") : QStringLiteral("en")));
        QGuiApplication::setLayoutDirection(fa ? Qt::RightToLeft : Qt::LeftToRight);
        // There is no window yet in SetUp and none left in TearDown. Otherwise Qt passes a
        // language change sent to a window on to its children, which reaches the card and also an
        // open dialog, as that is a child of the window.
        if (window) {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(window.get(), &change);
        }
    }

    // The window with the card in it, shown.
    AccountSettingsCard& showCard() {
        window = std::make_unique<QWidget>();
        window->resize(560, 320);
        QWidget* card = makeAccountSettingsCard(*container, window.get());
        EXPECT_NE(card, nullptr);
        // The window has no layout, so the card is placed by hand: 20 + 520 = 540 and 20 + 200 =
        // 220 both fit in 560 by 320.
        card->setGeometry(20, 20, 520, 200);
        window->show();
        return *static_cast<AccountSettingsCard*>(card);
    }

    AccountController& controller() { return container->read(accountControllerProvider); }

    // The sign-in dialog that is open now, or null.
    static EmailSignInDialog* openDialog() {
        // Found through modality: the dialog is modal, and the cast gives null when no modal
        // widget is up or when it is of another class.
        return qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget());
    }

    QByteArray emailFileText() const {
        QFile file(emailFile);
        // The marker tells a file that cannot be opened from an empty one, which is what a
        // sign-out is expected to leave.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    testing_support::ScopedErrorSink errors;
    // Members are destroyed in reverse order, so the fake service outlives the auth client and the
    // account that talk to it.
    testing_support::FakeAccountService service;
    std::shared_ptr<testing_support::MemoryAuthStorage> storage =
        std::make_shared<testing_support::MemoryAuthStorage>();
    QTemporaryDir dir;
    // Uses dir in its initializer, so it has to stay declared after it.
    QString emailFile = dir.filePath(QStringLiteral("support/vepra-account-email"));
    std::shared_ptr<morvek_auth::MorvekAuth> auth;
    std::shared_ptr<brand_vepra::MorvekEmailAuth> emailAuth;
    std::shared_ptr<brand_vepra::VepraAccount> account;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    std::unique_ptr<QWidget> window;
};

}  // namespace vepra
