#pragma once

#include "features/common/data/scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vepra {

// The adb server port from ANDROID_ADB_SERVER_PORT's value: a whole number that is a TCP port,
// else 5037.
quint16 adbServerPortFrom(const std::optional<QString>& value);

// "0012host:track-devices": the service name after its length in four lowercase hex digits.
QByteArray adbTrackDevicesRequest();

// usbmuxd's Listen request: a 16-byte little-endian header (length, version 1, type 8 = plist,
// tag 1) and an XML property list naming the client.
QByteArray usbmuxListenPacket(const QString& productName = QStringLiteral("Vepra"));

// Whether a path names a Unix-domain socket.
bool isUnixSocket(const QString& path);

struct DeviceWatcherSettings {
    QString usbmuxPath = QStringLiteral("/var/run/usbmuxd");
    quint16 adbPort = 5037;
    std::chrono::milliseconds reconnectWait{5000};
    std::chrono::milliseconds fallbackPeriod{10000};
    // Where adb is, if anywhere; the adb watch runs only when it is found.
    std::function<std::optional<QString>()> findAdb;

    // The settings above with the port read from the environment once, now.
    static DeviceWatcherSettings fromEnvironment();
};

// One subscription to connection changes. Destroying it stops its watches and its timer.
class DeviceWatch : public QObject {
    Q_OBJECT
public:
    ~DeviceWatch() override;
    bool watchingAdb() const;
    bool watchingUsbmux() const;
    bool polling() const;

signals:
    // Something about the connected phones may have changed; carries nothing.
    void changed();

private:
    friend class DeviceWatcher;
    DeviceWatch(Scheduler& scheduler, const DeviceWatcherSettings& settings);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Turns the adb server's device tracking and, where it exists, usbmuxd's socket into change
// events; with neither, a timer stands in for them.
class DeviceWatcher {
public:
    DeviceWatcher(Scheduler& scheduler, DeviceWatcherSettings settings = DeviceWatcherSettings::fromEnvironment());
    virtual ~DeviceWatcher() = default;

    // Subscribing starts the watching; destroying the subscription stops it.
    virtual std::unique_ptr<DeviceWatch> changes();

    const DeviceWatcherSettings& settings() const { return settings_; }

private:
    Scheduler& scheduler_;
    DeviceWatcherSettings settings_;
};

}  // namespace vepra
