#pragma once

// The control socket of a running phone-sim, for tests and demos: one JSON object per line in
// ({"command":"ring","number":"+91...","name":"..."}), one per line out ({"ok":true,"state":{...}}
// or {"ok":false,"error":"..."}). The socket is a local socket only its owner may open.
//
// Commands: state; ring (number, name); answer (the phone's user answers); pickup (the far end
// answers an outgoing call); hangup (the far end hangs up); end (the phone's user hangs up);
// usb (linked: true/false); battery (level: 0-100, 0 switches the phone off); quit.

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <optional>

namespace phonesim {

class PhoneState;

// Applies one command to the phone; the reply to send back.
QJsonObject applyControl(PhoneState &phone, const QJsonObject &request, bool *quit);

class ControlServer : public QObject {
    Q_OBJECT

public:
    explicit ControlServer(PhoneState &phone, QObject *parent = nullptr);
    bool listen(const QString &path, QString *error);
    QString path() const { return _server.fullServerName(); }

signals:
    void quitRequested();

private:
    void accept();

    PhoneState &_phone;
    QLocalServer _server;
};

// Sends one command to the phone-sim at `path` and waits for its reply.
std::optional<QJsonObject> sendControl(
    const QString &path, const QJsonObject &request, QString *error, int timeoutMs = 5000);
// The same, with a failure given as the reply a phone-sim refusing it would send
// ({"ok":false,"error":"..."}).
QJsonObject controlReply(const QString &path, const QJsonObject &request);

} // namespace phonesim
