/*
 * Keeps the process's one account access point and puts a shared NoAccount there until another is
 * installed or when null is set, so instance() does not return null.
 */
#include "foundation/account/account_access.h"

namespace foundation {

namespace {

std::shared_ptr<AccountAccess> defaultAccess() {
    static const std::shared_ptr<AccountAccess> none = std::make_shared<NoAccount>();
    return none;
}

std::shared_ptr<AccountAccess>& installed() {
    static std::shared_ptr<AccountAccess> access = defaultAccess();
    return access;
}

}  // namespace

QString AccountException::toString() const {
    return QStringLiteral("AccountException(") + code() + QStringLiteral(")");
}

std::shared_ptr<AccountAccess> AccountAccess::instance() { return installed(); }

void AccountAccess::setInstance(std::shared_ptr<AccountAccess> access) {
    installed() = access ? std::move(access) : defaultAccess();
}

QCoro::Task<void> NoAccount::signInWithEmail(QString, QString) {
    // The co_return below is not reached, but it makes this a coroutine: the exception is kept in
    // the task and surfaces where that is awaited.
    throw AccountException(QStringLiteral("off"));
    co_return;
}

QCoro::Task<void> NoAccount::sendPasswordReset(QString) { co_return; }

QCoro::Task<void> NoAccount::signOut() { co_return; }

}  // namespace foundation
