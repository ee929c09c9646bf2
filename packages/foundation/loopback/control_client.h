#pragma once

#include "foundation/loopback/control_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace foundation {

// What one call gave: the status as sent and the answer's JSON object (empty when the
// answer was empty or not an object).
struct ControlCallResult {
    int status = 0;
    JsonMap json = JsonMap::object();
};

// Plain HTTP/1.1 to 127.0.0.1 at a port (the local end of an adb forward), on the event loop: each
// call opens its own connection and closes it with force afterwards, and no call starts a
// thread; no proxy is ever used.
class ControlClient {
public:
    explicit ControlClient(quint16 port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    quint16 port() const { return port_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // Sends one request; the path is appended to the address unchanged. The status is never
    // judged. Connecting, waiting for the answer and reading it each get the time-out
    // (TimeoutException); a refused or broken connection is a SocketException, an answer that
    // is neither empty nor JSON a FormatException.
    QCoro::Task<ControlCallResult> call(QString method, QString path, std::optional<JsonMap> body = std::nullopt);

private:
    quint16 port_;
    std::chrono::milliseconds timeout_;
};

}  // namespace foundation
