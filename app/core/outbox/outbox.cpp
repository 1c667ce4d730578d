/*
 * Keeps the agent's writes in an OutboxStore and sends them through the HTTP client one at a time,
 * oldest first. submit copies the write's files, stores the row, then either answers Queued at
 * once (the server is already failing) or parks a waiter under the idempotency key until _finish
 * resolves it or the wait runs out. _pump takes the store's head only when nothing is in flight
 * and no retry pause runs. _send builds and sends the request, and _finish turns the answer into a
 * verdict that removes the row, or counts the attempt and starts the retry timer. _pending and
 * _waitingForServer follow the store and are published through stateChanged after each change.
 */
#include "core/outbox/outbox.h"

#include "core/base/clock.h"
#include "core/base/debug_log.h"
#include "core/base/private_folder.h"
#include "core/outbox/outbox_request.h"
#include "core/outbox/outbox_rules.h"
#include "core/outbox/outbox_store.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

namespace tavro {

namespace {

// Copies are named "<key>-<index>", so the text before the first '-' is the key; a name with no
// '-' is returned whole.
QString keyOfCopy(const QString &fileName)
{
    return fileName.section(QLatin1Char('-'), 0, 0);
}

} // namespace

// The timer is single-shot: each failed attempt starts one pause, and its timeout runs _pump once,
// which tries the head again.
Outbox::Outbox(DirectHttpClient *client, QObject *parent) : QObject(parent), _client(client)
{
    // Registered so that writeRefused can carry an OutboxRefusal through queued connections.
    qRegisterMetaType<OutboxRefusal>();
    _retryTimer.setSingleShot(true);
    connect(&_retryTimer, &QTimer::timeout, this, &Outbox::_pump);
}

Outbox::~Outbox() = default;

// Both are kept as callables and asked at each attempt, so a change of server or sign-in takes
// effect on the next send.
void Outbox::setServer(
    std::function<QString()> baseUrl, std::function<std::optional<QString>()> token)
{
    _baseUrl = std::move(baseUrl);
    _token = std::move(token);
}

void Outbox::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    _firstDelay = first;
    _longestDelay = longest;
}

QString Outbox::filePath() const
{
    return _store ? _store->filePath() : QString();
}

bool Outbox::open(const QString &folder, const QString &stem, QString *error)
{
    const QString path = QDir(folder).filePath(stem + QStringLiteral(".sqlite"));
    // Opening the file already open does nothing, so its queue, timer and waiters carry on
    // untouched.
    if (_store && _store->filePath() == path)
        return true;
    // Another open store is closed first, which releases its waiters; a send in flight for it
    // keeps its own pointer to that store.
    close();
    std::shared_ptr<OutboxStore> store = OutboxStore::open(path, error);
    if (!store)
        return false;
    _store = store;
    _pending = store->count();
    // What waits from an earlier run is there because the server did not take it then.
    _waitingForServer = _pending > 0;
    // Runs once the store can list its keys, so only copies whose key has no row are deleted.
    _removeStrayFiles();
    _announce();
    // Queued, so the first send starts from the event loop rather than inside open.
    _schedulePump();
    return true;
}

void Outbox::close()
{
    // _inFlight is left as it is: a store opened meanwhile starts sending only once the old send
    // has finished and scheduled a pump.
    const bool wasOpen = _store != nullptr;
    _store.reset();
    _retryTimer.stop();
    _pending = 0;
    _waitingForServer = false;
    // Callers still suspended in submit are woken with no response and return Queued.
    _releaseWaiters();
    if (wasOpen)
        _announce();
}

QCoro::Task<Outbox::Outcome> Outbox::submit(OutboxWrite write, std::chrono::milliseconds wait)
{
    const std::shared_ptr<OutboxStore> store = _store;
    // With no open store the default Outcome, NotKept, is returned and nothing is copied.
    if (!store)
        co_return Outcome {};
    const QString key = outbox::newIdempotencyKey();
    // _copyFiles points the form's file parts at the outbox's own copies before the row is
    // written, so the stored write never names the agent's files.
    if (!_copyFiles(*store, key, write.form))
        co_return Outcome {};
    const std::optional<qint64> id = store->add(key, write, Clock::now().toMSecsSinceEpoch());
    if (!id) {
        // The row was not stored, so the copies just made are deleted; _removeFiles reads only the
        // key and the form, so id 0 is enough here.
        _removeFiles({ 0, key, write });
        debugLog(QStringLiteral("Outbox error"), QStringLiteral("a write could not be stored"));
        co_return Outcome {};
    }
    // Counted here rather than recounted, so stateChanged reports the new write before any send.
    ++_pending;
    _announce();
    if (_waitingForServer) {
        // The server is known not to be taking writes: the caller hears at once that this one
        // waits too, and the oldest is tried again now in case the server is back.
        retryNow();
        co_return Outcome { Result::Queued, {} };
    }
    // The outbox may be destroyed while this coroutine is suspended; self is null then and
    // _waiters is left alone.
    QPointer<Outbox> self(this);
    // The waiter lives in this coroutine's frame; _waiters holds it by QPointer, so _resolve and
    // _releaseWaiters skip a waiter that is gone.
    detail::OutboxWaiter waiter;
    _waiters.insert(key, &waiter);
    _schedulePump();
    // Resumes on settled or after `wait`, whichever comes first; on a timeout the write stays
    // stored and the call returns Queued.
    co_await qCoro(&waiter, &detail::OutboxWaiter::settled, wait);
    if (self)
        _waiters.remove(key);
    // Only _resolve sets a response; a release by _releaseWaiters settles without one, which also
    // gives Queued.
    if (waiter.response)
        co_return Outcome { Result::Answered, *waiter.response };
    co_return Outcome { Result::Queued, {} };
}

void Outbox::retryNow()
{
    // Does nothing while a send is in flight: its own answer decides what happens next.
    if (!_store || _inFlight)
        return;
    // The timer must be stopped first, because _pump returns at once while it is active.
    _retryTimer.stop();
    _pump();
}

void Outbox::_schedulePump()
{
    // Queued, so a pump asked for from inside submit or _finish runs after that call returns; when
    // several are queued, _inFlight lets only the first one send.
    QMetaObject::invokeMethod(this, &Outbox::_pump, Qt::QueuedConnection);
}

void Outbox::_pump()
{
    // These guards keep a single send at a time and hold the queue during a retry pause.
    if (!_store || _inFlight || _retryTimer.isActive())
        return;
    const std::optional<OutboxEntry> entry = _store->head();
    // An empty table resets the count and clears the waiting state, announcing only when that
    // state changes.
    if (!entry) {
        _pending = 0;
        if (_waitingForServer) {
            _waitingForServer = false;
            _announce();
        }
        return;
    }
    // The task returned by _send is not awaited; _inFlight blocks further pumps until _send clears
    // it.
    _inFlight = true;
    _send(_store, *entry);
}

QCoro::Task<void> Outbox::_send(std::shared_ptr<OutboxStore> store, OutboxEntry entry)
{
    // Store and entry are taken by value, so both stay valid across the await even if the outbox
    // closes or opens another file; the result is then recorded in that store.
    QPointer<Outbox> self(this);
    HttpResponse response;
    std::optional<QString> localRefusal;
    const std::optional<QString> token = _token ? _token() : std::nullopt;
    // Without a token nothing is sent and the attempt ends with an error set on the response.
    if (!token) {
        response.error = QStringLiteral("no signed-in agent");
    } else if (std::optional<HttpRequest> request = _request(entry)) {
        try {
            response = co_await _client->send(std::move(*request));
        } catch (...) {
            response = HttpResponse {};
            response.error = QStringLiteral("unexpected failure while sending");
        }
        if (!self)
            co_return; // the write stays stored and goes out with the next outbox
    } else {
        // _request is absent only when a form file cannot be read, which another attempt would not
        // change, so it is treated as a refusal.
        localRefusal = QStringLiteral("The file to send is no longer on this computer.");
    }
    _inFlight = false;
    _finish(store, entry, response, localRefusal);
}

void Outbox::_finish(const std::shared_ptr<OutboxStore> &store, const OutboxEntry &entry,
    const HttpResponse &response, const std::optional<QString> &localRefusal)
{
    // current is false when the outbox was closed or moved to another file during the send; the
    // old store then gets only its row bookkeeping.
    const bool current = store == _store;
    // A local refusal comes first, then a failed send is Retry whatever its status, else the
    // status decides: e.g. 201 is Delivered, 409 Refused, 503 Retry.
    const outbox::Verdict verdict = localRefusal ? outbox::Verdict::Refused
        : response.failed()                      ? outbox::Verdict::Retry
                                                 : outbox::verdictFor(response.statusCode);
    switch (verdict) {
    case outbox::Verdict::Delivered:
        // Recorded even in a store that is no longer current, so an accepted write is not sent
        // again.
        store->remove(entry.id);
        _removeFiles(entry);
        _resolve(entry.key, response);
        break;
    case outbox::Verdict::Refused:
        // An outbox closed meanwhile keeps the write: sent again at the next sign-in, the refusal
        // is heard then, by the agent it belongs to.
        if (!current)
            break;
        store->remove(entry.id);
        _removeFiles(entry);
        // A caller still waiting hears the server's answer itself; otherwise the agent was already
        // told the write was saved, and writeRefused carries the message.
        if (_waiters.contains(entry.key)) {
            _resolve(entry.key, response);
        } else {
            const QString message
                = localRefusal.value_or(outbox::refusalMessage(response.statusCode, response.body));
            emit writeRefused({ entry.key, entry.write.label, response.statusCode, message });
        }
        break;
    case outbox::Verdict::Retry:
        // Counted in any store, current or not, so the pause after the next failure grows from the
        // right number of attempts.
        store->noteFailedAttempt(entry.id);
        if (!current)
            break;
        // Every waiting caller is released and returns Queued: no answer is coming soon.
        _waitingForServer = true;
        _releaseWaiters();
        // entry.attempts was read before this failure, so +1 includes it; the first failure gives
        // first unchanged, e.g. 1000 ms spread to between 800 and 1200 ms.
        _retryTimer.start(outbox::retryDelay(entry.attempts + 1, _firstDelay, _longestDelay,
            QRandomGenerator::global()->generateDouble()));
        break;
    }
    // Closed during the send: there is nothing left to count or pump.
    if (!_store)
        return;
    // Recounted from the table, since the verdict may or may not have removed the row.
    _pending = _store->count();
    if (_pending == 0)
        _waitingForServer = false;
    _announce();
    // Moves on to the next head; while the retry timer runs, _pump returns at once.
    _schedulePump();
}

std::optional<HttpRequest> Outbox::_request(const OutboxEntry &entry) const
{
    // Base URL and token are asked again at each attempt, and the stored key is sent as the
    // Idempotency-Key, the same on every resend.
    return outboxHttpRequest(entry.write, _baseUrl ? _baseUrl() : QString(),
        _token ? _token() : std::nullopt, entry.key);
}

bool Outbox::_copyFiles(const OutboxStore &store, const QString &key, QList<OutboxFormPart> &form)
{
    // Copies each file part into the store's files folder as "<key>-<n>", with n counting file
    // parts only, and points the part at its copy; other parts are left alone.
    const QFileInfo folderInfo(store.filesFolder());
    int index = 0;
    for (OutboxFormPart &part : form) {
        if (!part.isFile())
            continue;
        QString why;
        const std::optional<QString> folder
            = ensurePrivateFolderUnder(folderInfo.path(), folderInfo.fileName(), &why);
        const QString copy
            = folder ? QDir(*folder).filePath(key + QStringLiteral("-%1").arg(index++)) : QString();
        // A file that changes or goes after the agent sent it is still sent as it was.
        if (!folder || !QFile::copy(part.filePath, copy) || !makeOwnerOnly(copy)) {
            debugLog(QStringLiteral("Outbox error"),
                why.isEmpty() ? QStringLiteral("a file to send could not be copied") : why);
            // Parts already handled point at copies, which are deleted; parts not yet reached
            // still name the agent's files and are passed over by the key prefix check.
            _removeFiles({ 0, key, { .form = form } });
            return false;
        }
        // The shown file name is taken from the original path before that path becomes the copy's
        // key-based name.
        if (part.fileName.isEmpty())
            part.fileName = QFileInfo(part.filePath).fileName();
        part.filePath = copy;
    }
    return true;
}

void Outbox::_removeFiles(const OutboxEntry &entry)
{
    // Failed removals are ignored; a copy left behind is deleted at a later open once no row has
    // its key.
    for (const OutboxFormPart &part : entry.write.form) {
        // Only copies the outbox made: never the agent's own file.
        if (part.isFile() && QFileInfo(part.filePath).fileName().startsWith(entry.key + u'-'))
            QFile::remove(part.filePath);
    }
}

void Outbox::_removeStrayFiles()
{
    // Copies of writes that never made it into the file (the program stopped in between).
    const QDir folder(_store->filesFolder());
    if (!folder.exists())
        return;
    const QStringList stored = _store->keys();
    // A set, so each file in the folder costs one lookup.
    const QSet<QString> keys(stored.begin(), stored.end());
    // Hidden is included so that names beginning with a dot are checked as well.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!keys.contains(keyOfCopy(name)))
            QFile::remove(folder.filePath(name));
    }
}

void Outbox::_resolve(const QString &key, const HttpResponse &response)
{
    // take removes the entry, so a key is resolved at most once; a waiter already destroyed comes
    // back null and nothing happens.
    const QPointer<detail::OutboxWaiter> waiter = _waiters.take(key);
    if (!waiter)
        return;
    waiter->response = response;
    // Later, from the event loop: the caller's code must not run inside the outbox's bookkeeping.
    QMetaObject::invokeMethod(waiter, &detail::OutboxWaiter::settle, Qt::QueuedConnection);
}

void Outbox::_releaseWaiters()
{
    // Copied and cleared before any settle is queued; no response is set, so each waiting submit
    // returns Queued.
    const QList<QPointer<detail::OutboxWaiter>> waiting = _waiters.values();
    _waiters.clear();
    for (const QPointer<detail::OutboxWaiter> &waiter : waiting) {
        if (waiter)
            QMetaObject::invokeMethod(waiter, &detail::OutboxWaiter::settle, Qt::QueuedConnection);
    }
}

void Outbox::_announce()
{
    // Sent after every change to the count or the waiting state, and also on open even when
    // nothing differs.
    emit stateChanged(_pending, _waitingForServer);
}

} // namespace tavro
