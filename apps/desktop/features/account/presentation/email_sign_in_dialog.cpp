#include "features/account/presentation/email_sign_in_dialog.h"

#include "features/account/application/account_controller.h"
#include "features/account/presentation/account_texts.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vepra {
namespace {

// "e-mail" is one word: a wrapped line never ends at its hyphen (a word joiner holds it).
QString keptWhole(QString text) { return text.replace(QStringLiteral("e-mail"), QStringLiteral("e-\u2060mail")); }

const QString kArea = QStringLiteral("account");
constexpr int kContentWidth = 380;

QLabel* textLabel(QWidget* parent, const char* name, const ui::TextStyle& style) {
    auto* label = ui::textLabel(QString(), style, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QLineEdit* field(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Addresses and passwords read left to right in either language.
    edit->setLayoutDirection(Qt::LeftToRight);
    ui::AppTheme::styleInput(edit);
    return edit;
}

// Buttons of the dialog never take Enter: only the password field submits.
QPushButton* button(QWidget* parent, const char* name, ui::ButtonKind kind) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    ui::AppTheme::styleButton(b, kind);
    return b;
}

}  // namespace

EmailSignInDialog::EmailSignInDialog(AccountController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    setObjectName(QStringLiteral("emailSignInDialog"));
    setModal(true);
    ui::fitDialogOnShow(this, kContentWidth + 48);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 16);
    outer->setSpacing(16);
    title_ = textLabel(this, "signInTitle", ui::AppTypography::title());
    outer->addWidget(title_);

    auto* scroll = new ui::ScrollBody(this);
    scroll_ = scroll;
    scroll->setFixedWidth(kContentWidth);
    QWidget* content = content_ = scroll->content();
    content->setMaximumWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    content->installEventFilter(this);

    const ui::TextStyle secondary = ui::AppTypography::body().withColor(ui::AppColors::muted);
    hint_ = textLabel(content, "signInHint", secondary);
    column->addWidget(hint_);
    column->addSpacing(16);

    emailLabel_ = textLabel(content, "signInEmailLabel", ui::AppTypography::caption());
    email_ = field(content, "signInEmail");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    emailLabel_->setBuddy(email_);
    column->addWidget(emailLabel_);
    column->addSpacing(4);
    column->addWidget(email_);
    column->addSpacing(12);

    passwordLabel_ = textLabel(content, "signInPasswordLabel", ui::AppTypography::caption());
    password_ = field(content, "signInPassword");
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                   Qt::ImhNoPredictiveText);
    // Each hidden character shows as a bullet, whatever the platform's style would use.
    password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    passwordLabel_->setBuddy(password_);
    column->addWidget(passwordLabel_);
    column->addSpacing(4);
    column->addWidget(password_);
    column->addSpacing(4);

    forgot_ = button(content, "signInForgot", ui::ButtonKind::text);
    forgot_->setMinimumSize(0, 32);
    column->addWidget(forgot_, 0, Qt::AlignLeading);
    column->addSpacing(4);

    note_ = textLabel(content, "signInNote", secondary);
    column->addWidget(note_);

    // The gaps above the error line and the note go with them when they are hidden.
    error_ = textLabel(content, "signInError", ui::AppTypography::body().withColor(ui::AppColors::error));
    error_->setContentsMargins(0, 12, 0, 0);
    column->addWidget(error_);
    resetBox_ = new QWidget(content);
    auto* resetColumn = new QVBoxLayout(resetBox_);
    resetColumn->setContentsMargins(0, 12, 0, 0);
    resetNote_ = new ui::InfoNote(QString(), resetBox_);
    resetNote_->setObjectName(QStringLiteral("signInResetNote"));
    resetNote_->textLabel()->setTextFormat(Qt::PlainText);
    resetColumn->addWidget(resetNote_);
    column->addWidget(resetBox_);
    column->addStretch(1);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    cancel_ = button(this, "signInCancel", ui::ButtonKind::text);
    continue_ = button(this, "signInContinue", ui::ButtonKind::primary);
    actions->addWidget(cancel_);
    actions->addWidget(continue_);
    outer->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(continue_, &QPushButton::clicked, this, [this] { guarded(kArea, this, submit()); });
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (continue_->isEnabled()) guarded(kArea, this, submit());
    });
    connect(forgot_, &QPushButton::clicked, this, [this] { guarded(kArea, this, forgot()); });
    connect(&controller_, &Notifier::changed, this, &EmailSignInDialog::refresh);
    connect(this, &QDialog::finished, this, &EmailSignInDialog::forget);

    retranslate();
    // A failure or reset note of an earlier opening does not belong to this one.
    controller_.clear();
    refresh();
}

void EmailSignInDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void EmailSignInDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    email_->setFocus(Qt::OtherFocusReason);
}

void EmailSignInDialog::retranslate() {
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString title = pick(l10n, QStringLiteral("Sign in with e-mail"), QStringLiteral("ورود با ایمیل"));
    setWindowTitle(appName(l10n));
    title_->setText(title);
    hint_->setText(keptWhole(accountSignedOutHint(l10n)));
    const QString email = pick(l10n, QStringLiteral("E-mail"), QStringLiteral("ایمیل"));
    emailLabel_->setText(email);
    email_->setAccessibleName(email);
    const QString password = pick(l10n, QStringLiteral("Password"), QStringLiteral("رمز عبور"));
    passwordLabel_->setText(password);
    password_->setAccessibleName(password);
    forgot_->setText(pick(l10n, QStringLiteral("Forgot password?"), QStringLiteral("رمز را فراموش کرده‌اید؟")));
    note_->setText(keptWhole(pick(l10n, QStringLiteral("New here? This makes your account with this e-mail and password."),
                                  QStringLiteral("تازه‌وارد هستید؟ با همین ایمیل و رمز، حسابتان ساخته می‌شود."))));
    cancel_->setText(pick(l10n, QStringLiteral("Cancel"), QStringLiteral("انصراف")));
    continue_->setText(pick(l10n, QStringLiteral("Continue"), QStringLiteral("ادامه")));
    refresh();
}

void EmailSignInDialog::refresh() {
    const AppLocalizations& l10n = AppLocalizations::current();
    const AccountState& state = controller_.state();
    forgot_->setEnabled(!state.busy);
    continue_->setEnabled(!state.busy);
    error_->setVisible(state.error.has_value());
    error_->setText(state.error ? accountErrorText(l10n, *state.error) : QString());
    resetBox_->setVisible(state.resetSentTo.has_value());
    resetNote_->textLabel()->setText(
        state.resetSentTo ? pick(l10n, QStringLiteral("If %1 has an account, a link to set a new password is on its way."),
                                 QStringLiteral("اگر %1 حساب داشته باشد، پیوند ساخت رمز تازه برایش فرستاده شد."))
                                .arg(*state.resetSentTo)
                          : QString());
    fitContent();
}

// The fields' lines settle after the texts and the shown lines changed: measured again then.
bool EmailSignInDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(this, [this] { fitContent(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void EmailSignInDialog::fitContent() {
    // As tall as what it holds, up to the limit: the error line and the note come and go.
    // Measured after the shown and hidden lines took effect, at the width it is shown at.
    QLayout* column = content_->layout();
    column->invalidate();
    column->activate();
    // Never below the content's least height, which the scroll area keeps it at.
    const int height = std::max(column->totalMinimumSize().height(), column->hasHeightForWidth()
                                                                         ? column->totalHeightForWidth(kContentWidth)
                                                                         : column->totalSizeHint().height());
    // The window is the only limit: the dialog scrolls only when the window has no room left.
    int most = QWIDGETSIZE_MAX;
    if (const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr) {
        // What the title, the actions and the margins take: the fields get the rest of the window.
        const int rest = layout()->totalMinimumSize().height() - scroll_->minimumHeight();
        most = std::min(most, std::max(80, over->height() - 2 * 24 - rest));
    }
    // With room for everything no bar shows: one shown for a moment would narrow the fields,
    // wrap them taller and so keep itself.
    scroll_->setVerticalScrollBarPolicy(height <= most ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll_->setMinimumHeight(std::min(height, most));
    if (isVisible()) ui::fitDialogToWindow(this, kContentWidth + 48);
}

QCoro::Task<void> EmailSignInDialog::submit() {
    QPointer<EmailSignInDialog> self(this);
    auto task = controller_.signIn(email_->text(), password_->text());
    const bool signedIn = co_await std::move(task);
    if (!self) co_return;
    if (signedIn && isVisible()) accept();
}

QCoro::Task<void> EmailSignInDialog::forgot() {
    auto task = controller_.sendPasswordReset(email_->text());
    co_await std::move(task);
}

void EmailSignInDialog::forget() {
    // Nothing typed outlives the dialog.
    password_->clear();
    email_->clear();
}

QCoro::Task<bool> showEmailSignIn(QWidget* parent, ProviderContainer& container) {
    AccountController& controller = container.read(accountControllerProvider);
    QPointer<EmailSignInDialog> dialog = new EmailSignInDialog(controller, parent ? parent->window() : nullptr);
    co_return co_await ui::awaitAnswer(dialog.data()) == QDialog::Accepted;
}

}  // namespace vepra
