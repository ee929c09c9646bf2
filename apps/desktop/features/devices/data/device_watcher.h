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
    // usbmuxd's socket; empty: no usbmux watch.
    QString usbmuxPath = QStringLiteral("/var/run/usbmuxd");
    // Where Apple's device service listens on the loopback address instead (Windows: 27015).
    std::optional<quint16> usbmuxPort;
    quint16 adbPort = 5037;
    std::chrono::milliseconds reconnectWait{5000};
    std::chrono::milliseconds fallbackPeriod{10000};
    // Where adb is, if anywhere; the adb watch runs only when it is found.
    std::function<std::optional<QString>()> findAdb;

    // The settings above for this platform, with the adb port read from the environment once, now.
    static DeviceWatcherSettings fromEnvironment();
};

// One subscription to connection changes. Destroying it stops its watches and its timer.
class DeviceWatch : public QObject {
    Q_OBJECT
public:
    ~DeviceWatch() override;
    bool watchingAdb() const;
    // A usbmux watch is kept, connected or trying again.
    bool watchingUsbmux() const;
    bool usbmuxConnected() const;
    // The fallback timer runs.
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

// Turns the adb server's device tracking and usbmuxd's socket (Apple's service on Windows) into
// change events. usbmuxd may come and go (on Linux it runs only while an Apple device is plugged
// in), so its socket is tried again on the reconnect timer, and while it is not connected a
// timer stands in for it; with neither watch the timer runs all the time.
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
