#pragma once

#include "features/common/application/provider_container.h"
#include "ui/widgets/card_frame.h"

class QLabel;
class QPushButton;

namespace ui {
class SectionLabel;
}  // namespace ui

namespace vepra {

class AccountController;

// The settings page's account card: who is signed in, and the one button that signs out or
// opens the e-mail sign-in. It follows every change of the account state.
class AccountSettingsCard : public ui::CardFrame {
    Q_OBJECT
public:
    explicit AccountSettingsCard(ProviderContainer& container, QWidget* parent = nullptr);

    ui::SectionLabel* heading() const { return heading_; }
    QLabel* line() const { return line_; }
    // Shown while signed in.
    QPushButton* signOutButton() const { return signOut_; }
    // Shown while signed out.
    QPushButton* signInButton() const { return signIn_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ProviderContainer& container_;
    AccountController& controller_;
    ui::SectionLabel* heading_;
    QLabel* line_;
    QPushButton* signOut_;
    QPushButton* signIn_;
};

// The account card, or null when no account service is installed: the page then leaves it out.
QWidget* makeAccountSettingsCard(ProviderContainer& container, QWidget* parent);

}  // namespace vepra
