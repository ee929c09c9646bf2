#pragma once

#include "features/account/domain/account_state.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/run_ticket.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace vepra {

// The state as the installed account reports it now: not busy, no error, no reset address.
AccountState freshAccountState();

// The account screens' holder: what the installed account reports, whether an operation runs
// and how the last one failed. Every operation goes to `AccountAccess::instance()` as typed; the
// account trims and lower-cases the address itself.
class AccountController : public StateNotifier<AccountState> {
    Q_OBJECT
public:
    // Follows the account installed now: each of its changes gives a fresh state.
    explicit AccountController(QObject* parent = nullptr);

    // True once signed in. An account failure ends in a fresh state with its code and false;
    // any other failure ends in a fresh state and reaches the caller.
    QCoro::Task<bool> signIn(QString email, QString password);
    // A success keeps the typed address, trimmed, for the note that the mail is on its way.
    QCoro::Task<void> sendPasswordReset(QString email);
    QCoro::Task<void> signOut();
    // A fresh state; what an operation still running finds afterwards is dropped.
    void clear();

private:
    enum class Operation { signIn, reset, signOut };
    // Runs one operation with the busy state around it; true when it succeeded.
    QCoro::Task<bool> run(Operation operation, QString email, QString password);

    // Each operation and each clear makes the outcome of the one before it stale.
    RunTickets runs_;
};

inline const Provider<AccountController> accountControllerProvider{
    QStringLiteral("accountControllerProvider"),
    [](ProviderContainer&) { return std::make_unique<AccountController>(); }};

}  // namespace vepra
