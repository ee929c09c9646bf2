/*
 * Writes TLS and socket failures as text and translates POSIX error numbers into Windows socket
 * codes.
 */
#include "morvek_push_desktop/broker/failures.h"

#include <cerrno>

namespace morvek_push {

QString TlsException::toString() const {
    return (handshake_ ? QStringLiteral("HandshakeException: ") : QStringLiteral("TlsException: ")) + message();
}

QString PushSocketException::toString() const {
    QString text = QStringLiteral("SocketException: ") + message();
    // A refused connection ends in "errno = 10061"; without a number the bracket is left out.
    if (osError_) text += QStringLiteral(" (OS Error: errno = %1)").arg(*osError_);
    return text;
}

int winsockCodeOf(int posixError) {
#ifdef Q_OS_WIN
    return posixError;
#else
    switch (posixError) {
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case EHOSTUNREACH: return 10065;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return 10054;
        // Writing to a connection the peer has closed counts as a reset, so 10054 stands for two
        // errors.
        case EPIPE: return 10054;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        default: return posixError;
    }
#endif
}

}  // namespace morvek_push
