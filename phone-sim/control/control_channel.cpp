/*
 * Serves and uses the phone-sim control socket. On the server side each accepted local socket is
 * read line by line. Every complete line is parsed as one JSON object, applied to PhoneState
 * through applyControl and answered with one compact JSON line on the same socket. On the client
 * side sendControl connects, writes one request line and blocks until one reply line comes back.
 * controlReply folds its failures into the reply shape the server uses.
 */
#include "control/control_channel.h"

#include "phone/phone_state.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>

namespace phonesim {

namespace {

// A client that sends more than this without a line end is not speaking the protocol.
constexpr qsizetype kMaxRequest = 64 * 1024;

QJsonObject failure(const QString &error)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
}

} // namespace

QJsonObject applyControl(PhoneState &phone, const QJsonObject &request, bool *quit)
{
    // A missing or non-string command reads as empty and ends in the unknown-command reply.
    const QString command = request.value(QStringLiteral("command")).toString();
    // Commands without a condition, such as state and quit, keep done true. Each other branch sets
    // done from its PhoneState call and prepares a refusal, which is used only when done is false.
    bool done = true;
    QString refusal;
    if (command == u"state") {
    } else if (command == u"ring") {
        const QString number = request.value(QStringLiteral("number")).toString();
        done = phone.ring(number, request.value(QStringLiteral("name")).toString());
        // Built after ring returns, so callText describes the state that made the ring fail.
        refusal = QStringLiteral("the phone cannot ring now (it is %1)").arg(phone.callText());
    } else if (command == u"answer") {
        done = phone.answer(QStringLiteral("the phone's screen"));
        refusal = QStringLiteral("no call is ringing");
    } else if (command == u"pickup") {
        done = phone.farEndAnswer();
        refusal = QStringLiteral("no outgoing call is ringing");
    } else if (command == u"hangup") {
        done = phone.farEndHangUp();
        refusal = QStringLiteral("there is no call");
    } else if (command == u"end") {
        done = phone.hangUp(QStringLiteral("the phone's screen"));
        refusal = QStringLiteral("there is no call");
    } else if (command == u"usb") {
        const QJsonValue linked = request.value(QStringLiteral("linked"));
        done = linked.isBool();
        refusal = QStringLiteral("usb needs \"linked\": true or false");
        if (done)
            phone.setUsbLinked(linked.toBool());
    } else if (command == u"battery") {
        const QJsonValue level = request.value(QStringLiteral("level"));
        // Only a JSON number from 0 to 100 inclusive passes: 100 is accepted, while 101, -1 or the
        // string "50" are refused.
        done = level.isDouble() && level.toDouble() >= 0 && level.toDouble() <= 100;
        refusal = QStringLiteral("battery needs \"level\" from 0 to 100");
        if (done)
            phone.setBattery(level.toInt());
    } else if (command == u"quit") {
        // The caller does the quitting once its reply is out. A null pointer just drops the
        // request, though the reply is still ok.
        if (quit)
            *quit = true;
    } else {
        return failure(QStringLiteral("unknown command \"%1\"").arg(command));
    }
    if (!done)
        return failure(refusal);
    // Every successful command, state included, answers with a snapshot taken after the change.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("state"), phone.snapshot() } };
}

ControlServer::ControlServer(PhoneState &phone, QObject *parent) : QObject(parent), _phone(phone)
{
    connect(&_server, &QLocalServer::newConnection, this, &ControlServer::accept);
}

bool ControlServer::listen(const QString &path, QString *error)
{
    // Restricts the socket to the user running phone-sim.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a socket left at the same path by an earlier run, which would otherwise make listen
    // fail.
    QLocalServer::removeServer(path);
    // error must point somewhere; it is written only on failure.
    if (!_server.listen(path)) {
        *error = _server.errorString();
        return false;
    }
    return true;
}

void ControlServer::accept()
{
    // Takes every pending connection, since one signal may stand for several.
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Handles every complete line buffered so far; a partial line waits for the next
            // readyRead.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                QJsonParseError parseError {};
                const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
                bool quit = false;
                const QJsonObject reply = document.isObject()
                    ? applyControl(_phone, document.object(), &quit)
                    : failure(QStringLiteral("a request is one JSON object on one line"));
                // Each request line gets exactly one reply, even when it is not a JSON object, so
                // a client can pair replies with requests.
                socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
                socket->flush();
                // Emitted only after the reply has been flushed, so the client that asked to quit
                // gets its answer first.
                if (quit)
                    emit quitRequested();
            }
            // Checked after the loop, so only bytes without a line end remain. More than 64 KiB of
            // them closes the connection.
            if (socket->bytesAvailable() > kMaxRequest)
                socket->abort();
        });
    }
}

std::optional<QJsonObject> sendControl(
    const QString &path, const QJsonObject &request, QString *error, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    // error must be non-null; it is written on every failure.
    if (!socket.waitForConnected(timeoutMs)) {
        *error = QStringLiteral("cannot reach phone-sim at %1: %2").arg(path, socket.errorString());
        return std::nullopt;
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    // Each wait has its own timeout, so a reply that trickles in can take longer than timeoutMs in
    // total. Only a quiet stretch of timeoutMs fails.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            *error = QStringLiteral("phone-sim did not answer: %1").arg(socket.errorString());
            return std::nullopt;
        }
    }
    // Only the first line is read; anything after it is dropped with the socket.
    const QJsonDocument reply = QJsonDocument::fromJson(socket.readLine());
    if (!reply.isObject()) {
        *error = QStringLiteral("phone-sim answered something that is not JSON");
        return std::nullopt;
    }
    return reply.object();
}

QJsonObject controlReply(const QString &path, const QJsonObject &request)
{
    QString error;
    const std::optional<QJsonObject> reply = sendControl(path, request, &error);
    // Transport failures become an ok:false reply, so a caller handles them like a refusal.
    return reply
        ? *reply
        : QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
}

} // namespace phonesim
