/*
 * Shows the account part of the settings: one line saying who is signed in, and a button to sign
 * in or out. The card keeps no account data itself. Clicks start work through the shared
 * controller, whose change signal leads back to refresh, and refresh rewrites every text and
 * button from the current state. A change of language takes the same path.
 */
#include "features/account/presentation/account_settings_card.h"

#include "features/account/application/account_controller.h"
#include "features/account/presentation/account_texts.h"
#include "features/account/presentation/email_sign_in_dialog.h"
#include "foundation/account/account_access.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("account");

QCoro::Task<void> openSignIn(QWidget* parent, ProviderContainer& container) {
    auto shown = showEmailSignIn(parent, container);
    co_await std::move(shown);
}

}  // namespace

// The controller belongs to the provider container and is shared with whatever else reads that
// provider; the card only refers to it.
AccountSettingsCard::AccountSettingsCard(ProviderContainer& container, QWidget* parent)
    : ui::CardFrame(parent), container_(container), controller_(container.read(accountControllerProvider)) {
    setObjectName(QStringLiteral("accountSettingsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    // Created without text, like the line and the buttons below; refresh fills them in.
    heading_ = new ui::SectionLabel(QString(), this);
    column->addWidget(heading_);
    column->addSpacing(8);
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("accountLine"));
    // The address comes from outside.
    line_->setTextFormat(Qt::PlainText);
    line_->setWordWrap(true);
    ui::applyTextStyle(line_, ui::AppTypography::body().withColor(ui::AppColors::muted));
    column->addWidget(line_);
    column->addSpacing(16);
    signOut_ = new QPushButton(this);
    signOut_->setObjectName(QStringLiteral("accountSignOut"));
    ui::AppTheme::styleButton(signOut_, ui::ButtonKind::secondary);
    signIn_ = new QPushButton(this);
    signIn_->setObjectName(QStringLiteral("accountSignIn"));
    ui::AppTheme::styleButton(signIn_, ui::ButtonKind::primary);
    // Both buttons are in the column, but refresh shows just one, and a hidden widget takes no
    // room in a Qt layout. The leading alignment keeps a button at its natural width and on the
    // side where reading starts.
    column->addWidget(signOut_, 0, Qt::AlignLeading);
    column->addWidget(signIn_, 0, Qt::AlignLeading);

    connect(signOut_, &QPushButton::clicked, this, [this] { guarded(kArea, this, controller_.signOut()); });
    connect(signIn_, &QPushButton::clicked, this, [this] { guarded(kArea, this, openSignIn(this, container_)); });
    connect(&controller_, &Notifier::changed, this, &AccountSettingsCard::refresh);
    // The signal reports later changes only, so the state that already exists has to be drawn once
    // by hand.
    refresh();
}

void AccountSettingsCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void AccountSettingsCard::refresh() {
    const AppLocalizations& l10n = AppLocalizations::current();
    const AccountState& state = controller_.state();
    heading_->setLabel(pick(l10n, QStringLiteral("Account"), QStringLiteral("حساب")));
    if (state.signedIn && state.email) {
        // The language is chosen first and the address filled in afterwards. A single arg call
        // does not scan the inserted text, so a percent sign in an address stays as it is.
        line_->setText(
            pick(
                l10n, QStringLiteral("Signed in as %1. Use the same e-mail on your phone."),
                QStringLiteral(
                    "با %1 وارد شده‌اید. روی گوشی هم با همین ایمیل وارد شوید."))
                .arg(*state.email));
    } else if (state.signedIn) {
        line_->setText(pick(l10n, QStringLiteral("Signed in."), QStringLiteral("وارد شده‌اید.")));
    } else {
        line_->setText(accountSignedOutHint(l10n));
    }
    signOut_->setText(pick(l10n, QStringLiteral("Sign out"), QStringLiteral("خروج از حساب")));
    signIn_->setText(pick(l10n, QStringLiteral("Sign in with e-mail"), QStringLiteral("ورود با ایمیل")));
    signOut_->setVisible(state.signedIn);
    // While an operation runs the button stays in view but cannot be pressed, so no second
    // sign-out starts from here.
    signOut_->setEnabled(!state.busy);
    signIn_->setVisible(!state.signedIn);
}

QWidget* makeAccountSettingsCard(ProviderContainer& container, QWidget* parent) {
    // Returns null when accounts are not available, so the caller must check before adding the
    // card to a layout. The question is asked once, at creation.
    if (!foundation::AccountAccess::instance()->available()) return nullptr;
    return new AccountSettingsCard(container, parent);
}

}  // namespace vepra
