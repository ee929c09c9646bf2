#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace morvek_trace {

// Where the device context comes from; the defaults ask this computer.
struct DeviceContextSources {
    using Loader = std::function<QCoro::Task<std::optional<foundation::Json>>()>;
    Loader deviceInfo;
    Loader appInfo;
    std::function<QString()> runtimeVersion;
    std::function<QString()> localeTag;
    std::function<QString()> timeZoneName;
    foundation::Clock clock;
    // How long a snapshot waits for a collection in flight.
    std::chrono::milliseconds snapshotWait{500};

    static DeviceContextSources system();
};

// Device, application and SDK context merged into every report; collected at most three times.
class DeviceContextService : public QObject {
    Q_OBJECT
public:
    explicit DeviceContextService(DeviceContextSources sources = DeviceContextSources::system(),
                                  QObject* parent = nullptr);

    void start(QString platform);
    QCoro::Task<foundation::Json> snapshot();
    // What has been collected so far, without starting or waiting for a collection.
    foundation::Json current() const;

    bool isDone() const { return done_; }
    int attempts() const { return attempts_; }

    // {"sdk_version", "runtime_version", "build_mode", "desktop_platform"}
    static foundation::Json sdkMetadata(const QString& platform, const QString& runtimeVersionText);
    // "UTC+03:30", or "<name> (UTC+03:30)" when the zone has another name.
    static QString timezoneText(std::int64_t offsetSeconds, const QString& zoneName);
    // The extra with the context's maps laid under it: the caller's entries win.
    static foundation::Json mergeInto(const std::optional<foundation::Json>& extra, const foundation::Json& context);

signals:
    void collected();

private:
    void ensureStarted();
    QCoro::Task<void> collect();
    static QCoro::Task<std::optional<foundation::Json>> safe(DeviceContextSources::Loader loader);

    DeviceContextSources sources_;
    QString platform_;
    std::optional<foundation::Json> deviceInfo_;
    std::optional<foundation::Json> appInfo_;
    bool inFlight_ = false;
    bool done_ = false;
    int attempts_ = 0;
};

}  // namespace morvek_trace
