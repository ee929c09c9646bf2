/*
 * Passes the descriptor straight to the platform's socket calls, whose handle type and constants
 * differ between the two branches.
 */
#include "testing/socket_ends.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace testing_support {

void finishSending(qintptr socket) {
#ifdef Q_OS_WIN
    ::shutdown(static_cast<SOCKET>(socket), SD_SEND);
#else
    ::shutdown(static_cast<int>(socket), SHUT_WR);
#endif
}

// Lingering for zero seconds makes close drop unsent data and send RST.
void resetOnClose(qintptr socket) {
#ifdef Q_OS_WIN
    const linger now{1, 0};
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
#else
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
#endif
}

}  // namespace testing_support
