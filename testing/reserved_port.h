#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace testing_support {

// A loopback port that stays this test's own while the object lives. A port found free and let
// go can be handed to another program's server (other tests run beside this one) before the test
// listens there or looks for nothing there. This one stays bound, never listening: the system
// gives it to no one else, a connection to it is refused, and the test's own server (Qt's and
// Python's set SO_REUSEADDR) still listens on it. Windows does not share a port that way: there
// it is only found free.
class ReservedPort {
public:
    ReservedPort() {
#ifdef Q_OS_WIN
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0)) port_ = probe.serverPort();
#else
        hold_ = std::make_unique<QTcpSocket>();
        if (hold_->bind(QHostAddress::LocalHost, 0, QAbstractSocket::ReuseAddressHint)) port_ = hold_->localPort();
#endif
    }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    // 0 when none could be had.
    quint16 port() const { return port_; }

private:
    std::unique_ptr<QTcpSocket> hold_;
    quint16 port_ = 0;
};

}  // namespace testing_support
