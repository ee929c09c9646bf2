#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace testing_support {

// A loopback port nothing listens on right now, for a server a test starts later (often in
// another process). It is picked below the systems' ephemeral ranges (Linux 32768–60999,
// Windows 49152–65535): a port from listen(0) could be handed to another test's server or
// connection between the pick and its use, which happens when suites run side by side.
inline quint16 freePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) return port;
    }
    return 0;
}

}  // namespace testing_support
