/*
 * Gathers device and application details in the background and returns them with SDK data as one
 * JSON context for reports. start() records the platform and launches a collection; snapshot()
 * launches another if one is still needed, waits a bounded time for it and returns current(),
 * which reads locale, time zone and runtime version afresh on each call. mergeInto() is a separate
 * step that joins such a context with a caller's extra data. Failing sources leave gaps in the
 * context rather than raising errors.
 */
#include "morvek_trace/services/device_context_service.h"

#include "morvek_trace/platform/device_platform.h"
#include "morvek_trace/platform/platform_handler.h"
#include "morvek_trace/tools/detached.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <cstdlib>

namespace morvek_trace {

using foundation::Json;
using foundation::toStdString;

DeviceContextSources DeviceContextSources::system() {
    DeviceContextSources s;
    s.deviceInfo = [] { return loadDeviceInfo(); };
    s.appInfo = [] { return loadAppInfo(); };
    s.runtimeVersion = [] { return runtimeVersionText(); };
    s.localeTag = [] { return primaryLocaleTag(); };
    s.timeZoneName = [] { return morvek_trace::timeZoneName(); };
    s.clock = foundation::systemClock();
    return s;
}

// Fills each source left empty from the system set, so the rest of the class can call them without
// checking; calling an empty std::function would throw.
DeviceContextService::DeviceContextService(DeviceContextSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    const DeviceContextSources fallback = DeviceContextSources::system();
    if (!sources_.deviceInfo) sources_.deviceInfo = fallback.deviceInfo;
    if (!sources_.appInfo) sources_.appInfo = fallback.appInfo;
    if (!sources_.runtimeVersion) sources_.runtimeVersion = fallback.runtimeVersion;
    if (!sources_.localeTag) sources_.localeTag = fallback.localeTag;
    if (!sources_.timeZoneName) sources_.timeZoneName = fallback.timeZoneName;
    if (!sources_.clock) sources_.clock = fallback.clock;
}

void DeviceContextService::start(QString platform) {
    platform_ = std::move(platform);
    ensureStarted();
}

// Starts a collection unless one is running, both maps are already held or three attempts are
// spent. A partly failed attempt is retried on the next call.
void DeviceContextService::ensureStarted() {
    if (done_ || inFlight_ || attempts_ >= 3) return;
    ++attempts_;
    // Set before collect() runs: a QCoro task starts at once and may finish inside this call, and
    // setting the flag afterwards would leave it stuck at true.
    inFlight_ = true;
    runDetached(collect());
}

// Turns a failing loader, a non-object or an empty result into nullopt. The loader is taken by
// value so that its captures live in the coroutine frame while it is suspended.
QCoro::Task<std::optional<Json>> DeviceContextService::safe(DeviceContextSources::Loader loader) {
    try {
        std::optional<Json> result = co_await loader();
        if (!result || !result->is_object()) co_return std::nullopt;
        Json kept = Json::object();
        for (auto it = result->begin(); it != result->end(); ++it) {
            if (it->is_null()) continue;
            // Blank strings count as unknown: {"a": " ", "b": "x"} is kept as {"b": "x"}.
            if (it->is_string() && foundation::fromStdString(it->get<std::string>()).trimmed().isEmpty()) continue;
            kept[it.key()] = *it;
        }
        if (kept.empty()) co_return std::nullopt;
        co_return kept;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> DeviceContextService::collect() {
    QPointer<DeviceContextService> self(this);
    // Both loaders run at once; each is awaited in turn.
    auto device = safe(sources_.deviceInfo);
    auto app = safe(sources_.appInfo);
    std::optional<Json> deviceResult;
    std::optional<Json> appResult;
    try {
        deviceResult = co_await std::move(device);
        appResult = co_await std::move(app);
    } catch (...) {
    }
    // The service may have been destroyed during the awaits; its members must not be touched then.
    if (!self) co_return;
    // A failed loader leaves the result of an earlier attempt in place, so two partial attempts
    // can add up to a complete one.
    if (deviceResult) deviceInfo_ = std::move(deviceResult);
    if (appResult) appInfo_ = std::move(appResult);
    done_ = deviceInfo_.has_value() && appInfo_.has_value();
    inFlight_ = false;
    // Emitted last, with the flags already settled, because snapshots waiting on this signal go on
    // to read the members.
    emit collected();
}

QCoro::Task<Json> DeviceContextService::snapshot() {
    QPointer<DeviceContextService> self(this);
    ensureStarted();
    if (!done_ && inFlight_) {
        try {
            // A timeout is not an error: the snapshot then carries what is known so far, and the
            // collection runs on for later ones.
            co_await qCoro(this, &DeviceContextService::collected, sources_.snapshotWait);
        } catch (...) {
        }
        if (!self) co_return Json::object();
    }
    co_return current();
}

Json DeviceContextService::current() const {
    Json context = Json::object();
    QString runtime;
    try {
        runtime = sources_.runtimeVersion();
    } catch (...) {
    }
    context["_sdk"] = sdkMetadata(platform_, runtime);

    Json device = deviceInfo_ ? *deviceInfo_ : Json::object();
    try {
        const QString locale = sources_.localeTag();
        // "und" is the language tag for an undetermined language, so it is left out like an empty
        // one.
        if (!locale.isEmpty() && locale != QLatin1String("und")) device["locale"] = toStdString(locale);
    } catch (...) {
    }
    try {
        const foundation::DateTime now = sources_.clock();
        // The offset is worked out for the present moment, so it follows daylight saving changes
        // while the process runs.
        const std::int64_t offset = foundation::localOffsetSeconds(now.microsSinceEpoch());
        device["timezone"] = toStdString(timezoneText(offset, sources_.timeZoneName()));
    } catch (...) {
    }
    context["device_info"] = std::move(device);
    if (appInfo_ && !appInfo_->empty()) context["app_info"] = *appInfo_;
    return context;
}

Json DeviceContextService::sdkMetadata(const QString& platform, const QString& runtimeVersionText) {
    Json sdk = Json::object();
    sdk["sdk_version"] = kSdkVersion;
    const QString trimmed = runtimeVersionText.trimmed();
    // Keeps the first word only, "3.1 (stable)" becoming "3.1". Trimming comes first, since a
    // leading space would make that first section empty.
    if (!trimmed.isEmpty()) sdk["runtime_version"] = toStdString(trimmed.section(QLatin1Char(' '), 0, 0));
    sdk["build_mode"] = "release";
    QString desktop = platform;
    // Strips the eight characters of the prefix: "desktop_linux" becomes "linux".
    if (desktop.startsWith(QLatin1String("desktop_"))) desktop = desktop.mid(8);
    sdk["desktop_platform"] = toStdString(desktop);
    return sdk;
}

QString DeviceContextService::timezoneText(std::int64_t offsetSeconds, const QString& zoneName) {
    // The sign is dropped before dividing so that hours and minutes both stay positive: -12600
    // seconds gives 210 minutes, hence 3 and 30, and the text "UTC-03:30".
    const std::int64_t total = std::llabs(offsetSeconds) / 60;
    const QString text =
        QStringLiteral("UTC") + (offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
        QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
    if (!zoneName.isEmpty() && zoneName != text) return zoneName + QStringLiteral(" (") + text + QStringLiteral(")");
    return text;
}

Json DeviceContextService::mergeInto(const std::optional<Json>& extra, const Json& context) {
    Json merged = extra && extra->is_object() ? *extra : Json::object();
    for (const char* key : {"_sdk", "device_info", "app_info"}) {
        auto found = context.is_object() ? context.find(key) : context.end();
        if (found == context.end() || !found->is_object() || found->empty()) continue;
        Json entry = *found;
        if (extra && extra->is_object()) {
            auto given = extra->find(key);
            if (given != extra->end() && given->is_object()) {
                // Merges one level deep: context {"locale": "de", "model": "m"} under a given
                // {"locale": "fr"} yields locale "fr" and model "m".
                for (auto it = given->begin(); it != given->end(); ++it) entry[it.key()] = *it;
            }
        }
        merged[key] = std::move(entry);
    }
    return merged;
}

}  // namespace morvek_trace
