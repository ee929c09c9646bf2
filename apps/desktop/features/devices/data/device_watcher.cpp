/*
 * Reports that phones may have come, gone or changed, by holding a connection open to adb's server
 * and one to the usbmux service. Each connection sends one request when it comes up, and whatever
 * arrives afterwards is taken as a bare change signal, its content thrown away. A connection that
 * ends or fails is retried after a wait until it is stopped. A watch owns both connections and a
 * fallback timer that raises the same signal while the usbmux link is down. The scheduler is held
 * by reference throughout, so it must outlive the watches.
 */
#include "features/devices/data/device_watcher.h"

#include "features/toolchain/data/process_runner.h"

#include <QFile>
#include <QHostAddress>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace vepra {

Q_LOGGING_CATEGORY(lcDevices, "vepra.devices", QtInfoMsg)

namespace {

// Keeps one connection open: on its end (peer closed, error, failed attempt) it waits and
// connects again, for as long as it is not stopped.
class KeptConnection : public QObject {
public:
    KeptConnection(const char* peer, Scheduler& scheduler, std::chrono::milliseconds wait,
                   std::function<void()> onEvent)
        : peer_(peer), scheduler_(scheduler), wait_(wait), onEvent_(std::move(onEvent)) {}
    ~KeptConnection() override { stop(); }

    void begin() { connectNow(); }
    bool connected() const { return connected_; }
    // Told each time the connection comes up (true) or ends, or an attempt fails (false).
    void onLink(std::function<void(bool)> link) { onLink_ = std::move(link); }

    // Ends the connection for good, as nothing clears stopped_ again. The flag is set before the
    // rest, so a reconnect already queued finds it in connectNow() and does nothing. A second
    // call, such as the destructor's after an explicit stop, has no effect. onLink_ is not told.
    void stop() {
        if (!stopped_) qCDebug(lcDevices) << "stopped watching" << peer_;
        stopped_ = true;
        retry_.reset();
        drop();
    }

protected:
    // Opens `device`, wiring its end to ended() and calling sendRequest() once connected.
    virtual QIODevice* open() = 0;

    // The socket is passed in: a local socket may connect inside connectToServer, before open()
    // has returned it.
    void onConnected(QIODevice* socket, const QByteArray& request) {
        if (stopped_) return;
        qCDebug(lcDevices) << "watching" << peer_;
        socket->write(request);
        connected_ = true;
        if (onLink_) onLink_(true);
    }
    // Draining the socket keeps its buffer from growing over a long watch. Since nothing is
    // parsed, the peer's first reply to the request counts as a change too.
    void onData(QIODevice* socket) {
        socket->readAll();
        if (stopped_) return;
        qCDebug(lcDevices) << peer_ << "says a phone came, went or changed";
        onEvent_();
    }
    // One loss can arrive as both an error and a disconnect. The first call drops the socket, so
    // the second finds device_ null and schedules no second retry. Failed attempts come through
    // here as well, so onLink_(false) can be repeated without a true between.
    void ended() {
        if (stopped_ || !device_) return;
        qCDebug(lcDevices) << "lost" << peer_ << "- trying again in" << wait_.count() << "ms";
        drop();
        connected_ = false;
        if (onLink_) onLink_(false);
        // Later, not inside the socket's own signal or the timer's.
        QPointer<KeptConnection> self(this);
        // The guard is checked twice because the connection may be destroyed before the timer
        // fires, or between that and the queued call.
        retry_ = scheduler_.after(wait_, [self] {
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self) self->connectNow();
                    },
                    Qt::QueuedConnection);
        });
    }

private:
    // A set device_ means an attempt is pending or the link is up, so there is one socket at a
    // time at most.
    void connectNow() {
        if (stopped_ || device_) return;
        device_ = open();
    }
    // device_ is cleared and the signals are cut before abort(), so that the abort cannot come
    // back into ended() and start a retry. deleteLater() is needed because this may run inside one
    // of the socket's own signals.
    void drop() {
        if (!device_) return;
        QIODevice* d = device_;
        device_ = nullptr;
        d->disconnect(this);
        if (auto* tcp = qobject_cast<QAbstractSocket*>(d)) tcp->abort();
        if (auto* local = qobject_cast<QLocalSocket*>(d)) local->abort();
        d->deleteLater();
    }

    // Only the pointer is kept, so the text must outlive the connection; the callers here pass
    // string literals.
    const char* peer_;
    Scheduler& scheduler_;
    std::chrono::milliseconds wait_;
    std::function<void()> onEvent_;
    QIODevice* device_ = nullptr;
    std::unique_ptr<ScheduledCall> retry_;
    bool stopped_ = false;
    bool connected_ = false;
    std::function<void(bool)> onLink_;
};

// A peer on the loopback address that is asked once and then tells of each change: adb's server,
// and on Windows Apple's device service (the usbmux protocol).
class LoopbackConnection final : public KeptConnection {
public:
    LoopbackConnection(const char* peer, Scheduler& s, std::chrono::milliseconds wait, std::function<void()> onEvent,
                       quint16 port, QByteArray request)
        : KeptConnection(peer, s, wait, std::move(onEvent)), port_(port), request_(std::move(request)) {}

protected:
    QIODevice* open() override {
        auto* socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, [this, socket] { onConnected(socket, request_); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ended(); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this] { ended(); });
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
        return socket;
    }

private:
    // The request is kept, not just sent, because every new connection has to ask again.
    quint16 port_;
    QByteArray request_;
};

class UsbmuxConnection final : public KeptConnection {
public:
    UsbmuxConnection(Scheduler& s, std::chrono::milliseconds wait, std::function<void()> onEvent, QString path)
        : KeptConnection("usbmuxd", s, wait, std::move(onEvent)), path_(std::move(path)) {}

protected:
    // The error signal is queued because device_ is still null until this returns: a direct call
    // from inside connectToServer would make ended() return early, and no retry would follow.
    QIODevice* open() override {
        auto* socket = new QLocalSocket(this);
        connect(socket, &QLocalSocket::connected, this, [this, socket] { onConnected(socket, usbmuxListenPacket()); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this] { ended(); });
        // A failed attempt may report itself inside connectToServer; ended() then only schedules.
        connect(
            socket, &QLocalSocket::errorOccurred, this, [this] { ended(); }, Qt::QueuedConnection);
        socket->connectToServer(path_);
        return socket;
    }

private:
    QString path_;
};

}  // namespace

// Surrounding spaces are allowed, so " 5038 " gives 5038. Unset, empty, non-numeric or
// out-of-range values, such as "0" or "70000", give 5037. Parsing into a wide type lets the range
// check see 70000 before the narrowing cast.
quint16 adbServerPortFrom(const std::optional<QString>& value) {
    if (value) {
        bool ok = false;
        const long long port = value->trimmed().toLongLong(&ok);
        if (ok && port > 0 && port <= 65535) return static_cast<quint16>(port);
    }
    return 5037;
}

// adb expects the length of the request first, as four hex digits. The service name has 18
// characters, hex 12, so the result is "0012host:track-devices".
QByteArray adbTrackDevicesRequest() {
    const QByteArray service = "host:track-devices";
    return QByteArray::number(service.size(), 16).rightJustified(4, '0') + service;
}

// The name is escaped so that a character such as & cannot break the XML.
QByteArray usbmuxListenPacket(const QString& productName) {
    const QByteArray name = productName.toHtmlEscaped().toUtf8();
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>MessageType</key><string>Listen</string>"
        "<key>ClientVersionString</key><string>" +
        name +
        "</string>"
        "<key>ProgName</key><string>" +
        name +
        "</string>"
        "<key>kLibUSBMuxVersion</key><integer>3</integer>"
        "</dict></plist>\n";
    // Four little-endian 32-bit fields: total length, protocol version, message type (8 for a
    // plist) and a tag. The length includes the header itself, so a body of 400 bytes is announced
    // as 416.
    QByteArray header(16, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(16 + body.size()), header.data());
    qToLittleEndian<quint32>(1, header.data() + 4);
    qToLittleEndian<quint32>(8, header.data() + 8);
    qToLittleEndian<quint32>(1, header.data() + 12);
    return header + body;
}

// stat() follows symbolic links, so a link to a socket counts. True says only that the socket file
// exists, not that something answers on it.
bool isUnixSocket(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
#endif
}

DeviceWatcherSettings DeviceWatcherSettings::fromEnvironment() {
    DeviceWatcherSettings s;
    const QByteArray raw = qgetenv("ANDROID_ADB_SERVER_PORT");
    s.adbPort = adbServerPortFrom(qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT")
                                      ? std::optional<QString>(QString::fromLocal8Bit(raw))
                                      : std::nullopt);
    // Stored as a function, so adb is looked up anew each time a watch is built.
    s.findAdb = [] { return which(QStringLiteral("adb")); };
#ifdef Q_OS_WIN
    // Apple Mobile Device Service, where pymobiledevice3 also looks (usbmux.py, ITUNES_HOST).
    s.usbmuxPath.clear();
    s.usbmuxPort = 27015;
#endif
    return s;
}

struct DeviceWatch::Impl {
    Scheduler& scheduler;
    std::chrono::milliseconds fallbackPeriod;
    std::function<void()> emitChange;
    std::unique_ptr<KeptConnection> adb;
    std::unique_ptr<KeptConnection> usbmux;
    std::unique_ptr<ScheduledCall> fallback;

    // Asking again while the timer runs leaves it alone. Each failed retry asks, so restarting
    // here would let a retry wait of 5 s postpone a 30 s period forever.
    void poll(bool on) {
        if (!on) {
            fallback.reset();
        } else if (!fallback) {
            fallback = scheduler.every(fallbackPeriod, emitChange);
        }
    }
};

// Without adb on the machine no adb connection is made. A usbmux port takes precedence over a
// path. Only the usbmux link switches the timer; adb's link has no say in it, and with adb alone
// the timer stays off.
DeviceWatch::DeviceWatch(Scheduler& scheduler, const DeviceWatcherSettings& settings)
    : impl_(std::make_unique<Impl>(Impl{scheduler, settings.fallbackPeriod, {}, nullptr, nullptr, nullptr})) {
    QPointer<DeviceWatch> self(this);
    impl_->emitChange = [self] {
        if (self) emit self->changed();
    };
    if (settings.findAdb && settings.findAdb()) {
        impl_->adb = std::make_unique<LoopbackConnection>("adb", scheduler, settings.reconnectWait, impl_->emitChange,
                                                          settings.adbPort, adbTrackDevicesRequest());
        impl_->adb->begin();
    }
    // The usbmux watch is kept even while nothing listens yet; until it is connected, the timer
    // stands in for it.
    bool listening = true;
    if (settings.usbmuxPort) {
        impl_->usbmux =
            std::make_unique<LoopbackConnection>("Apple's device service", scheduler, settings.reconnectWait,
                                                 impl_->emitChange, *settings.usbmuxPort, usbmuxListenPacket());
    } else if (!settings.usbmuxPath.isEmpty()) {
        impl_->usbmux = std::make_unique<UsbmuxConnection>(scheduler, settings.reconnectWait, impl_->emitChange,
                                                           settings.usbmuxPath);
        listening = isUnixSocket(settings.usbmuxPath);
    }
    if (impl_->usbmux) {
        Impl* impl = impl_.get();
        // Set before begin(), since a local socket may connect inside it and the news would be
        // lost. The raw pointer holds because Impl owns the connection, and destroying that does
        // not call the link function.
        impl_->usbmux->onLink([impl](bool up) { impl->poll(!up); });
        // With no socket file yet, the timer starts at once instead of after the first failed
        // attempt.
        if (!listening) impl_->poll(true);
        impl_->usbmux->begin();
    } else if (!impl_->adb) {
        impl_->poll(true);
    }
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
DeviceWatch::~DeviceWatch() = default;

// This and watchingUsbmux() say that a connection is being kept, even if it is down just now;
// usbmuxConnected() tells the state of the link.
bool DeviceWatch::watchingAdb() const { return impl_->adb != nullptr; }
bool DeviceWatch::watchingUsbmux() const { return impl_->usbmux != nullptr; }
bool DeviceWatch::usbmuxConnected() const { return impl_->usbmux && impl_->usbmux->connected(); }
bool DeviceWatch::polling() const { return impl_->fallback != nullptr; }

DeviceWatcher::DeviceWatcher(Scheduler& scheduler, DeviceWatcherSettings settings)
    : scheduler_(scheduler), settings_(std::move(settings)) {}

// Each call builds an independent watch with its own connections and timer, which end when the
// caller destroys it.
std::unique_ptr<DeviceWatch> DeviceWatcher::changes() {
    return std::unique_ptr<DeviceWatch>(new DeviceWatch(scheduler_, settings_));
}

}  // namespace vepra
