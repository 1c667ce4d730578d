#pragma once

#include "core/http/direct_http_client.h"
#include "core/outbox/outbox_write.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class OutboxStore;

namespace detail {
// Stands for a caller waiting to hear what became of its write.
class OutboxWaiter : public QObject {
    Q_OBJECT
public:
    std::optional<HttpResponse> response; // set when the server answered for this write
    void settle() { emit settled(); }
signals:
    void settled();
};
} // namespace detail

// Every change the signed-in agent makes is first written here, then sent: one at a time, in the
// order made, each with its own Idempotency-Key so that a resend after a lost answer can be
// recognised by the server. Writes wait in the agent's own file across a crash, a restart and a
// sign-out. An answer that may change (no answer, 408, 429, 5xx, a refused token) leaves the write
// waiting and the next attempt comes after a growing pause; any other refusal removes it.
class Outbox : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Answered, // the server answered for this write while the caller waited: `response`
        Queued, // the write waits in the outbox and will be sent when the server answers
        NotKept, // no outbox is open, or it could not store the write: send it directly
    };
    struct Outcome {
        Result result = Result::NotKept;
        HttpResponse response;
    };

    explicit Outbox(DirectHttpClient *client, QObject *parent = nullptr);
    ~Outbox() override;

    // Where to send and the token to send with, asked again for every attempt. Without a token
    // nothing is sent.
    void setServer(std::function<QString()> baseUrl, std::function<std::optional<QString>()> token);
    // The pause after the first failed attempt, doubling up to `longest`.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // Opens "<folder>/<stem>.sqlite" (one agent's file) and starts sending what waits in it. The
    // folder must exist and be private. An outbox already open on another file is closed first.
    bool open(const QString &folder, const QString &stem, QString *error = nullptr);
    // Stops sending; what waits stays in the file for the next open. A send already on its way
    // still records the server's acceptance.
    void close();
    bool isOpen() const { return _store != nullptr; }
    QString filePath() const;

    int pendingCount() const { return _pending; }
    // Writes wait because the server did not take them when they were tried: set by the first
    // attempt that has to be repeated, cleared when the outbox is empty.
    bool isWaitingForServer() const { return _waitingForServer; }

    // Stores the write (files in its form are copied into the outbox first) and waits at most
    // `wait` for the server's answer to it. While writes already wait for the server a new one
    // is queued at once, behind them.
    QCoro::Task<Outcome> submit(OutboxWrite write, std::chrono::milliseconds wait);
    // Tries the oldest waiting write now instead of after its pause (the server answered again).
    void retryNow();

signals:
    void stateChanged(int pending, bool waitingForServer);
    // A write the agent had been told was saved was refused for good and has left the outbox.
    void writeRefused(const tavro::OutboxRefusal &refusal);

private:
    void _pump();
    void _schedulePump();
    QCoro::Task<void> _send(std::shared_ptr<OutboxStore> store, OutboxEntry entry);
    void _finish(const std::shared_ptr<OutboxStore> &store, const OutboxEntry &entry,
        const HttpResponse &response, const std::optional<QString> &localRefusal);
    // The request of one attempt; absent when a file of its form is gone.
    std::optional<HttpRequest> _request(const OutboxEntry &entry) const;
    bool _copyFiles(const OutboxStore &store, const QString &key, QList<OutboxFormPart> &form);
    void _removeFiles(const OutboxEntry &entry);
    void _removeStrayFiles();
    void _resolve(const QString &key, const HttpResponse &response);
    void _releaseWaiters();
    void _announce();

    DirectHttpClient *_client;
    std::function<QString()> _baseUrl;
    std::function<std::optional<QString>()> _token;
    std::chrono::milliseconds _firstDelay { 1000 };
    std::chrono::milliseconds _longestDelay { 30000 };
    std::shared_ptr<OutboxStore> _store;
    int _pending = 0;
    bool _waitingForServer = false;
    bool _inFlight = false;
    QTimer _retryTimer;
    QHash<QString, QPointer<detail::OutboxWaiter>> _waiters;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::OutboxRefusal)
