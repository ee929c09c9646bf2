#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testing_support {

// A plain TCP listener on 127.0.0.1 that keeps every byte its clients send. Each connection gets
// what a plain MQTT broker answers a CONNECT (a CONNACK that accepts) and is then closed.
struct RecordingListener {
    QTcpServer server;
    QByteArray received;
    int connections = 0;

    RecordingListener() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                    received += peer->readAll();
                    peer->write(QByteArray("\x20\x02\x00\x00", 4));
                    peer->disconnectFromHost();
                });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
};

}  // namespace testing_support
