#pragma once

#include "features/common/application/provider_container.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace ui {
class InfoNote;
}  // namespace ui

namespace vepra {

class AccountController;

// Signs in with an e-mail address and a password; a first sign-in makes the account. Failures
// show as one sentence under the fields and leave the dialog open.
class EmailSignInDialog : public QDialog {
    Q_OBJECT
public:
    // Clears the controller's old failure and reset note as it opens.
    explicit EmailSignInDialog(AccountController& controller, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* emailLabel() const { return emailLabel_; }
    QLineEdit* emailField() const { return email_; }
    QLabel* passwordLabel() const { return passwordLabel_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* forgotButton() const { return forgot_; }
    QLabel* noteLabel() const { return note_; }
    // Shown only with a failure.
    QLabel* errorLabel() const { return error_; }
    // Shown only once a reset mail was asked for.
    ui::InfoNote* resetNote() const { return resetNote_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* continueButton() const { return continue_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void refresh();
    QCoro::Task<void> submit();
    QCoro::Task<void> forgot();
    void forget();
    void fitContent();

    AccountController& controller_;
    QScrollArea* scroll_;
    QWidget* content_;
    QLabel* title_;
    QLabel* hint_;
    QLabel* emailLabel_;
    QLineEdit* email_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    QPushButton* forgot_;
    QLabel* note_;
    QLabel* error_;
    QWidget* resetBox_;
    ui::InfoNote* resetNote_;
    QPushButton* cancel_;
    QPushButton* continue_;
};

// Shows the sign-in dialog over `parent`'s window; true when the user signed in, false when it
// was cancelled or dismissed.
QCoro::Task<bool> showEmailSignIn(QWidget* parent, ProviderContainer& container);

}  // namespace vepra
