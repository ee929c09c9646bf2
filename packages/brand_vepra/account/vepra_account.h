#pragma once

#include "brand_vepra/account/morvek_email_auth.h"
#include "foundation/account/account_access.h"

#include <functional>
#include <memory>

namespace brand_vepra {

// The account code for a failure of the sign-in client: "offline", "wrong_password", ...,
// "failed" for any code without a row.
QString accountCodeFor(const morvek_auth::MorvekAuthException& error);

// The installed account: signed in with an e-mail, or signed out with an anonymous user kept
// for this computer underneath.
class VepraAccount final : public foundation::AccountAccess {
    Q_OBJECT
public:
    using OnChanged = std::function<QCoro::Task<void>()>;

    VepraAccount(std::shared_ptr<MorvekEmailAuth> emailAuth, OnChanged onChanged, QObject* parent = nullptr);

    bool available() const override { return true; }
    bool signedIn() const override;
    std::optional<QString> email() const override;

    // A first sign-in links the password to the anonymous user; an address that already has an
    // account signs in to it.
    QCoro::Task<void> signInWithEmail(QString email, QString password) override;
    QCoro::Task<void> sendPasswordReset(QString email) override;
    // Signs in anonymously again afterwards, so the computer always keeps a user.
    QCoro::Task<void> signOut() override;

private:
    QCoro::Task<void> announce();

    std::shared_ptr<MorvekEmailAuth> emailAuth_;
    OnChanged onChanged_;
};

}  // namespace brand_vepra
