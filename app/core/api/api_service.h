#pragma once

#include "core/http/direct_http_client.h"
#include "core/http/loaded.h"
#include "core/outbox/outbox.h"
#include "models/lead_model.h"
#include "models/scheduled_call_model.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tavro {

// Named arguments of initiateCall.
struct InitiateCallOptions {
    std::optional<qint64> leadId; // `lead_id` is sent only when given
    int simSlot = 1;
    QString carrierName = QStringLiteral("Mobile SIM");
};

// Named arguments of submitDisposition; `lead_status` is sent only when given and not empty.
struct DispositionOptions {
    std::optional<QString> leadStatus;
    std::optional<QString> followupDatetime; // "yyyy-MM-dd HH:mm:ss", local time
    std::optional<QString> followupTitle;
    std::optional<qint64> queueId;
};

// The contact fields of createLead and updateLead, named so that two of them cannot be swapped.
// `category` is trimmed and, on create, left out when empty; `notes` is sent on create only.
struct LeadFields {
    QString firstName;
    QString lastName;
    QString phone;
    QString alternatePhone;
    QString email;
    QString company;
    QString category;
    QString status;
    int leadScore = 0;
    QString notes;
};

// Named arguments of sendSms.
struct SendOptions {
    QString channel = QStringLiteral("sms"); // "sms", "whatsapp_business" or "file"
    QString attachmentPath; // sent only when it names an existing file
};

// The one client of the CRM server. Every operation catches everything and returns its failure
// value; the server's words reach the agent only through lastCallError, lastAuthError, a returned
// text or the "message" of a result map. State fields are replaced whole, never edited in place.
class ApiService : public QObject {
    Q_OBJECT
public:
    static ApiService *instance(); // created on first use by _init()

    QString baseUrl; // compiled default, TAVRO_API_BASE_URL overrides (no trailing slash)
    std::optional<QString> token;
    std::optional<QJsonObject> currentUser;
    std::optional<QString> lastCallError, lastAuthError, challengeToken, maskedEmail;
    bool otpRequired = false;
    QList<QJsonObject> templates, scripts;
    // Set by every write (outcome, note, contact, stage, callback, message, recording upload):
    // true when the server did not answer in time and the write waits in the agent's outbox, to
    // be sent when it does. The write then reports success; the caller reads this right after.
    bool lastWriteQueued = false;
    DirectHttpClient *client() const { return _client; }
    // The signed-in agent's outbox; open from sign-in (or a restored session) to sign-out.
    Outbox *outbox() const { return _outbox; }

    // Shown on the sign-in screen when the server ended the session while the agent worked.
    static inline const QString kSessionEndedText = QStringLiteral(
        "Your session has ended (signed out on the server). Please sign in again.");

    // What is wrong with the client's settings, in the words the sign-in screen shows: a server
    // address that requests refuse (plain http to another machine) and a CA bundle that adds
    // nothing. Empty when every setting is usable; written to the log once at start.
    QStringList settingsProblems() const;

    bool isAuthenticated() const { return token.has_value(); }
    // Whether the last request to the CRM server got an HTTP answer; absent before the first.
    std::optional<bool> serverAnswering() const { return _serverAnswering; }
    bool hasPermission(const QString &permission) const;
    // {"success": bool, "statusCode": int, "data": QVariantMap} or {..., "error": QString}
    QCoro::Task<QVariantMap> ping();

    // Identity
    QCoro::Task<bool> tryAutoLogin();
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> verifyLoginOtp(QString email, QString code);
    QCoro::Task<QString> resendLoginOtp(QString email);
    // {"success": bool, "message": QString (absent when there is none)}
    QCoro::Task<QVariantMap> requestPasswordReset(QString email);
    QCoro::Task<QVariantMap> confirmPasswordResetWithOtp(
        QString email, QString otp, QString password, QString passwordConfirmation);
    QCoro::Task<void> logout();
    QCoro::Task<bool> sendHeartbeat();

    // Leads, dialer queue and scheduler
    QCoro::Task<QList<LeadModel>> fetchLeads();
    QCoro::Task<std::optional<QJsonObject>> fetchLeadDetail(qint64 leadId);
    QCoro::Task<std::optional<LeadModel>> createLead(LeadFields fields);
    QCoro::Task<std::optional<LeadModel>> updateLead(qint64 leadId, LeadFields fields);
    QCoro::Task<bool> deleteLead(qint64 leadId);
    QCoro::Task<bool> updateLeadStatus(qint64 leadId, QString status);
    QCoro::Task<int> bulkEnqueueLeads(QList<qint64> leadIds);
    // Entries {"id": queue entry id, "lead": lead object}, in calling order.
    QCoro::Task<QList<QJsonObject>> fetchQueue();
    // An empty filter asks for everything; "due", "today", "upcoming", "all" narrow it.
    QCoro::Task<QList<ScheduledCallModel>> fetchScheduledCalls(QString filter = {});
    QCoro::Task<bool> scheduleCall(qint64 leadId, std::optional<QString> notes, QString scheduledAt,
        QString title, bool autoQueue = true);
    QCoro::Task<bool> rescheduleScheduledCall(
        qint64 scheduledCallId, QString notes, QString scheduledAt);
    QCoro::Task<bool> completeScheduledCall(qint64 scheduledCallId);
    QCoro::Task<int> autoQueueDueCalls();

    // The list reads behind the fetches, which tell a failed read (with its reason) from an answer
    // that holds nothing. The answer is decoded off the GUI thread.
    QCoro::Task<Loaded<QList<LeadModel>>> loadLeads();
    QCoro::Task<Loaded<QList<QJsonObject>>> loadQueue();
    QCoro::Task<Loaded<QList<ScheduledCallModel>>> loadScheduledCalls(QString filter = {});
    // The page as fetchHistory gives it.
    QCoro::Task<Loaded<QVariantMap>> loadHistory(int page);
    QCoro::Task<Loaded<QList<QJsonObject>>> loadSmsHistory();

    // Call lifecycle. A refused start or a failed disposition save leaves the server's words in
    // lastCallError; an absent id with lastCallError clear means the server could not be asked.
    QCoro::Task<std::optional<qint64>> initiateCall(
        QString phoneNumber, QString source, InitiateCallOptions options = {});
    QCoro::Task<std::optional<QJsonObject>> checkCallStatus(qint64 callAttemptId);
    QCoro::Task<bool> endCall(qint64 callAttemptId, int durationSeconds);
    QCoro::Task<bool> submitDisposition(
        qint64 callAttemptId, QString disposition, QString notes, DispositionOptions options = {});
    QCoro::Task<bool> quickSaveNote(qint64 leadId, QString note);
    // {"items": QList<QJsonObject> (read with value<QList<QJsonObject>>()), "total": int,
    //  "current_page": int, "last_page": int}; on failure only "items" (empty) and "total" (0).
    QCoro::Task<QVariantMap> fetchHistory(int page);
    // {"success": true, "data": the decoded answer as a QVariant}, or absent.
    QCoro::Task<std::optional<QVariantMap>> testDeviceDial(QString mode, QString phoneNumber);
    QCoro::Task<std::optional<QJsonObject>> checkDevicesStatus();

    // Templates, scripts, messages, recordings. The template and script fetches return the last
    // list fetched when they fail.
    QCoro::Task<QList<QJsonObject>> fetchMessageTemplates();
    QCoro::Task<QList<QJsonObject>> fetchCallScripts();
    QString renderTemplateText(
        const QString &text, const std::optional<LeadModel> &lead = std::nullopt) const;
    // {"success": true, "data": QVariant, "message": QVariant} or {"success": false, "message":
    // QString}; keys whose value the server did not send are left out.
    QCoro::Task<QVariantMap> sendSms(
        std::optional<qint64> leadId, QString message, QString phone, SendOptions options = {});
    QCoro::Task<QVariantMap> sendWhatsAppViaPhone(
        std::optional<qint64> leadId, QString message, QString phone, QString attachmentPath = {});
    QCoro::Task<QVariantMap> triggerFileOnPhone(
        QString filePath, std::optional<qint64> leadId, QString message, QString phone);
    QCoro::Task<QList<QJsonObject>> fetchSmsHistory();
    QCoro::Task<bool> uploadRecording(qint64 callAttemptId, QString path);
    QCoro::Task<std::optional<QJsonObject>> transcribeRecording(qint64 recordingId);
    // The path of the saved file in the temporary folder, or absent.
    QCoro::Task<std::optional<QString>> downloadRecordingToTemp(
        QString address, std::optional<qint64> recordingId = std::nullopt);

    // Test-only: puts the singleton back to its first-use state (base URL and trusted CAs re-read
    // from the environment, identity, errors and caches cleared) so test cases do not leak state.
    void resetForTests();

signals:
    // The server stopped answering, or answered again.
    void reachabilityChanged(bool answering);
    // The held token was refused twice (a call, then the identity check): the session is over and
    // its file deleted. The root returns to sign-in with the message.
    void sessionEnded(const QString &message);

private:
    explicit ApiService(QObject *parent = nullptr);
    void _init();

    // Whether an operation asks nothing of the server without a signed-in agent.
    enum class Guard { Token, None };
    // The guard and catch every operation shares: the operation's failure value without a token
    // (unless Guard::None), when the service is gone by the time the answer comes, or when
    // anything throws; otherwise what `read` makes of the answer. `read` runs at once, on the
    // answer, and may update the service's state.
    template<typename T>
    QCoro::Task<T> _call(T failure, HttpRequest request,
        std::function<T(const HttpResponse &)> read, Guard guard = Guard::Token);
    // _call for answers that may be large: `read` runs on a worker thread (see
    // api::readOffThread) and must not touch the service.
    template<typename T>
    QCoro::Task<T> _callOffThread(T failure, HttpRequest request,
        std::function<T(const HttpResponse &)> read, Guard guard = Guard::Token);
    // A request to the server's `path` with the JSON headers (and the token when held).
    HttpRequest _request(QByteArray method, const QString &path, std::optional<QByteArray> body,
        std::chrono::milliseconds deadline) const;

    QUrl _url(const QString &path) const;
    HttpHeaders _headers(bool withBody) const;
    // The JSON headers without Authorization.
    static HttpHeaders _jsonHeaders(bool withBody);
    static HttpHeaders _signInHeaders();
    // Every write passes here. With an outbox open it is stored, then sent in its turn: the
    // server's answer when it comes while the caller waits (`read` as with _call), else `queued`
    // and lastWriteQueued set. Without one (no agent signed in) it is sent directly.
    template<typename T>
    QCoro::Task<T> _write(T failure, T queued, OutboxWrite write,
        std::function<T(const HttpResponse &)> read, Guard guard = Guard::Token);
    // A JSON write to the server's `path`.
    static OutboxWrite _jsonWrite(QByteArray method, const QString &path,
        std::optional<QByteArray> body, std::chrono::milliseconds deadline, QString label);
    // A write sent straight away: the outbox's request with the token; absent when a file of its
    // form cannot be read.
    std::optional<HttpRequest> _directRequest(const OutboxWrite &write) const;
    // Opens the outbox of the agent in currentUser; closes it when nobody is signed in.
    void _openOutbox();
    // tryAutoLogin without the outbox.
    QCoro::Task<bool> _restoreSession();

    // The request behind both password-reset calls; the texts stand in for a missing message.
    QCoro::Task<QVariantMap> _passwordResetCall(QString path, QByteArray body,
        std::optional<QString> succeededText, std::optional<QString> failedText);
    // The fetch behind fetchMessageTemplates and fetchCallScripts.
    QCoro::Task<QList<QJsonObject>> _fetchCachedList(
        QString path, QString key, QList<QJsonObject> ApiService::*cache);

    // Every answer of the client passes here: reachability, and a 401 to a call that carried the
    // token starts one identity check.
    void _noteAnswer(const QUrl &url, int statusCode);
    QCoro::Task<void> _checkIdentity();

    DirectHttpClient *_client = nullptr;
    Outbox *_outbox = nullptr;
    std::optional<bool> _serverAnswering;
    bool _checkingIdentity = false;
};

template<typename T>
QCoro::Task<T> ApiService::_call(
    T failure, HttpRequest request, std::function<T(const HttpResponse &)> read, Guard guard)
{
    if (guard == Guard::Token && !token)
        co_return failure;
    QPointer<ApiService> self(this);
    try {
        const HttpResponse response = co_await _client->send(std::move(request));
        if (!self)
            co_return failure;
        co_return read(response);
    } catch (...) {
        co_return failure;
    }
}

template<typename T>
QCoro::Task<T> ApiService::_callOffThread(
    T failure, HttpRequest request, std::function<T(const HttpResponse &)> read, Guard guard)
{
    if (guard == Guard::Token && !token)
        co_return failure;
    QPointer<ApiService> self(this);
    try {
        HttpResponse response = co_await _client->send(std::move(request));
        if (!self)
            co_return failure;
        QFuture<T> reading = api::readOffThread<T>(std::move(response), std::move(read), failure);
        T result = co_await reading;
        if (!self)
            co_return failure;
        co_return result;
    } catch (...) {
        co_return failure;
    }
}

template<typename T>
QCoro::Task<T> ApiService::_write(T failure, T queued, OutboxWrite write,
    std::function<T(const HttpResponse &)> read, Guard guard)
{
    lastWriteQueued = false;
    if (guard == Guard::Token && !token)
        co_return failure;
    QPointer<ApiService> self(this);
    try {
        if (token) {
            // The caller waits as long as the request may take, plus a moment for its answer.
            const std::chrono::milliseconds wait
                = DirectHttpClient::scaled(write.deadline + std::chrono::seconds(1));
            const Outbox::Outcome outcome = co_await _outbox->submit(write, wait);
            if (!self)
                co_return failure;
            lastWriteQueued = outcome.result == Outbox::Result::Queued;
            if (outcome.result == Outbox::Result::Answered)
                co_return read(outcome.response);
            if (outcome.result == Outbox::Result::Queued)
                co_return queued;
        }
        std::optional<HttpRequest> request = _directRequest(write);
        if (!request)
            co_return failure;
        const HttpResponse response = co_await _client->send(std::move(*request));
        if (!self)
            co_return failure;
        lastWriteQueued = false;
        co_return read(response);
    } catch (...) {
        if (self)
            lastWriteQueued = false;
        co_return failure;
    }
}

} // namespace tavro
