#pragma once

#include "foundation/core/errors.h"
#include "morvek_trace/models/morvek_trace_config.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

namespace morvek_trace {

// A call on the channel that no native side answers.
class MissingPluginException : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

// A failure that the native side returned, with its code, message and details.
class PlatformException : public foundation::Exception {
public:
    PlatformException(QString code, std::optional<QString> message = std::nullopt,
                      std::optional<QString> details = std::nullopt);
    const QString& code() const { return code_; }
    const std::optional<QString>& platformMessage() const { return platformMessage_; }
    const std::optional<QString>& details() const { return details_; }
    QString toString() const override;

private:
    QString code_;
    std::optional<QString> platformMessage_;
    std::optional<QString> details_;
};

// A named channel to native code below the application.
class NativeChannel {
public:
    virtual ~NativeChannel() = default;
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) = 0;
};

// This system registers no native side for the reporter: every call meets its absence.
class MissingNativeChannel : public NativeChannel {
public:
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override;
};

inline constexpr const char* kNativeChannelName = "com.morvek.trace/native";

// The reporter's calls on the native channel, each reading a missing side as documented.
class MorvekTraceNative {
public:
    explicit MorvekTraceNative(std::shared_ptr<NativeChannel> channel);

    QCoro::Task<void> init(MorvekTraceConfig config);
    // False when there is no native side or it fails in any way.
    QCoro::Task<bool> lastExitCrashed(std::int64_t sinceMs);
    QCoro::Task<QList<QVariantMap>> drainPendingCrashReports();
    QCoro::Task<void> setUserId(std::optional<QString> userId);

private:
    std::shared_ptr<NativeChannel> channel_;
};

}  // namespace morvek_trace
