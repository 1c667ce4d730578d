// The outbox against a scripted server and its real SQLite file: what it sends and in what order,
// which answers keep a write and which end it, what survives closing and reopening, and who may
// read the file.
#include "core/base/private_folder.h"
#include "core/http/direct_http_client.h"
#include "core/outbox/outbox.h"
#include "core/outbox/outbox_rules.h"
#include "core/outbox/outbox_store.h"
#include "scripted_http_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Registers ScriptedResponse with Qt's type system so it can be a column type in QTest data
// tables, as in answers_data, and be read back with QFETCH.
Q_DECLARE_METATYPE(tavro::test::ScriptedResponse)

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// Long enough for any answer on a loaded machine; a write the server never answers ends at its
// own deadline.
constexpr auto kWait = 10000ms;

// An origin where nothing listens: a port the system just handed out and took back.
QString closedOrigin()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The listener closes when probe is destroyed on
    // return, so the returned origin names a port with nothing behind it, and writes sent there
    // come back Queued in the tests below.
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

// Builds a quick-note write whose body differs only by n, for example note(3) gives the body
// {"lead_id":3,"note":"note 3"} and the label "Note 3". notesOf reads the "note" field back, so
// the order of arrival can be checked.
OutboxWrite note(int n)
{
    OutboxWrite write;
    write.path = QStringLiteral("/api/v1/calls/quick-note");
    write.headers = { { "Content-Type", "application/json; charset=utf-8" },
        { "Accept", "application/json" } };
    write.body = QStringLiteral(R"({"lead_id":3,"note":"note %1"})").arg(n).toUtf8();
    // The 3-second deadline is shorter than kWait, so a write that is never answered ends at its
    // own deadline and the caller hears Queued.
    write.deadline = 3s;
    write.label = QStringLiteral("Note %1").arg(n);
    return write;
}

// A recording upload as the API layer makes it, of a file written with `content` now.
OutboxWrite uploadOf(const QString &path, const QByteArray &content)
{
    // The file is written before the write is built, so later tests can change or delete it and
    // then check what was actually sent.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    OutboxWrite write;
    write.path = QStringLiteral("/api/v1/recordings/upload");
    write.headers = { { "Accept", "application/json" } };
    // The form has one plain value part followed by one file part named by path;
    // uploadIsSentFromTheOutboxCopy expects the parts in this order and expects the file part to
    // carry the file's name.
    write.form = { { .name = QStringLiteral("call_attempt_id"), .value = QStringLiteral("41") },
        { .name = QStringLiteral("audio_file"), .filePath = path } };
    write.deadline = 2s;
    write.deadlineEndsAtHeaders = true;
    // The label becomes, for example, "Recording take.wav", which is what the refusal notice in
    // lostCopyEndsTheWriteWithANotice must show.
    write.label = QStringLiteral("Recording ") + QFileInfo(path).fileName();
    return write;
}

// QCoro::waitFor runs an event loop until the submit task finishes, so the test blocks on the
// outcome. The wait argument is passed to submit as how long the caller will wait for an answer
// before hearing Queued.
Outbox::Outcome submitAndWait(Outbox &outbox, OutboxWrite write, std::chrono::milliseconds wait)
{
    return QCoro::waitFor(outbox.submit(std::move(write), wait));
}

// Returns the "note" field of each recorded body in arrival order. A body that is not a JSON
// object yields an empty string for that request.
QStringList notesOf(const QList<RecordedRequest> &requests)
{
    QStringList notes;
    for (const RecordedRequest &request : requests)
        notes.append(QJsonDocument::fromJson(request.body).object().value("note").toString());
    return notes;
}

// Returns the permission bits of path masked with 0777, for example 0600 for an owner-only file.
// It returns -1 if stat fails and 0 on Windows, where the test that uses it is skipped.
int modeOf(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return 0;
#else
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
#endif
}

} // namespace

// QtTest runs each private slot as a test case: initTestCase runs once, and init and cleanup run
// around every case. Each slot ending in _data supplies rows to the case of the same name.
class OutboxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answeredWriteCarriesItsKeyAndLeaves();
    void answers_data();
    void answers();
    void writesGoOutOneAtATimeInTheOrderMade();
    void refusalAfterTheAgentWasToldIsNoticedOnce();
    void newWriteBehindAWaitingOneIsQueuedAtOnce();
    void writesSurviveClosingAndReopening();
    void eachAccountHasItsOwnFile();
    void filesAndFoldersAreOwnerOnly();
    void uploadIsSentFromTheOutboxCopy();
    void lostCopyEndsTheWriteWithANotice();
    void nothingIsSentWithoutAToken();

    void verdicts_data();
    void verdicts();
    void retryDelays_data();
    void retryDelays();
    void refusalMessages_data();
    void refusalMessages();
    void accountStems();
    void keysAreFreshAndRandom();

private:
    std::unique_ptr<Outbox> newOutbox();
    bool openOutbox(Outbox &outbox, const QString &stem = QStringLiteral("agent-a"));

    // One scripted server is shared by every case; it listens once and is reset before each case.
    ScriptedHttpServer _server;
    // A fresh temporary folder for each case. It is deleted with everything in it during cleanup.
    std::unique_ptr<QTemporaryDir> _dir;
    // The owner-only outbox folder created under _dir by init.
    QString _folder;
    // Read through a lambda each time the outbox sends, so reassigning it in the middle of a case
    // redirects later attempts.
    QString _origin;
    // Also read at send time; resetting it makes the outbox hold writes back, as
    // nothingIsSentWithoutAToken shows.
    std::optional<QString> _token;
    // Deleted explicitly in cleanup. Each outbox is a local of its case and is destroyed when the
    // case returns, before cleanup runs, so no outbox outlives the client it sends through.
    DirectHttpClient *_client = nullptr;
};

void OutboxTest::initTestCase()
{
    // If this fails, QtTest runs none of the cases.
    QVERIFY(_server.listen());
}

void OutboxTest::init()
{
    // Each case counts requests from zero, and that count relies on the server being reset here.
    _server.reset();
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // Creates the nested folder with owner-only access and returns nullopt on failure;
    // filesAndFoldersAreOwnerOnly checks both the mode it sets and a case it refuses.
    const std::optional<QString> folder
        = ensurePrivateFolderUnder(_dir->path(), QStringLiteral("TAVRO_Nuvaline/outbox"));
    QVERIFY(folder);
    _folder = *folder;
    // Cases that start with no server reachable replace this with closedOrigin() and restore it
    // later.
    _origin = _server.baseUrl();
    _token = QStringLiteral("tok-1");
    _client = new DirectHttpClient(this);
}

void OutboxTest::cleanup()
{
    delete _client;
    _client = nullptr;
    _dir.reset();
}

std::unique_ptr<Outbox> OutboxTest::newOutbox()
{
    auto outbox = std::make_unique<Outbox>(_client);
    // The lambdas capture this, so the origin and token are looked up when the outbox needs them,
    // not when it is created.
    outbox->setServer([this] { return _origin; }, [this] { return _token; });
    // Short pauses, so writes that are kept get retried well within the 10-second QTRY timeouts.
    outbox->setRetryDelays(20ms, 120ms);
    return outbox;
}

bool OutboxTest::openOutbox(Outbox &outbox, const QString &stem)
{
    QString error;
    // The stem picks which account's file opens. The error text is logged because QVERIFY alone
    // would only report false.
    const bool opened = outbox.open(_folder, stem, &error);
    if (!opened)
        qWarning("outbox did not open: %s", qPrintable(error));
    return opened;
}

void OutboxTest::answeredWriteCarriesItsKeyAndLeaves()
{
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    _server.enqueue(ScriptedResponse::json(200, R"({"status":"success","data":{"id":9}})"));

    const Outbox::Outcome outcome = submitAndWait(*outbox, note(1), kWait);

    QCOMPARE(outcome.result, Outbox::Result::Answered);
    QCOMPARE(outcome.response.statusCode, 200);
    QCOMPARE(outcome.response.body, QByteArray(R"({"status":"success","data":{"id":9}})"));
    QCOMPARE(_server.requestCount(), 1);
    const RecordedRequest request = _server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/v1/calls/quick-note"));
    // note() is deterministic, so rebuilding note(1) gives the exact bytes that should have been
    // sent.
    QCOMPARE(request.body, note(1).body.value());
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The key must be 32 lowercase hexadecimal characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(QString::fromLatin1(request.header("Idempotency-Key")))
                .hasMatch());
    QCOMPARE(outbox->pendingCount(), 0);
    QVERIFY(!outbox->isWaitingForServer());
    // Opens the SQLite file separately to confirm the answered write was removed from disk as well
    // as from memory.
    QCOMPARE(OutboxStore::open(outbox->filePath())->count(), 0);
}

void OutboxTest::answers_data()
{
    QTest::addColumn<ScriptedResponse>("first");
    QTest::addColumn<bool>("kept");
    // Kept rows put 0 here because that branch never reads the value.
    QTest::addColumn<int>("answeredStatus"); // for writes that end: the status the caller hears

    const QByteArray ok = R"({"status":"success"})";
    QTest::newRow("200") << ScriptedResponse::json(200, ok) << false << 200;
    QTest::newRow("201") << ScriptedResponse::json(201, ok) << false << 201;
    QTest::newRow("422 refused") << ScriptedResponse::json(422, R"({"message":"No such lead"})")
                                 << false << 422;
    QTest::newRow("404 refused") << ScriptedResponse::json(404, "{}") << false << 404;
    QTest::newRow("409 refused") << ScriptedResponse::json(409, "{}") << false << 409;
    // The statuses that keep a write (500, 503, 408, 429, 401) match the Retry rows of
    // verdicts_data.
    QTest::newRow("500 kept") << ScriptedResponse::json(500, "{}") << true << 0;
    QTest::newRow("503 kept") << ScriptedResponse::json(503, "") << true << 0;
    QTest::newRow("408 kept") << ScriptedResponse::json(408, "{}") << true << 0;
    QTest::newRow("429 kept") << ScriptedResponse::json(429, "{}") << true << 0;
    QTest::newRow("401 kept") << ScriptedResponse::json(401, "{}") << true << 0;
    // Qt sends a request again by itself once when the connection closes before any answer, so
    // the server cuts more than once here.
    QTest::newRow("connection cut") << ScriptedResponse::cut() << true << 0;
    // The server never answers, so the attempt ends at the note's 3-second deadline.
    QTest::newRow("no answer in time") << ScriptedResponse::hang() << true << 0;
}

void OutboxTest::answers()
{
    QFETCH(ScriptedResponse, first);
    QFETCH(bool, kept);
    QFETCH(int, answeredStatus);
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    // A cut is queued three times to absorb Qt's own single resend as well as the outbox's next
    // try. Every other kind fails once.
    const int times = first.kind == ScriptedResponse::Kind::Cut ? 3 : 1;
    for (int i = 0; i < times; ++i)
        _server.enqueue(first);
    // Every request after the scripted ones gets a 200, which lets a kept write finish.
    _server.setDefault(ScriptedResponse::json(200, R"({"status":"success"})"));
    QSignalSpy refused(outbox.get(), &Outbox::writeRefused);

    const Outbox::Outcome outcome = submitAndWait(*outbox, note(1), kWait);

    if (!kept) {
        // The caller waited and heard the server itself; nothing is left to send.
        QCOMPARE(outcome.result, Outbox::Result::Answered);
        QCOMPARE(outcome.response.statusCode, answeredStatus);
        QCOMPARE(outbox->pendingCount(), 0);
        // Gives any late or repeated request time to arrive before the count is checked.
        QVERIFY(_server.waitUntilQuiet(200));
        QCOMPARE(_server.requestCount(), 1);
        QCOMPARE(refused.count(), 0);
        return;
    }
    // Kept: the caller hears "queued" and the write is tried again until the server takes it,
    // under the same key.
    QCOMPARE(outcome.result, Outbox::Result::Queued);
    QVERIFY(outbox->isWaitingForServer());
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 10000);
    QVERIFY(!outbox->isWaitingForServer());
    const QList<RecordedRequest> requests = _server.requests();
    // At least two requests: the failed one and the one that succeeded. The upper bound is times
    // plus 2, so a cut allows up to 5.
    QVERIFY(requests.size() >= 2);
    QVERIFY(requests.size() <= times + 2);
    for (const RecordedRequest &request : requests) {
        // Every attempt carries the first attempt's key and body unchanged.
        QCOMPARE(request.header("Idempotency-Key"), requests.at(0).header("Idempotency-Key"));
        QCOMPARE(request.body, requests.at(0).body);
    }
    QCOMPARE(refused.count(), 0);
}

void OutboxTest::writesGoOutOneAtATimeInTheOrderMade()
{
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    // Every answer takes a while: a second request arriving meanwhile would overtake.
    _server.setDefault(ScriptedResponse::json(200, R"({"status":"success"})").withDelay(40));
    std::vector<QCoro::Task<Outbox::Outcome>> tasks;
    // The six submits are not awaited, yet all six are counted as pending at once.
    for (int n = 0; n < 6; ++n)
        tasks.push_back(outbox->submit(note(n), 10s));
    QCOMPARE(outbox->pendingCount(), 6);
    QVERIFY(_server.waitForRequests(1));
    // 25 ms is less than the 40 ms answer delay, so the first answer is still out; a second
    // request by now would mean sends overlap.
    QTest::qWait(25);
    QCOMPARE(_server.requestCount(), 1);

    // The tasks are awaited in the order made. Six answers at about 40 ms each fit in the
    // 10-second wait, so every one is Answered.
    for (auto &task : tasks) {
        const Outbox::Outcome outcome = QCoro::waitFor(std::move(task));
        QCOMPARE(outcome.result, Outbox::Result::Answered);
    }
    QCOMPARE(notesOf(_server.requests()),
        QStringList({ "note 0", "note 1", "note 2", "note 3", "note 4", "note 5" }));
    QCOMPARE(outbox->pendingCount(), 0);
}

void OutboxTest::refusalAfterTheAgentWasToldIsNoticedOnce()
{
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    // The 503 keeps the write, so the caller hears Queued. The retry then gets a 422, which ends
    // the write after the caller has already been told.
    _server.enqueue(ScriptedResponse::json(503, "{}"));
    _server.enqueue(ScriptedResponse::json(422, R"({"message":"The lead was deleted."})"));
    _server.setDefault(ScriptedResponse::json(200, "{}"));
    QSignalSpy refused(outbox.get(), &Outbox::writeRefused);

    QCOMPARE(submitAndWait(*outbox, note(7), kWait).result, Outbox::Result::Queued);

    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 10000);
    // The signal's first argument carries the OutboxRefusal inside a QVariant.
    const auto refusal = refused.at(0).at(0).value<OutboxRefusal>();
    QCOMPARE(refusal.label, QStringLiteral("Note 7"));
    QCOMPARE(refusal.statusCode, 422);
    QCOMPARE(refusal.message, QStringLiteral("The lead was deleted."));
    // The refusal names the key of the request that was refused.
    QCOMPARE(refusal.key, QString::fromLatin1(_server.lastRequest().header("Idempotency-Key")));
    QCOMPARE(outbox->pendingCount(), 0);
    // Refused for good: never sent again.
    QVERIFY(_server.waitUntilQuiet(300));
    // Exactly the 503 attempt and the 422 attempt; the default 200 is never reached.
    QCOMPARE(_server.requestCount(), 2);
    QCOMPARE(refused.count(), 1);
}

void OutboxTest::newWriteBehindAWaitingOneIsQueuedAtOnce()
{
    auto outbox = newOutbox();
    // Pauses long enough that no timer retry of the first write can happen within this case's
    // 3-second check.
    outbox->setRetryDelays(5s, 5s); // the first write is not tried again during this case
    QVERIFY(openOutbox(*outbox));
    // Nothing is ever answered, so the first write ends at its 3-second deadline as Queued.
    _server.setDefault(ScriptedResponse::hang());
    QCOMPARE(submitAndWait(*outbox, note(1), kWait).result, Outbox::Result::Queued);
    QVERIFY(outbox->isWaitingForServer());

    // The server is known not to answer: the caller is not kept waiting for a second deadline.
    QElapsedTimer clock;
    clock.start();
    // This call allows 10 seconds, yet it must return Queued in under 300 ms.
    QCOMPARE(submitAndWait(*outbox, note(2), 10s).result, Outbox::Result::Queued);
    QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(outbox->pendingCount(), 2);

    // The new write asked for the oldest to be tried again at once, not after its pause.
    QTRY_COMPARE_WITH_TIMEOUT(_server.requestCount(), 2, 3000);
    QCOMPARE(notesOf(_server.requests()), QStringList({ "note 1", "note 1" }));
}

void OutboxTest::writesSurviveClosingAndReopening()
{
    // Nothing listens here, so all three writes stay Queued.
    _origin = closedOrigin();
    QStringList keysMade;
    {
        auto outbox = newOutbox();
        QVERIFY(openOutbox(*outbox));
        for (int n = 0; n < 3; ++n)
            QCOMPARE(submitAndWait(*outbox, note(n), kWait).result, Outbox::Result::Queued);
        QCOMPARE(outbox->pendingCount(), 3);
        // The keys are read from the file before closing, to compare them with what is sent after
        // reopening.
        keysMade = OutboxStore::open(outbox->filePath())->keys();
        // Closing empties the in-memory count; the writes stay in the file.
        outbox->close();
        QCOMPARE(outbox->pendingCount(), 0);
    } // the program ends with three writes waiting

    _origin = _server.baseUrl();
    auto outbox = newOutbox();
    // The spy is attached before open so it catches the signal open emits. The first emission
    // carries 3 and true, and the last carries 0 once everything is sent.
    QSignalSpy states(outbox.get(), &Outbox::stateChanged);
    QVERIFY(openOutbox(*outbox));
    QVERIFY(states.count() >= 1);
    QCOMPARE(states.first().at(0).toInt(), 3);
    QCOMPARE(states.first().at(1).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 10000);

    QCOMPARE(notesOf(_server.requests()), QStringList({ "note 0", "note 1", "note 2" }));
    QStringList keysSent;
    for (const RecordedRequest &request : _server.requests())
        keysSent.append(QString::fromLatin1(request.header("Idempotency-Key")));
    // The same keys arrive in the same order as when the writes were made.
    QCOMPARE(keysSent, keysMade);
    QVERIFY(!outbox->isWaitingForServer());
    QCOMPARE(states.last().at(0).toInt(), 0);
}

void OutboxTest::eachAccountHasItsOwnFile()
{
    _origin = closedOrigin();
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox, QStringLiteral("agent-a")));
    QCOMPARE(submitAndWait(*outbox, note(1), kWait).result, Outbox::Result::Queued);
    QCOMPARE(submitAndWait(*outbox, note(2), kWait).result, Outbox::Result::Queued);
    const QString fileA = outbox->filePath();

    // Opening another stem replaces agent-a's file; a count of 0 shows none of agent-a's writes
    // came along.
    QVERIFY(openOutbox(*outbox, QStringLiteral("agent-b"))); // closes agent-a's first
    QVERIFY(outbox->filePath() != fileA);
    QCOMPARE(outbox->pendingCount(), 0);
    QCOMPARE(submitAndWait(*outbox, note(3), kWait).result, Outbox::Result::Queued);
    QCOMPARE(outbox->pendingCount(), 1);

    QVERIFY(openOutbox(*outbox, QStringLiteral("agent-a")));
    QCOMPARE(outbox->pendingCount(), 2);
    _origin = _server.baseUrl();
    // Sends immediately instead of waiting for a retry timer, now that the origin answers.
    outbox->retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 10000);
    // Only agent-a's writes went out while agent-a was signed in.
    QCOMPARE(notesOf(_server.requests()), QStringList({ "note 1", "note 2" }));
}

void OutboxTest::filesAndFoldersAreOwnerOnly()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX permissions");
#else
    _origin = closedOrigin();
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    const OutboxWrite write = uploadOf(_dir->filePath(QStringLiteral("brochure.pdf")), "%PDF-1.4");
    QCOMPARE(submitAndWait(*outbox, write, kWait).result, Outbox::Result::Queued);

    // 0700 for the folder and 0600 for the database file.
    QCOMPARE(modeOf(_folder), 0700);
    QCOMPARE(modeOf(outbox->filePath()), 0600);
    // The store keeps its own copy of each uploaded file in this folder; one upload leaves one
    // copy.
    const QString files = OutboxStore::open(outbox->filePath())->filesFolder();
    QCOMPARE(modeOf(files), 0700);
    const QStringList copies = QDir(files).entryList(QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(modeOf(QDir(files).filePath(copies.first())), 0600);

    // A folder another account could enter is refused, not used.
    const QString open = _dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(open));
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
    QVERIFY(QFile::link(open, _dir->filePath(QStringLiteral("linked"))));
    QString error;
    QVERIFY(!ensurePrivateFolderUnder(_dir->path(), QStringLiteral("linked/outbox"), &error));
    QVERIFY(!error.isEmpty());
#endif
}

void OutboxTest::uploadIsSentFromTheOutboxCopy()
{
    _origin = closedOrigin();
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    // The space in the name checks that the file name reaches the multipart header intact.
    const QString recording = _dir->filePath(QStringLiteral("call 41.m4a"));
    QCOMPARE(submitAndWait(*outbox, uploadOf(recording, "first take"), kWait).result,
        Outbox::Result::Queued);
    // What the agent does to the file afterwards does not change what was sent.
    QVERIFY(QFile::remove(recording));

    _origin = _server.baseUrl();
    _server.setDefault(ScriptedResponse::json(201, R"({"status":"success"})"));
    outbox->retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 10000);
    const QList<MultipartPart> parts = _server.lastRequest().multipartParts();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).name, QByteArray("call_attempt_id"));
    QCOMPARE(parts.at(0).data, QByteArray("41"));
    QCOMPARE(parts.at(1).name, QByteArray("audio_file"));
    QCOMPARE(parts.at(1).fileName, QByteArray("call 41.m4a"));
    QCOMPARE(parts.at(1).data, QByteArray("first take"));
    QVERIFY(!_server.lastRequest().header("Idempotency-Key").isEmpty());
    // Delivered: the copy is gone too.
    const QString files = OutboxStore::open(outbox->filePath())->filesFolder();
    // Once delivered, the outbox's copy is removed.
    QCOMPARE(QDir(files).entryList(QDir::Files), QStringList());
}

void OutboxTest::lostCopyEndsTheWriteWithANotice()
{
    _origin = closedOrigin();
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    const OutboxWrite write = uploadOf(_dir->filePath(QStringLiteral("take.wav")), "RIFF");
    QCOMPARE(submitAndWait(*outbox, write, kWait).result, Outbox::Result::Queued);
    OutboxWrite after = note(2);
    QCOMPARE(submitAndWait(*outbox, after, kWait).result, Outbox::Result::Queued);
    const QString files = OutboxStore::open(outbox->filePath())->filesFolder();
    // Deletes the outbox's copies behind its back, so the upload can no longer be sent.
    for (const QString &name : QDir(files).entryList(QDir::Files))
        QVERIFY(QFile::remove(QDir(files).filePath(name)));

    QSignalSpy refused(outbox.get(), &Outbox::writeRefused);
    _origin = _server.baseUrl();
    outbox->retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 10000);
    // Exactly one refusal, for the upload, with the fixed message. The upload never reaches the
    // server, and note 2 is still delivered.
    QCOMPARE(refused.count(), 1);
    const auto refusal = refused.at(0).at(0).value<OutboxRefusal>();
    QCOMPARE(refusal.label, QStringLiteral("Recording take.wav"));
    QCOMPARE(refusal.message, QStringLiteral("The file to send is no longer on this computer."));
    // It does not hold up what came after it.
    QCOMPARE(notesOf(_server.requests()), QStringList({ "note 2" }));
}

void OutboxTest::nothingIsSentWithoutAToken()
{
    auto outbox = newOutbox();
    QVERIFY(openOutbox(*outbox));
    _token.reset();
    QCOMPARE(submitAndWait(*outbox, note(1), kWait).result, Outbox::Result::Queued);
    // 150 ms covers several of the 20 ms retry pauses, yet without a token nothing may be sent.
    QTest::qWait(150);
    QCOMPARE(_server.requestCount(), 0);
    QCOMPARE(outbox->pendingCount(), 1);
    _token = QStringLiteral("tok-2");
    // The Authorization header uses the token current at send time, tok-2.
    outbox->retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 10000);
    QCOMPARE(_server.lastRequest().header("Authorization"), QByteArray("Bearer tok-2"));
}

void OutboxTest::verdicts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("verdict");
    // The verdicts are compared as ints so the data columns can be plain int.
    const int delivered = int(outbox::Verdict::Delivered), refused = int(outbox::Verdict::Refused),
              retry = int(outbox::Verdict::Retry);
    // 0 stands for no answer and is retried.
    QTest::newRow("no answer") << 0 << retry;
    QTest::newRow("200") << 200 << delivered;
    QTest::newRow("201") << 201 << delivered;
    QTest::newRow("204") << 204 << delivered;
    // A 3xx that arrives as the final answer counts as refused.
    QTest::newRow("302 left over") << 302 << refused;
    QTest::newRow("400") << 400 << refused;
    QTest::newRow("401") << 401 << retry;
    QTest::newRow("403") << 403 << refused;
    QTest::newRow("404") << 404 << refused;
    QTest::newRow("408") << 408 << retry;
    QTest::newRow("413") << 413 << refused;
    QTest::newRow("422") << 422 << refused;
    QTest::newRow("429") << 429 << retry;
    QTest::newRow("500") << 500 << retry;
    QTest::newRow("502") << 502 << retry;
    QTest::newRow("599") << 599 << retry;
}

void OutboxTest::verdicts()
{
    QFETCH(int, status);
    QFETCH(int, verdict);
    QCOMPARE(int(outbox::verdictFor(status)), verdict);
}

void OutboxTest::retryDelays_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<qint64>("expectedMs");
    // With a 1 s base and a 30 s cap, the expected delay is base times 2^(failures-1), capped,
    // then scaled by 0.8 + 0.4 times jitter. For example, 5 failures give 16000 ms; 40 failures
    // give 30000 ms, then 36000 ms with jitter 1.0, so the spread is applied after the cap. 0
    // failures are treated like 1.
    QTest::newRow("first, middle") << 1 << 0.5 << qint64(1000);
    QTest::newRow("second doubles") << 2 << 0.5 << qint64(2000);
    QTest::newRow("fifth") << 5 << 0.5 << qint64(16000);
    QTest::newRow("capped") << 6 << 0.5 << qint64(30000);
    QTest::newRow("far past the cap") << 5000 << 0.5 << qint64(30000);
    QTest::newRow("no failures yet") << 0 << 0.5 << qint64(1000);
    QTest::newRow("shortest spread") << 1 << 0.0 << qint64(800);
    QTest::newRow("longest spread") << 1 << 1.0 << qint64(1200);
    QTest::newRow("capped, longest spread") << 40 << 1.0 << qint64(36000);
}

void OutboxTest::retryDelays()
{
    QFETCH(int, failures);
    QFETCH(double, jitter);
    QFETCH(qint64, expectedMs);
    QCOMPARE(outbox::retryDelay(failures, 1s, 30s, jitter).count(), expectedMs);
}

void OutboxTest::refusalMessages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The server's message is trimmed and a number is turned into text. An empty message, a
    // non-JSON body or a JSON array falls back to the fixed sentence with the status.
    QTest::newRow("server's words") << 422 << QByteArray(R"({"message":"  Lead not found.  "})")
                                    << QStringLiteral("Lead not found.");
    QTest::newRow("number message")
        << 400 << QByteArray(R"({"message":42})") << QStringLiteral("42");
    QTest::newRow("empty message") << 404 << QByteArray(R"({"message":""})")
                                   << QStringLiteral("The server refused the change (HTTP 404).");
    QTest::newRow("html") << 413 << QByteArray("<html>too big</html>")
                          << QStringLiteral("The server refused the change (HTTP 413).");
    QTest::newRow("array") << 400 << QByteArray(R"(["message"])")
                           << QStringLiteral("The server refused the change (HTTP 400).");
}

void OutboxTest::refusalMessages()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(outbox::refusalMessage(status, body), expected);
}

void OutboxTest::accountStems()
{
    const QString server = QStringLiteral("https://crm.example");
    const auto stem = [](const QString &origin, const QJsonObject &user) {
        return outbox::accountStem(origin, user).value_or(QStringLiteral("<none>"));
    };
    // The stem is "outbox-" followed by 32 hexadecimal characters. It depends on the origin and
    // the id only, and a number id and a string id give the same stem.
    const QString agent7 = stem(server, { { "id", 7 }, { "email", "a@x.io" } });
    QVERIFY(QRegularExpression(QStringLiteral("^outbox-[0-9a-f]{32}$")).match(agent7).hasMatch());
    // The same account always finds its file, whatever else its record says.
    QCOMPARE(stem(server, { { "id", 7 }, { "name", "Renamed" } }), agent7);
    QCOMPARE(stem(server, { { "id", "7" } }), agent7);
    QVERIFY(stem(server, { { "id", 8 } }) != agent7);
    QVERIFY(stem(QStringLiteral("https://other.example"), { { "id", 7 } }) != agent7);
    // Without an id the e-mail address names the account, in any case.
    QCOMPARE(
        stem(server, { { "email", "Agent@X.io " } }), stem(server, { { "email", "agent@x.io" } }));
    QVERIFY(!stem(server, { { "email", "a@x.io" } }).contains(QStringLiteral("x.io")));
    QCOMPARE(stem(server, { { "name", "Nobody" } }), QStringLiteral("<none>"));
    QCOMPARE(stem(server, { { "id", "" }, { "email", " " } }), QStringLiteral("<none>"));
}

void OutboxTest::keysAreFreshAndRandom()
{
    QSet<QString> keys;
    // 2000 keys in a row must all be distinct, and each must be 32 characters long.
    for (int i = 0; i < 2000; ++i)
        keys.insert(outbox::newIdempotencyKey());
    QCOMPARE(keys.size(), 2000);
    for (const QString &key : std::as_const(keys))
        QCOMPARE(key.size(), 32);
}

// Creates a QCoreApplication, which provides the event loop that networking, timers and
// QCoro::waitFor need, with no GUI.
QTEST_GUILESS_MAIN(OutboxTest)
#include "outbox_test.moc"
