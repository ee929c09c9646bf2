/*
 * Runs a real mosquitto process for a test and offers a small raw MQTT client to feed it. start()
 * writes a password file and a configuration into a temporary folder, launches the broker and
 * polls its ports until they take connections; stop() ends the process. makeCertificates()
 * supplies the files for the optional TLS listener and must run before the broker is constructed
 * with them. publishRaw() logs in as the same fixed user that start() registers.
 */
#pragma once

#include "testing/run_task.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace testing_support {

// Files of a throwaway certificate authority and a server certificate it signed, made with the
// openssl tool (for "localhost" and 127.0.0.1).
struct TestCertificates {
    QString caFile;
    QString certFile;
    QString keyFile;
};

inline QString findTool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    // The second search covers system folders that a user's PATH may leave out. The result is
    // empty when neither search finds the tool.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

// Windows: the cases that start their own broker skip where mosquitto, its password tool or
// openssl is not installed (under wine, whose programs cannot start this machine's); Linux's
// setup installs them, so there a missing tool is a failure.
#ifdef Q_OS_WIN
#define VEPRA_NEEDS_BROKER_TOOLS()                                                 \
    if (testing_support::findTool(QStringLiteral("mosquitto")).isEmpty() ||        \
        testing_support::findTool(QStringLiteral("mosquitto_passwd")).isEmpty() || \
        testing_support::findTool(QStringLiteral("openssl")).isEmpty())            \
    GTEST_SKIP() << "mosquitto, mosquitto_passwd or openssl is not installed"
#else
#define VEPRA_NEEDS_BROKER_TOOLS() (void)0
#endif

// Blocks for up to a minute. A program that cannot start also gives false, since waiting for it to
// finish fails, and one still running at the time limit is killed when the QProcess is destroyed.
inline bool runTool(const QString& program, const QStringList& args, const QString& dir) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60000)) return false;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A new CA and a server certificate under `dir`, named by `prefix`.
inline std::optional<TestCertificates> makeCertificates(const QString& dir,
                                                        const QString& prefix = QStringLiteral("t")) {
    const QString openssl = findTool(QStringLiteral("openssl"));
    if (openssl.isEmpty()) return std::nullopt;
    const QString ca = prefix + QStringLiteral("-ca");
    const QString server = prefix + QStringLiteral("-server");
    QFile ext(QDir(dir).filePath(prefix + QStringLiteral("-ext.cnf")));
    if (!ext.open(QIODevice::WriteOnly)) return std::nullopt;
    // Clients compare the host they dialled with these names, so both the name and the address are
    // listed. Signing reads them from this file through -extfile.
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    ext.close();
    // The order matters: the first step makes the CA key and certificate, the second the server
    // key and signing request, and the third signs that request with the CA. A failed step stops
    // the rest. -nodes leaves the keys without a passphrase, so the broker can load them
    // unattended.
    const bool ok = runTool(openssl,
                            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                             "/CN=Test CA " + prefix, "-keyout", ca + ".key", "-out", ca + ".pem"},
                            dir) &&
                    runTool(openssl,
                            {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
                             server + ".key", "-out", server + ".csr"},
                            dir) &&
                    runTool(openssl,
                            {"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                             "-CAcreateserial", "-days", "2", "-extfile", prefix + "-ext.cnf", "-out", server + ".pem"},
                            dir);
    if (!ok) return std::nullopt;
    QDir d(dir);
    return TestCertificates{d.filePath(ca + ".pem"), d.filePath(server + ".pem"), d.filePath(server + ".key")};
}

// Port 0 lets the system choose. The probe closes on return, which frees the number for the broker
// to bind.
inline quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A real mosquitto broker on 127.0.0.1 for one test: a plain listener and, with certificates,
// a TLS listener; user "jwt" with the given password, and client ids limited to `idPrefix`.
class MosquittoBroker {
public:
    struct Options {
        QString password = QStringLiteral("good-token");
        std::optional<TestCertificates> certificates;
        // An empty prefix leaves the limit on client ids out of the configuration.
        QString idPrefix = QStringLiteral("rp_");
    };

    explicit MosquittoBroker(Options options) : options_(std::move(options)) {}
    ~MosquittoBroker() { stop(); }

    // Starts the broker and waits until its listeners accept connections.
    bool start() {
        if (!dir_.isValid()) return false;
        const QString program = findTool(QStringLiteral("mosquitto"));
        const QString passwd = findTool(QStringLiteral("mosquitto_passwd"));
        if (program.isEmpty() || passwd.isEmpty()) return false;
        const QString passwordFile = dir_.filePath(QStringLiteral("passwd"));
        // -c creates the file anew, so a repeated start() replaces the old one; -b takes the
        // password from the arguments instead of prompting.
        if (!runTool(passwd, {"-b", "-c", passwordFile, "jwt", options_.password}, dir_.path())) return false;
        // Ports are chosen once and kept, so a broker stopped and started again comes back at the
        // same address.
        if (port_ == 0) port_ = freeLoopbackPort();
        if (options_.certificates && tlsPort_ == 0) tlsPort_ = freeLoopbackPort();
        QByteArray config;
        // With per_listener_settings false, the password file and the ban on anonymous clients
        // hold for both listeners.
        config += "per_listener_settings false\nallow_anonymous false\npersistence false\n";
        // Started as root, the broker would switch to its own user, who cannot read this folder.
#ifndef Q_OS_WIN
        if (const struct ::passwd* me = ::getpwuid(::geteuid())) config += "user " + QByteArray(me->pw_name) + "\n";
#endif
        config += "password_file " + passwordFile.toUtf8() + "\n";
        if (!options_.idPrefix.isEmpty()) config += "clientid_prefixes " + options_.idPrefix.toUtf8() + "\n";
        config += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
        // Certificate options belong to the listener line above them, so they must follow the TLS
        // listener and not the plain one.
        if (options_.certificates) {
            config += "listener " + QByteArray::number(tlsPort_) + " 127.0.0.1\n";
            config += "cafile " + options_.certificates->caFile.toUtf8() + "\n";
            config += "certfile " + options_.certificates->certFile.toUtf8() + "\n";
            config += "keyfile " + options_.certificates->keyFile.toUtf8() + "\n";
        }
        QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(config);
        file.close();
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(program, {QStringLiteral("-c"), file.fileName()});
        if (!process_->waitForStarted(10000)) return false;
        // A started process may not be listening yet, so the ports themselves are tried. A
        // tlsPort_ of 0 means there is no TLS listener to wait for. The check is a bare TCP
        // connection, without a TLS handshake.
        return waitUntil([this] { return accepts(port_) && (tlsPort_ == 0 || accepts(tlsPort_)); },
                         std::chrono::seconds(10));
    }

    // Does nothing without a process, so the destructor may call it after an explicit stop. The
    // broker gets five seconds to end by itself before it is killed, and the last wait collects
    // the killed process.
    void stop() {
        if (!process_) return;
        process_->terminate();
        if (!process_->waitForFinished(5000)) process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
    }

    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }
    // Hands out what has arrived since the previous call, with standard error merged in. After
    // stop() it is empty, as the process object is gone.
    QByteArray output() const { return process_ ? process_->readAll() : QByteArray(); }

private:
    static bool accepts(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }

    Options options_;
    // Holds the password file and the configuration, and is deleted with this object, after the
    // destructor has stopped the broker.
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
};

// Publishes QoS 0 messages over a plain MQTT 3.1.1 session, all in one write so the broker
// passes them on together.
inline bool publishRaw(quint16 port, const QString& clientId, const QString& password,
                       const QList<QPair<QString, QByteArray>>& messages) {
    // An MQTT string is its length in two bytes, high byte first, then the bytes: "MQTT" becomes
    // 00 04 and four letters. The length field holds at most 65535.
    auto str = [](const QByteArray& s) {
        QByteArray out;
        out += char((s.size() >> 8) & 0xff);
        out += char(s.size() & 0xff);
        return out + s;
    };
    // The length goes out seven bits at a time, lowest first, with the top bit set while more
    // follows. A body of 200 bytes gives 200 % 128 = 72, sent as 0xC8, then 0x01. An empty body
    // still needs one zero byte, hence the do loop.
    auto packet = [](char type, const QByteArray& body) {
        QByteArray out(1, type);
        qsizetype length = body.size();
        do {
            char byte = char(length % 128);
            length /= 128;
            if (length > 0) byte = char(byte | 0x80);
            out += byte;
        } while (length > 0);
        return out + body;
    };
    QByteArray connect = str("MQTT");
    connect += char(4);     // 3.1.1
    connect += char(0xC2);  // user name, password, clean session
    // The keep-alive time in seconds, two bytes with the high one first: 30.
    connect += char(0);
    connect += char(30);
    // The order is fixed by the protocol and must match the flags above: client id, user name,
    // password.
    connect += str(clientId.toUtf8()) + str("jwt") + str(password.toUtf8());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(packet(char(0x10), connect));
    QByteArray connack;
    // The reply may arrive in pieces, so it is gathered until its four bytes are there. The last
    // is the return code, where 0 means accepted; it is read only once the wait has succeeded.
    if (!waitUntil(
            [&] {
                connack += socket.readAll();
                return connack.size() >= 4;
            },
            std::chrono::seconds(5)) ||
        connack.at(3) != 0) {
        return false;
    }
    QByteArray burst;
    // At QoS 0 there is no packet id between topic and payload, and the payload has no length of
    // its own: it runs to the packet's end.
    for (const auto& [topic, payload] : messages) burst += packet(char(0x30), str(topic.toUtf8()) + payload);
    burst += packet(char(0xE0), {});  // DISCONNECT
    socket.write(burst);
    socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
    // The socket may already be closed by now, and then there is nothing to wait for.
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(5000);
    return true;
}

}  // namespace testing_support
