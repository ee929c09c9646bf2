/*
 * Turns calls on the sign-in client into account operations for the rest of the program. Signing
 * in, signing out and resetting a password each run as a named coroutine lambda through guarded,
 * which swaps the client's exceptions for account codes. After a sign-in or sign-out the stored
 * address is updated first, then announce emits changes and awaits the callback. The lambdas hold
 * the shared client and copies of their inputs, so an operation can finish even if the account
 * object is destroyed meanwhile.
 */
#include "brand_vepra/account/vepra_account.h"

#include "foundation/core/errors.h"

#include <QPointer>
#include <QRegularExpression>

#include <cstdio>

namespace brand_vepra {

using foundation::AccountException;
using morvek_auth::MorvekAuthException;

QString accountCodeFor(const MorvekAuthException& error) {
    if (error.isNetworkError()) return QStringLiteral("offline");
    static const std::pair<const char*, const char*> table[] = {
        {"INVALID_CREDENTIALS", "wrong_password"},
        {"WEAK_PASSWORD", "weak_password"},
        {"INVALID_INPUT", "invalid_email"},
        {"EMAIL_NOT_VERIFIED", "email_not_verified"},
        {"RATE_LIMITED", "too_many"},
        {"METHOD_DISABLED", "off"},
    };
    // RATE_LIMITED gives "too_many", for example; EMAIL_TAKEN has no row because signInWithEmail
    // handles that code itself.
    for (const auto& [service, account] : table) {
        if (error.code() == QLatin1String(service)) return QString::fromLatin1(account);
    }
    return QStringLiteral("failed");
}

namespace {

QString normalised(const QString& email) { return email.trimmed().toLower(); }

bool looksLikeEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(email).hasMatch();
}

// Runs steps of the sign-in client; their failures leave as account codes. The steps are a named
// lambda of the caller, which outlives this call.
template <class Steps>
QCoro::Task<void> guarded(Steps& step) {
    try {
        // Only the client's own exception type is translated; others pass through unchanged.
        co_await step();
    } catch (const MorvekAuthException& error) {
        throw AccountException(accountCodeFor(error));
    }
}

}  // namespace

VepraAccount::VepraAccount(std::shared_ptr<MorvekEmailAuth> emailAuth, OnChanged onChanged, QObject* parent)
    : AccountAccess(parent), emailAuth_(std::move(emailAuth)), onChanged_(std::move(onChanged)) {}

// user() has three answers, and only "present and not anonymous" counts; no user and an anonymous
// user both read as signed out.
bool VepraAccount::signedIn() const { return emailAuth_->user() == std::optional<bool>(false); }

std::optional<QString> VepraAccount::email() const {
    if (!signedIn()) return std::nullopt;
    return emailAuth_->email();
}

QCoro::Task<void> VepraAccount::signInWithEmail(QString email, QString password) {
    const QString address = normalised(email);
    if (!looksLikeEmail(address)) throw AccountException(QStringLiteral("invalid_email"));
    if (password.isEmpty()) throw AccountException(QStringLiteral("wrong_password"));

    QPointer<VepraAccount> self(this);
    std::shared_ptr<MorvekEmailAuth> auth = emailAuth_;
    const bool alreadyIn = signedIn() && auth->email() == address;
    auto steps = [auth, address, password, alreadyIn]() -> QCoro::Task<void> {
        if (alreadyIn) co_return;
        // Linking needs a user to link to. A session that already belongs to another full account
        // skips the link and goes straight to the sign-in below.
        if (!auth->user()) co_await auth->signInAnonymously();
        if (auth->user() == std::optional<bool>(true)) {
            bool taken = false;
            try {
                co_await auth->linkPassword(address, password);
            } catch (const MorvekAuthException& error) {
                if (error.code() != QLatin1String("EMAIL_TAKEN")) throw;
                // co_await is not allowed inside a catch block, so the flag carries the result out
                // to the sign-in below.
                taken = true;
            }
            if (!taken) co_return;
        }
        co_await auth->signInWithEmail(address, password);
    };
    co_await guarded(steps);
    co_await auth->saveEmail(address);
    // The account may have been destroyed during the awaits above, and announce uses its members.
    if (!self) co_return;
    co_await announce();
}

QCoro::Task<void> VepraAccount::sendPasswordReset(QString email) {
    std::shared_ptr<MorvekEmailAuth> auth = emailAuth_;
    const QString address = normalised(email);
    auto step = [auth, address]() -> QCoro::Task<void> { co_await auth->sendPasswordReset(address); };
    co_await guarded(step);
}

QCoro::Task<void> VepraAccount::signOut() {
    QPointer<VepraAccount> self(this);
    std::shared_ptr<MorvekEmailAuth> auth = emailAuth_;
    auto steps = [auth]() -> QCoro::Task<void> {
        co_await auth->signOut();
        co_await auth->signInAnonymously();
    };
    co_await guarded(steps);
    co_await auth->saveEmail(std::nullopt);
    if (!self) co_return;
    co_await announce();
}

QCoro::Task<void> VepraAccount::announce() {
    // A slot connected to changes may delete this object, so the pointer is tested before
    // onChanged_ is read. The local copy keeps the callback alive while it is awaited.
    QPointer<VepraAccount> self(this);
    emit changes();
    if (!self || !onChanged_) co_return;
    OnChanged onChanged = onChanged_;
    try {
        co_await onChanged();
    } catch (...) {
        // The account has changed already; a failing follower must not turn that into a failure.
        std::fprintf(stderr, "Vepra: account change not passed on (%s)\n",
                     foundation::exceptionTypeName(std::current_exception()).toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

}  // namespace brand_vepra
