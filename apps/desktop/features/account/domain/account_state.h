#pragma once

#include <QString>

#include <optional>

namespace vepra {

// What the account screens show, built afresh for every change.
struct AccountState {
    // As the installed account reported when the state was built.
    bool signedIn = false;
    std::optional<QString> email;
    // An account operation is running.
    bool busy = false;
    // The account code of the last failure ("wrong_password", "offline", ...).
    std::optional<QString> error;
    // The address a password-reset mail was asked for, trimmed.
    std::optional<QString> resetSentTo;

    bool operator==(const AccountState&) const = default;

    AccountState withBusy(bool v) const {
        auto s = *this;
        s.busy = v;
        return s;
    }
    AccountState withError(std::optional<QString> v) const {
        auto s = *this;
        s.error = std::move(v);
        return s;
    }
    AccountState withResetSentTo(std::optional<QString> v) const {
        auto s = *this;
        s.resetSentTo = std::move(v);
        return s;
    }
};

}  // namespace vepra
