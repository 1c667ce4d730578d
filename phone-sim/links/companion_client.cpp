/*
 * Links the simulated phone to a companion server. When it has no token, the client first signs in
 * over HTTP to get one. It then opens a WebSocket with that token as bearer and, once open, sends
 * a hello and any reports queued while unlinked. Commands arriving on the socket dial, hang up or
 * deliver messages through PhoneState and PhoneStorage. PhoneState's call signals become call
 * state and call logged reports for the one call the server asked for, with its recording uploaded
 * if one was saved. A lost link is retried with a doubling delay, and powering the phone off stops
 * everything until it comes back on.
 */
#include "links/companion_client.h"

#include "phone/command_log.h"
#include "phone/phone_state.h"
#include "phone/phone_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <cstdio>

namespace phonesim {

namespace {

// Reports made while unlinked are queued up to this many; later ones are dropped.
constexpr int kMaxWaitingReports = 1000;

void say(const QString &line)
{
    // Flushed at once, so whoever reads the simulator's output sees the line without waiting.
    std::fprintf(stdout, "phone-sim: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// A file name the phone's storage can take: no folders, nothing hidden.
QString safeFileName(const QString &name, qint64 messageId)
{
    QString safe;
    // QFileInfo keeps only the last path part. Of that, only ASCII letters, digits, '.', '_' and
    // '-' stay; spaces become '_' and the rest is dropped, so ../My Report (1).pdf becomes
    // My_Report_1.pdf.
    for (const QChar c : QFileInfo(name).fileName()) {
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-'))
            safe.append(c);
        else if (c == u' ')
            safe.append(u'_');
    }
    // Leading dots go, so .env becomes env. A name left empty, such as ..., becomes
    // attachment-<messageId>.
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return safe.isEmpty() ? QStringLiteral("attachment-%1").arg(messageId) : safe.left(120);
}

} // namespace

CompanionClient::CompanionClient(CompanionOptions options, PhoneState &phone, PhoneStorage &storage,
    CommandLog &log, QObject *parent)
    : QObject(parent),
      _options(std::move(options)),
      _phone(phone),
      _storage(storage),
      _log(log),
      _token(_options.token)
{
    // Messages and frames above companion::kMaxFrameBytes are refused by the socket itself.
    _socket.setMaxAllowedIncomingMessageSize(companion::kMaxFrameBytes);
    _socket.setMaxAllowedIncomingFrameSize(companion::kMaxFrameBytes);
    _retry.setSingleShot(true);
    // Each retry resumes where the last try failed: without a token it signs in again, otherwise
    // it reopens the link.
    connect(&_retry, &QTimer::timeout, this, [this] {
        if (_token.isEmpty())
            signIn();
        else
            openLink();
    });
    connect(&_socket, &QWebSocket::connected, this, &CompanionClient::linkOpened);
    connect(&_socket, &QWebSocket::disconnected, this, &CompanionClient::linkClosed);
    // An error counts as a lost link only once the socket is unconnected. linkClosed's check of
    // the retry timer keeps an error followed by a disconnect from scheduling two retries.
    connect(&_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (_socket.state() == QAbstractSocket::UnconnectedState)
            linkClosed();
    });
    connect(&_socket, &QWebSocket::textMessageReceived, this, &CompanionClient::received);
    connect(&_phone, &PhoneState::callChanged, this, &CompanionClient::callChanged);
    // A recording is kept only while a companion call is tracked; recordings of other calls are
    // never uploaded.
    connect(&_phone, &PhoneState::recordingSaved, this, [this](const QString &path) {
        if (_callId != 0)
            _recording = path;
    });
    connect(&_phone, &PhoneState::powerChanged, this, &CompanionClient::powerChanged);
}

CompanionClient::~CompanionClient()
{
    // Cleared before the abort, so any signal the abort raises finds the client stopped and
    // schedules no retry.
    _running = false;
    _socket.abort();
}

void CompanionClient::start()
{
    // Set even when the phone is off, so that powerChanged starts the link once the phone comes
    // on.
    _running = true;
    if (!_phone.poweredOn())
        return;
    if (_token.isEmpty())
        signIn();
    else
        openLink();
}

QJsonObject CompanionClient::snapshot() const
{
    return { { QStringLiteral("linked"), _linked },
        { QStringLiteral("server"), _options.server.toString() },
        { QStringLiteral("deviceId"), _options.deviceId } };
}

QUrl CompanionClient::endpoint(const QString &path) const
{
    // Keeps the scheme, host and port of the configured server, and replaces the path and query.
    QUrl url = _options.server;
    url.setPath(path);
    url.setQuery(QString());
    return url;
}

void CompanionClient::signIn()
{
    QNetworkRequest request(endpoint(QStringLiteral("/api/v1/auth/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Gives up on a sign-in that stays silent for 15 seconds.
    request.setTransferTimeout(15000);
    const QJsonObject body { { QStringLiteral("email"), _options.email },
        { QStringLiteral("password"), _options.password },
        { QStringLiteral("device_id"), _options.deviceId } };
    QNetworkReply *reply
        = _network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // An answer arriving after stop or power-off is dropped without a retry.
        if (!_running || !_phone.poweredOn())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        if (answer.value(QStringLiteral("status")).toString() == u"otp_required") {
            // Retrying would only e-mail the agent more codes.
            say(QStringLiteral("the companion's account asks for an e-mail code; give the phone "
                               "a token instead (--companion-token-file)"));
            return;
        }
        const QString token = answer.value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("token"))
                                  .toString();
        // Status 0 means no HTTP answer came back, so the network error text is shown instead. Any
        // failure here is retried later.
        if (status != 200 || token.isEmpty()) {
            say(QStringLiteral("companion sign-in failed (%1)")
                    .arg(status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString()));
            return retryLater();
        }
        _token = token;
        openLink();
    });
}

void CompanionClient::openLink()
{
    QUrl url = endpoint(QStringLiteral("/api/v1/companion/link"));
    // The WebSocket scheme follows the server's: https gives wss, anything else gives ws.
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    _socket.open(request);
}

void CompanionClient::linkOpened()
{
    // An opened link resets the backoff, so the next loss starts again from firstRetryMs.
    _retryMs = 0;
    setLinked(true);
    _socket.sendTextMessage(
        QString::fromUtf8(companion::helloReport(_options.deviceId, _phone.battery())));
    // The queue is emptied before sending and sent after the hello, so queued reports go out in
    // the order they were made.
    const QList<QByteArray> waiting = std::exchange(_waiting, {});
    for (const QByteArray &frame : waiting)
        _socket.sendTextMessage(QString::fromUtf8(frame));
}

void CompanionClient::linkClosed()
{
    // Tells a link that was up apart from an attempt refused before it opened.
    const bool wasLinked = _linked;
    setLinked(false);
    // A failed try may be told twice (an error, then the disconnect): one retry for both.
    if (!_running || !_phone.poweredOn() || _replaced || _retry.isActive())
        return;
    // Refused before it opened: the token may have ended; a phone that knows the password signs
    // in again.
    if (!wasLinked && !_options.password.isEmpty())
        _token.clear();
    retryLater();
}

void CompanionClient::retryLater()
{
    // Doubles from firstRetryMs up to maxRetryMs. With 1000 and 30000 the waits are 1000, 2000,
    // 4000, 8000 and 16000, then 30000 from then on.
    _retryMs = _retryMs == 0 ? _options.firstRetryMs : qMin(_retryMs * 2, _options.maxRetryMs);
    _retry.start(_retryMs);
}

void CompanionClient::setLinked(bool linked)
{
    // Only real changes are announced, logged and signalled.
    if (_linked == linked)
        return;
    _linked = linked;
    say(linked ? QStringLiteral("companion linked to %1 as %2")
                     .arg(_options.server.toString(), _options.deviceId)
               : QStringLiteral("companion link to %1 lost").arg(_options.server.toString()));
    _log.event(linked ? QStringLiteral("companion linked") : QStringLiteral("companion unlinked"));
    emit linkedChanged(linked);
}

void CompanionClient::powerChanged(bool on)
{
    // Power off stops any pending retry and drops the socket without a close handshake. setLinked
    // is called directly so the state changes at once.
    if (!on) {
        _retry.stop();
        _socket.abort();
        setLinked(false);
        return;
    }
    // Only a client already started reconnects, with the backoff reset.
    if (_running) {
        _retryMs = 0;
        start();
    }
}

void CompanionClient::report(const QByteArray &frame)
{
    // Sent at once while linked, otherwise queued for linkOpened; a report is never both sent and
    // queued.
    if (_linked) {
        _socket.sendTextMessage(QString::fromUtf8(frame));
        return;
    }
    if (_waiting.size() < kMaxWaitingReports)
        _waiting.append(frame);
}

void CompanionClient::received(const QString &frame)
{
    // Every frame is logged as received, including ones that cannot be read.
    _log.companion(frame);
    const std::optional<companion::Command> command = companion::readCommand(frame.toUtf8());
    if (!command) {
        _log.event(QStringLiteral("companion: command not understood"));
        return;
    }
    std::visit(
        [this](const auto &one) {
            using Kind = std::decay_t<decltype(one)>;
            if constexpr (std::is_same_v<Kind, companion::Welcome>) {
                // Nothing to do: the link is up.
            } else if constexpr (std::is_same_v<Kind, companion::Replaced>) {
                // Linking again would only push the other phone off in turn.
                _replaced = true;
                say(QStringLiteral("another phone of the agent took over the companion link"));
            } else if constexpr (std::is_same_v<Kind, companion::ServerError>) {
                _log.event(QStringLiteral("companion: the server said: ") + one.message);
            } else {
                carryOut(one);
            }
        },
        *command);
}

void CompanionClient::carryOut(const companion::Dial &dial)
{
    if (dial.callId == _callId)
        return; // told twice
    // A dial that cannot start is reported as ended and logged with 0 seconds. It is not tracked,
    // so its later signals are not reported.
    if (_phone.call() != PhoneState::Call::Idle || !_phone.poweredOn()) {
        // Busy with another call: this one never starts.
        report(companion::callStateReport(dial.callId, companion::CallReport::Ended));
        report(companion::callLoggedReport(dial.callId, 0));
        return;
    }
    // The call is tracked before dialing, so call changes raised by the dial itself are reported
    // against it.
    _callId = dial.callId;
    _callAnswered = false;
    _recording.clear();
    // A dial the phone refuses is untracked again and reported like a busy phone.
    if (!_phone.dial(dial.number, QStringLiteral("companion"))) {
        _callId = 0;
        report(companion::callStateReport(dial.callId, companion::CallReport::Ended));
        report(companion::callLoggedReport(dial.callId, 0));
    }
}

void CompanionClient::carryOut(const companion::HangUp &hangUp)
{
    // Only the tracked call is hung up, and only while the phone has a call.
    if (hangUp.callId == _callId && _phone.call() != PhoneState::Call::Idle)
        _phone.hangUp(QStringLiteral("companion"));
}

void CompanionClient::callChanged()
{
    // Calls the server did not ask for are not reported.
    if (_callId == 0)
        return;
    switch (_phone.call()) {
    case PhoneState::Call::Dialing:
        report(companion::callStateReport(_callId, companion::CallReport::Dialing));
        break;
    case PhoneState::Call::Active:
        // Reported and timed only on the first Active, so a call coming back from Held is not
        // reported again.
        if (!_callAnswered) {
            _callAnswered = true;
            _talk.start();
            report(companion::callStateReport(_callId, companion::CallReport::Active));
        }
        break;
    case PhoneState::Call::Held:
    case PhoneState::Call::Ringing:
        break;
    case PhoneState::Call::Idle: {
        // Clearing the id first makes any later call signal be ignored until the next dial.
        const qint64 callId = std::exchange(_callId, 0);
        // Whole seconds of talk, rounded down: 65400 ms gives 65. An unanswered call counts 0.
        const qint64 seconds = _callAnswered ? _talk.elapsed() / 1000 : 0;
        report(companion::callStateReport(callId, companion::CallReport::Ended, seconds));
        const QString recording = std::exchange(_recording, QString());
        // With no recording the call is logged at once; otherwise the logged report waits for the
        // upload to end.
        if (recording.isEmpty())
            report(companion::callLoggedReport(callId, seconds));
        else
            uploadRecording(callId, recording, seconds);
        break;
    }
    }
}

void CompanionClient::uploadRecording(qint64 callId, const QString &path, qint64 seconds)
{
    // The file becomes a child of the form and the form a child of the reply, so both are deleted
    // with the reply.
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        // An unreadable recording is skipped and the call is logged as if it had none.
        report(companion::callLoggedReport(callId, seconds));
        return;
    }
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto field = [form](const QByteArray &name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
            QByteArrayLiteral("form-data; name=\"") + name + '"');
        part.setBody(value);
        form->append(part);
    };
    field("call_attempt_id", QByteArray::number(callId));
    field("employee_consent", "1");
    QHttpPart audio;
    audio.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
    audio.setHeader(QNetworkRequest::ContentDispositionHeader,
        QByteArrayLiteral("form-data; name=\"audio_file\"; filename=\"call-")
            + QByteArray::number(callId) + ".wav\"");
    // The body is read from the file during the upload rather than loaded into memory first.
    audio.setBodyDevice(file);
    file->setParent(form);
    form->append(audio);

    QNetworkRequest request(endpoint(QStringLiteral("/api/v1/recordings/upload")));
    request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // The upload is abandoned after 60 seconds without any transfer.
    request.setTransferTimeout(60000);
    QNetworkReply *reply = _network.post(request, form);
    form->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, callId, seconds] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // 200 and 201 count as uploaded. Status 0 means no HTTP answer, so the network error is
        // logged instead.
        _log.event(status == 201 || status == 200
                ? QStringLiteral("companion: recording of call %1 uploaded").arg(callId)
                : QStringLiteral("companion: recording of call %1 not uploaded (%2)")
                      .arg(callId)
                      .arg(status ? QString::number(status) : reply->errorString()));
        // The call is in the phone's log either way; the recording stays on the phone.
        report(companion::callLoggedReport(callId, seconds));
    });
}

void CompanionClient::carryOut(const companion::SendMessage &message)
{
    // The channel only names the message in the log: whatsapp_business and file are told apart,
    // and anything else is logged as SMS.
    const QString channel = message.channel == u"whatsapp_business" ? QStringLiteral("WhatsApp")
        : message.channel == u"file"                                ? QStringLiteral("file")
                                                                    : QStringLiteral("SMS");
    // A message without an attachment is reported as sent right away, and nothing is stored on the
    // phone.
    if (message.attachmentPath.isEmpty()) {
        _log.event(QStringLiteral("%1 to %2 sent via companion").arg(channel, message.phone));
        report(companion::messageStateReport(message.messageId, true));
        return;
    }
    // attachmentPath is a path on the companion server, fetched with the same bearer token.
    QNetworkRequest request(endpoint(message.attachmentPath));
    request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    request.setTransferTimeout(60000);
    QNetworkReply *reply = _network.get(request);
    // Copied out because the lambda runs after this call returns, when message may no longer
    // exist.
    const qint64 id = message.messageId;
    const QString name = safeFileName(message.attachmentName, id);
    const QString to = message.phone;
    connect(reply, &QNetworkReply::finished, this, [this, reply, id, name, to, channel] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        PhoneStorage::Error error = PhoneStorage::Error::None;
        // Where a phone's browser and messengers put what they receive.
        const QString downloads = _storage.hostPath(QStringLiteral("/sdcard/Download"));
        // The folder is made on the host side first; an empty hostPath skips that step.
        if (!downloads.isEmpty())
            QDir().mkpath(downloads);
        // Any status but 200, or a write the storage refuses, is reported as a failed delivery
        // with a fixed text.
        if (status != 200
            || !_storage.write(
                QStringLiteral("/sdcard/Download/") + name, reply->readAll(), false, &error)) {
            report(companion::messageStateReport(
                id, false, QStringLiteral("The phone could not fetch the file.")));
            return;
        }
        _log.event(QStringLiteral("%1 %2 shared with %3 via companion").arg(channel, name, to));
        report(companion::messageStateReport(id, true));
    });
}

} // namespace phonesim
