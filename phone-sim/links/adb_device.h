#pragma once

// The phone's USB debugging link: an adb device on a loopback TCP port, as a phone with
// "adb tcpip" would serve it. No authentication (the phone trusts the desktop), the shell service
// (v1 raw and shell protocol v2) and the sync service (stat, list, pull).

#include "protocol/adb_message.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace phonesim {

class CommandLog;
class PhoneState;
class PhoneStorage;
class ShellInterpreter;

class AdbDevice : public QObject {
    Q_OBJECT

public:
    AdbDevice(PhoneState &phone, ShellInterpreter &shell, PhoneStorage &storage, CommandLog &log,
        QObject *parent = nullptr);
    ~AdbDevice() override;

    // 0 picks a free port. Listens on 127.0.0.1 only.
    bool listen(quint16 port);
    quint16 port() const { return _port; }
    QString serial() const;
    QString errorString() const { return _server.errorString(); }
    // A pulled cable: every connection is cut and nobody can connect until it is put back.
    void setLinked(bool linked);
    bool linked() const { return _server.isListening(); }

private:
    class Connection;
    void acceptConnections();

    PhoneState &_phone;
    ShellInterpreter &_shell;
    PhoneStorage &_storage;
    CommandLog &_log;
    QTcpServer _server;
    quint16 _port = 0;
    QList<QPointer<Connection>> _connections;
};

} // namespace phonesim
