/*
 * Runs the account operations one at a time in effect and publishes their course as whole
 * AccountState values. The three public operations pass through run, which takes a ticket, shows
 * the busy state, awaits the account and then publishes the result. A newer operation or a clear
 * outdates the ticket, and an outdated run still returns its result but no longer touches the
 * state.
 */
#include "features/account/application/account_controller.h"

#include "foundation/account/account_access.h"

namespace vepra {

AccountState freshAccountState() {
    const std::shared_ptr<foundation::AccountAccess> access = foundation::AccountAccess::instance();
    AccountState state;
    state.signedIn = access->signedIn();
    state.email = access->email();
    return state;
}

AccountController::AccountController(QObject* parent) : StateNotifier(freshAccountState(), parent) {
    // Qt ends the subscription with either side.
    connect(foundation::AccountAccess::instance().get(), &foundation::AccountAccess::changes, this,
            [this] { setState(freshAccountState()); });
}

void AccountController::clear() {
    runs_.next();
    setState(freshAccountState());
}

QCoro::Task<bool> AccountController::signIn(QString email, QString password) {
    auto task = run(Operation::signIn, std::move(email), std::move(password));
    const bool signedIn = co_await std::move(task);
    co_return signedIn;
}

QCoro::Task<void> AccountController::sendPasswordReset(QString email) {
    auto task = run(Operation::reset, std::move(email), QString());
    co_await std::move(task);
}

QCoro::Task<void> AccountController::signOut() {
    auto task = run(Operation::signOut, QString(), QString());
    co_await std::move(task);
}

QCoro::Task<bool> AccountController::run(Operation operation, QString email, QString password) {
    const RunTicket ticket = runs_.next();
    // Starting from a fresh state also wipes the error and the reset address left by the operation
    // before.
    setState(freshAccountState().withBusy(true));
    // Held for the whole operation, even if start-up installs another account meanwhile.
    const std::shared_ptr<foundation::AccountAccess> access = foundation::AccountAccess::instance();
    std::optional<QString> code;
    try {
        switch (operation) {
            case Operation::signIn: {
                auto task = access->signInWithEmail(email, password);
                co_await std::move(task);
                break;
            }
            case Operation::reset: {
                // The address is not moved away here, because the success path needs it again for
                // the note.
                auto task = access->sendPasswordReset(email);
                co_await std::move(task);
                break;
            }
            case Operation::signOut: {
                auto task = access->signOut();
                co_await std::move(task);
                break;
            }
        }
    } catch (const foundation::AccountException& e) {
        code = e.code();
    } catch (...) {
        // Not an account failure: the caller reports it, and the buttons come back.
        if (ticket.current()) setState(freshAccountState());
        throw;
    }
    // A newer run owns the state now, so only the caller learns how this one ended: true if no
    // account code was caught.
    if (!ticket.current()) co_return !code.has_value();
    if (code) {
        setState(freshAccountState().withError(code));
        co_return false;
    }
    // Read again after the await, so the state shows signedIn and email as the operation left
    // them.
    AccountState done = freshAccountState();
    if (operation == Operation::reset) done = done.withResetSentTo(email.trimmed());
    setState(std::move(done));
    co_return true;
}

}  // namespace vepra
