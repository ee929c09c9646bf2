/*
 * Sends the reporter's requests over a channel to native code and turns the answers into plain
 * values. A null channel is replaced by one that fails each call with MissingPluginException, so
 * the methods need no null test. A missing native side and a PlatformException are both absorbed
 * here: the callers see nothing, an empty list or false. Answers are checked by their exact type
 * before they are used.
 */
#include "morvek_trace/platform/native_channel.h"

namespace morvek_trace {

QString MissingPluginException::toString() const {
    return QStringLiteral("MissingPluginException(") + message() + QStringLiteral(")");
}

// The base class is initialised first, so it copies the message before the member takes it by
// move. An absent message becomes empty text in the base, while platformMessage_ still records
// that it was absent.
PlatformException::PlatformException(QString code, std::optional<QString> message, std::optional<QString> details)
    : Exception(message.value_or(QString())),
      code_(std::move(code)),
      platformMessage_(std::move(message)),
      details_(std::move(details)) {}

// Absent parts print as null, and the last field is a fixed null: code "E1" alone gives
// "PlatformException(E1, null, null, null)".
QString PlatformException::toString() const {
    auto orNull = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); };
    return QStringLiteral("PlatformException(") + code_ + QStringLiteral(", ") + orNull(platformMessage_) +
           QStringLiteral(", ") + orNull(details_) + QStringLiteral(", null)");
}

QCoro::Task<QVariant> MissingNativeChannel::invokeMethod(QString method, QVariantMap) {
    throw MissingPluginException(QString::fromLatin1("No implementation found for method ") + method +
                                 QString::fromLatin1(" on channel ") + QLatin1String(kNativeChannelName));
    // Never reached, but it makes this function a coroutine: the exception is then held in the
    // task and rethrown at the caller's co_await, not out of the call itself.
    co_return QVariant();
}

MorvekTraceNative::MorvekTraceNative(std::shared_ptr<NativeChannel> channel)
    : channel_(channel ? std::move(channel) : std::make_shared<MissingNativeChannel>()) {}

namespace {

// The key goes only to the native side of this process, never to a log.
QVariantMap initArguments(const MorvekTraceConfig& config) {
    // Signal crash and ANR capture are always requested; the other entries follow the
    // configuration.
    return QVariantMap{
        {QStringLiteral("apiKey"), config.apiKey},
        {QStringLiteral("environment"), config.environment},
        {QStringLiteral("release"), config.release},
        {QStringLiteral("debug"), config.debug},
        {QStringLiteral("enabled"), config.enabled},
        {QStringLiteral("captureUncaughtExceptions"), config.captureUncaughtExceptions},
        {QStringLiteral("captureSignalCrashes"), true},
        {QStringLiteral("captureAnr"), true},
        {QStringLiteral("maxBreadcrumbs"), config.maxBreadcrumbs},
        {QStringLiteral("httpTimeoutSeconds"), config.httpTimeoutSeconds},
        {QStringLiteral("enableOfflineStorage"), config.enableOfflineStorage},
        {QStringLiteral("sampleRate"), config.sampleRate},
        {QStringLiteral("apiUrl"), config.apiUrl},
    };
}

QVariantMap singleArgument(const char* name, QVariant value) {
    return QVariantMap{{QString::fromLatin1(name), std::move(value)}};
}

QString methodName(const char* name) { return QString::fromLatin1(name); }

}  // namespace

// Exceptions other than the two named here pass on to the awaiting caller.
QCoro::Task<void> MorvekTraceNative::init(MorvekTraceConfig config) {
    QVariantMap args = initArguments(config);
    try {
        co_await channel_->invokeMethod(methodName("init"), std::move(args));
    } catch (const MissingPluginException&) {
    } catch (const PlatformException&) {
    }
}

QCoro::Task<bool> MorvekTraceNative::lastExitCrashed(std::int64_t sinceMs) {
    try {
        const QVariant answer = co_await channel_->invokeMethod(
            methodName("lastExitCrashed"), singleArgument("sinceMs", QVariant::fromValue<qint64>(sinceMs)));
        // The type test comes first because toBool() also converts numbers and text: an answer of
        // 1 or "true" counts as false here.
        co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<QVariantMap>> MorvekTraceNative::drainPendingCrashReports() {
    QVariant answer;
    try {
        answer = co_await channel_->invokeMethod(methodName("drainPendingCrashReports"), QVariantMap());
    } catch (const MissingPluginException&) {
        co_return {};
    } catch (const PlatformException&) {
        co_return {};
    }
    QList<QVariantMap> reports;
    // An answer of another type, including the invalid QVariant, gives an empty list.
    if (answer.typeId() != QMetaType::QVariantList) co_return reports;
    for (const QVariant& entry : answer.toList()) {
        // Entries that are not maps are skipped one by one, so one odd entry does not cost the
        // others.
        if (entry.typeId() == QMetaType::QVariantMap) reports.append(entry.toMap());
    }
    co_return reports;
}

QCoro::Task<void> MorvekTraceNative::setUserId(std::optional<QString> userId) {
    // Built before the wait: a conditional inside the awaited expression is miscompiled by GCC 12.
    QVariant id;
    // Without a user the value stays an invalid QVariant and is still sent, so the native side
    // hears of the removal too.
    if (userId) id = *userId;
    QVariantMap args = singleArgument("userId", std::move(id));
    try {
        co_await channel_->invokeMethod(methodName("setUserId"), std::move(args));
    } catch (const MissingPluginException&) {
    } catch (const PlatformException&) {
    }
}

}  // namespace morvek_trace
