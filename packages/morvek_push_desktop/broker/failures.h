#pragma once

#include "foundation/core/errors.h"

#include <optional>

namespace morvek_push {

// A TLS failure; `handshake` when it happened while the session was being set up.
class TlsException : public foundation::Exception {
public:
    TlsException(QString message, bool handshake) : Exception(std::move(message)), handshake_(handshake) {}
    bool handshake() const { return handshake_; }
    QString toString() const override;

private:
    bool handshake_;
};

// A socket failure with the operating system's error number, written as the Windows socket
// code (10061 refused, 10054 reset, ...) so one table classifies it on every platform.
class PushSocketException : public foundation::SocketException {
public:
    PushSocketException(QString message, std::optional<int> osError)
        : SocketException(std::move(message)), osError_(osError) {}
    const std::optional<int>& osError() const { return osError_; }
    QString toString() const override;

private:
    std::optional<int> osError_;
};

// The Windows socket code of a POSIX errno (ECONNREFUSED -> 10061, ...); the value itself on
// Windows or when it has no counterpart.
int winsockCodeOf(int posixError);

}  // namespace morvek_push
