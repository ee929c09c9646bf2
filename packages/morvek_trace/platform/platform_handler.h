#pragma once

#include "morvek_trace/models/morvek_trace_error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace morvek_trace {

inline constexpr const char* kSdkVersion = "0.3.1";

// "desktop_windows", "desktop_linux", ... for the system this was built for.
QString platformText();
// "MorvekTrace-SDK/0.3.1 (<platform>; <release>)"
QString userAgentText(const QString& platform, const QString& release);
// The stack at the call, as text; empty where the system cannot walk it.
QString currentStackTrace();

class PlatformHandler {
public:
    using ErrorCallback = std::function<void(MorvekTraceError)>;
    virtual ~PlatformHandler() = default;
    virtual QString getPlatform() const = 0;
    virtual QString getUserAgent(const QString& release) const = 0;
    virtual void setupErrorHandling(ErrorCallback callback) = 0;
};

class BasePlatformHandler : public PlatformHandler {
public:
    QString getPlatform() const override { return platformText(); }
};

// Receives what workers post to the error listener and turns each message into a report.
class WorkerErrorPort : public QObject {
    Q_OBJECT
public:
    WorkerErrorPort(QString platform, PlatformHandler::ErrorCallback callback)
        : platform_(std::move(platform)), callback_(std::move(callback)) {}
    // On the port's thread (the event loop).
    void receive(const QVariant& message);

private:
    QString platform_;
    PlatformHandler::ErrorCallback callback_;
};

// The listener on the event-loop worker: any thread posts a failure here, and the port handles it
// on the event loop. A message is a list [error text, ..., stack text] or any other value.
class WorkerErrors {
public:
    static void post(QVariant message);
    static void setListener(WorkerErrorPort* port);
    static WorkerErrorPort* listener();
};

class MobileHandler : public BasePlatformHandler {
public:
    ~MobileHandler() override;
    QString getUserAgent(const QString& release) const override { return userAgentText(getPlatform(), release); }
    void setupErrorHandling(ErrorCallback callback) override;

private:
    std::unique_ptr<WorkerErrorPort> port_;
};

std::unique_ptr<PlatformHandler> createPlatformHandler();

}  // namespace morvek_trace
