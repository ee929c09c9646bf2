#pragma once

#include "testing/mosquitto_broker.h"
#include "testing/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>

namespace testing_support {

// No secret service for this test program: the session bus points nowhere. Call before the first
// key store is used; the secret service libraries keep the first bus they find.
inline void pinNoSecretService() { qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vepra-no-session-bus"); }

// A private session bus without service activation and a real gnome-keyring-daemon on it with its
// login keyring unlocked, kept in a throwaway home. The test program then uses that bus.
class PrivateKeyring {
public:
    PrivateKeyring() = default;
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;
    ~PrivateKeyring() {
        for (QProcess* p : {&keyring_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }

    // Which of the two programs is not installed, if one is not.
    static std::optional<QString> missingProgram() {
        for (const QString& name : {QStringLiteral("dbus-daemon"), QStringLiteral("gnome-keyring-daemon")}) {
            if (findTool(name).isEmpty()) return name;
        }
        return std::nullopt;
    }

    // Starts both and points this process's session bus at them; false with `why()` otherwise.
    bool start() {
        if (!home_.isValid()) return fail(QStringLiteral("no temporary folder"));
        const QString config = home_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write the bus configuration"));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(home_.path())
                       .toUtf8());
        file.close();
        bus_.start(findTool(QStringLiteral("dbus-daemon")),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(10000)) return fail(QStringLiteral("dbus-daemon did not start"));
        QByteArray address;
        if (!waitUntil([&] {
                address += bus_.readAllStandardOutput();
                return address.contains('\n') || bus_.state() == QProcess::NotRunning;
            }) ||
            !address.contains('\n')) {
            return fail(QStringLiteral("dbus-daemon printed no address: ") +
                        QString::fromLocal8Bit(bus_.readAllStandardError()));
        }
        address_ = QString::fromUtf8(address.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString runtime = home_.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        keyring_.setProcessEnvironment(env);
        keyring_.start(
            findTool(QStringLiteral("gnome-keyring-daemon")),
            {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        if (!keyring_.waitForStarted(10000)) return fail(QStringLiteral("gnome-keyring-daemon did not start"));
        // --unlock reads the login keyring's password from standard input.
        keyring_.write("vepra-test-keyring");
        keyring_.closeWriteChannel();

        QDBusConnection probe = QDBusConnection::connectToBus(address_, QStringLiteral("vepra-keyring-probe"));
        const bool up =
            probe.isConnected() && waitUntil([&] {
                return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() ||
                       keyring_.state() == QProcess::NotRunning;
            }) &&
            probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        QDBusConnection::disconnectFromBus(QStringLiteral("vepra-keyring-probe"));
        if (!up) {
            return fail(QStringLiteral("gnome-keyring-daemon did not take the secret service name: ") +
                        QString::fromLocal8Bit(keyring_.readAllStandardError()));
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        // The secret service, not KWallet, whatever desktop the tests run under.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("KDE_FULL_SESSION");
        qunsetenv("DESKTOP_SESSION");
        return true;
    }

    const QString& why() const { return why_; }
    const QString& address() const { return address_; }

private:
    bool fail(QString why) {
        why_ = std::move(why);
        return false;
    }

    QTemporaryDir home_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
    QString why_;
};

}  // namespace testing_support
