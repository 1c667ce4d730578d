#pragma once

// The phone's companion app: signs in to crm-server as its agent's device, keeps the companion
// link (a WebSocket) open, carries out what the server relays on the one phone state (dial, hang
// up, send an SMS, a WhatsApp message or a file) and reports the call's states, its recording
// (uploaded as the desktop would upload one) and each message's fate. A lost link is opened again
// after a pause that doubles up to 30 s; reports made meanwhile wait for it. A phone switched off
// (empty battery) has no link until it is on again; one that another phone of the agent replaced
// stays unlinked.

#include "protocol/companion_command.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace phonesim {

class CommandLog;
class PhoneState;
class PhoneStorage;

struct CompanionOptions {
    QUrl server; // http(s)://host:port of crm-server
    QString email; // with password: the phone signs in itself
    QString password;
    QString token; // instead of e-mail and password: a bearer token of the agent
    QString deviceId; // the name the desktop shows for the phone
    int firstRetryMs = 500;
    int maxRetryMs = 30000;
};

class CompanionClient : public QObject {
    Q_OBJECT

public:
    CompanionClient(CompanionOptions options, PhoneState &phone, PhoneStorage &storage,
        CommandLog &log, QObject *parent = nullptr);
    ~CompanionClient() override;

    void start();
    bool isLinked() const { return _linked; }
    QJsonObject snapshot() const;

signals:
    void linkedChanged(bool linked);

private:
    void signIn();
    void openLink();
    void linkOpened();
    void linkClosed();
    void retryLater();
    void setLinked(bool linked);
    void received(const QString &frame);
    void carryOut(const companion::Dial &dial);
    void carryOut(const companion::HangUp &hangUp);
    void carryOut(const companion::SendMessage &message);
    void callChanged();
    void uploadRecording(qint64 callId, const QString &path, qint64 seconds);
    void report(const QByteArray &frame);
    void powerChanged(bool on);
    QUrl endpoint(const QString &path) const;

    CompanionOptions _options;
    PhoneState &_phone;
    PhoneStorage &_storage;
    CommandLog &_log;
    QNetworkAccessManager _network;
    QWebSocket _socket;
    QTimer _retry;
    int _retryMs = 0;
    bool _linked = false;
    bool _running = false;
    bool _replaced = false; // another phone took the link: stay off it
    QString _token;
    QList<QByteArray> _waiting; // reports made while the link was down

    // The call the server asked for and how far it got.
    qint64 _callId = 0;
    bool _callAnswered = false;
    QElapsedTimer _talk;
    QString _recording; // saved by the phone's recorder during the call
};

} // namespace phonesim
