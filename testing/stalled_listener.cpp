/*
 * Fills a loopback listener's queue with one connection of its own, so later ones hang. The port
 * is stored last, so a failure at any step leaves ok() false, and the destructor closes whichever
 * sockets were opened.
 */
#include "testing/stalled_listener.h"

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testing_support {

StalledListener::StalledListener() {
#ifdef Q_OS_UNIX
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the choice back into addr.
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    // A backlog of 0 takes one connection that is never accepted; later ones wait for ever.
    if (::listen(listener_, 0) != 0) return;
    socklen_t len = sizeof addr;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    port_ = ntohs(addr.sin_port);
#endif
}

StalledListener::~StalledListener() {
#ifdef Q_OS_UNIX
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
#endif
}

}  // namespace testing_support
