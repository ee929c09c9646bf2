#pragma once

#include "foundation/core/errors.h"
#include "foundation/loopback/control_client.h"

#include <QString>

#include <chrono>

namespace vepra {

// An open link to the companion app on one Android phone: the adb forward from a local port to
// the phone's port 8765, and the client bound to that port. Whoever opened it closes it with
// `AndroidDriver::disconnect`.
class AndroidLink {
public:
    AndroidLink(QString serial, quint16 localPort, std::chrono::milliseconds timeout = std::chrono::seconds(10))
        : serial_(std::move(serial)), localPort_(localPort), client_(localPort, timeout) {}

    const QString& serial() const { return serial_; }
    quint16 localPort() const { return localPort_; }
    foundation::ControlClient& client() { return client_; }

private:
    QString serial_;
    quint16 localPort_;
    foundation::ControlClient client_;
};

// Opening a link failed; the message is meant for the user.
class AndroidLinkException : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return message(); }
};

}  // namespace vepra
