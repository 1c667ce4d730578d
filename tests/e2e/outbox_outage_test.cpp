// A working day through a server outage: the agent keeps working while crm-server is killed, while
// a stand-in holds every connection and never answers, across a restart of the client, and after
// the server comes back on the same data. Every change must reach the server exactly once, in the
// order the agent made it. A second run kills the client (and the server) at random points of its
// send loop; resent writes must not be applied twice.
#include "core/base/clock.h"
#include "core/base/private_folder.h"
#include "core/http/direct_http_client.h"
#include "core/outbox/outbox_store.h"
#include "crm_server_process.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/shell/desktop_shell.h"
#include "views/shell/shell_sidebar.h"
#include "views/shell/sign_out_dialog.h"
#include "widget_helpers.h"
#include "widget_test_process.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/toast.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QtTest>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

const QString kAgent = QStringLiteral("agent@tavro.test");
const QString kQueuedToast = QStringLiteral("Saved — will sync when the server answers");

// Accepts connections on a port and reads what comes, never answering: a server that hangs.
class HungServer : public QObject {
public:
    bool listen(quint16 port)
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                ++_accepted;
                _open.append(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    _open.removeAll(socket);
                    socket->deleteLater();
                });
            }
        });
        return _server.listen(QHostAddress::LocalHost, port);
    }
    int accepted() const { return _accepted; }
    int openConnections() const { return int(_open.size()); }
    // Takes no new connections; those it holds stay until their clients give up on them.
    void stopListening() { _server.close(); }

private:
    QTcpServer _server;
    QList<QTcpSocket *> _open;
    int _accepted = 0;
};

// The server's own database, read beside it.
class ServerRows {
public:
    explicit ServerRows(const QString &dataDir)
        : _name(QStringLiteral("outage-peek-%1").arg(QRandomGenerator::global()->generate()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(QDir(dataDir).filePath(QStringLiteral("crm.sqlite")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        _open = db.open();
    }
    ~ServerRows() { QSqlDatabase::removeDatabase(_name); }
    bool isOpen() const { return _open; }

    // The first column of every row, in order.
    QStringList texts(const QString &sql) const
    {
        QStringList out;
        QSqlQuery query(QSqlDatabase::database(_name));
        if (!query.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        while (query.next())
            out.append(query.value(0).toString());
        return out;
    }
    // Rows of (marker, created_at) in id order.
    QList<QPair<QString, qint64>> stamped(const QString &sql) const
    {
        QList<QPair<QString, qint64>> out;
        QSqlQuery query(QSqlDatabase::database(_name));
        if (!query.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        while (query.next())
            out.append({ query.value(0).toString(), query.value(1).toLongLong() });
        return out;
    }

private:
    QString _name;
    bool _open = false;
};

QByteArray tinyWav()
{
    QByteArray samples(160, '\0');
    QByteArray wav("RIFF");
    const auto le32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto le16 = [&wav](quint16 v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    le32(36 + quint32(samples.size()));
    wav.append("WAVEfmt ");
    le32(16);
    le16(1);
    le16(1);
    le32(8000);
    le32(16000);
    le16(2);
    le16(16);
    wav.append("data");
    le32(quint32(samples.size()));
    wav.append(samples);
    return wav;
}

QString toastText(QWidget *widget)
{
    Toast *toast = Toast::find(widget);
    return toast ? toast->text() : QString();
}

// Where two lists of markers part: the first place they differ, with what each holds there.
QString firstDifference(const QStringList &arrived, const QStringList &made)
{
    for (qsizetype i = 0; i < qMax(arrived.size(), made.size()); ++i) {
        if (arrived.value(i) != made.value(i))
            return QStringLiteral("at %1 the server has '%2' where '%3' was made (%4 arrived, %5 "
                                  "made)")
                .arg(i)
                .arg(arrived.value(i), made.value(i))
                .arg(arrived.size())
                .arg(made.size());
    }
    return {};
}

#define TAVRO_COMPARE_MARKERS(arrived, made)                                                       \
    do {                                                                                           \
        const QStringList arrived_ = (arrived);                                                    \
        QVERIFY2(arrived_ == (made), qPrintable(firstDifference(arrived_, (made))));               \
    } while (false)

QString seq(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

} // namespace

class OutboxOutageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyChangeArrivesOnceInOrder();
    void killedClientDuplicatesNothing();

private:
    // The agent's next change, by kind; records what the server must end up holding.
    void makeWrite(int n);
    void makeWrites(int from, int to);
    bool writeSession();
    void verifyServer(const QString &dataDir);
    // Whether the running server answers a resent write with its first answer.
    bool serverReplaysKeys();
    // Runs the client process with these arguments; kills it after `killAfterMs` (counted from
    // "STORED"), or, when negative, lets it run until its outbox is empty. `said` gets its output.
    bool runClient(
        const QStringList &arguments, int killAfterMs, bool waitForStored, QString *said);

    QTemporaryDir _appData;
    QString _recording;
    CrmServerProcess _server;

    // Leads the day works on.
    LeadModel _noteLead, _stageLead, _editLead, _messageLead, _callLead, _screenLead;
    QList<qint64> _attempts; // call attempts waiting for an outcome or a recording
    QList<qint64> _callbacks; // the agent's pending callbacks, moved and completed
    // What must arrive, in order: per table the markers; and every inserted row's marker with the
    // place of its change in the day, for the order across tables.
    QStringList _notes, _leadNames, _callbackTitles, _messages, _recordings;
    QHash<QString, int> _place;
    QString _finalStage, _finalCompany, _finalScreenStage;
    QHash<qint64, QString> _outcomeNotes;
    QHash<qint64, QString> _movedNotes;
    QSet<qint64> _completed;
    int _made = 0;
};

void OutboxOutageTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.start());
    QVERIFY(signInFresh(_server.baseUrl(), kAgent, CrmServerProcess::demoPassword()));
    ApiService *api = ApiService::instance();
    QVERIFY(api->outbox()->isOpen());
    api->outbox()->setRetryDelays(50ms, 400ms);

    const QList<LeadModel> leads = QCoro::waitFor(api->fetchLeads());
    QList<LeadModel> callable;
    for (const LeadModel &lead : leads) {
        if (lead.status() != QLatin1String("dnc"))
            callable.append(lead);
    }
    QVERIFY2(callable.size() >= 6, qPrintable(QString::number(callable.size())));
    _noteLead = callable.at(0);
    _stageLead = callable.at(1);
    _editLead = callable.at(2);
    _messageLead = callable.at(3);
    _callLead = callable.at(4);
    _screenLead = callable.at(5);
    for (int i = 0; i < 40; ++i) {
        InitiateCallOptions options;
        options.leadId = _callLead.id();
        const std::optional<qint64> id = QCoro::waitFor(
            api->initiateCall(_callLead.phone(), QStringLiteral("direct_mobile_relay"), options));
        QVERIFY(id);
        _attempts.append(*id);
    }
    // Pending callbacks of other leads (an outcome on the call lead completes that lead's own).
    for (const QString &filter : { QStringLiteral("due"), QStringLiteral("upcoming") }) {
        for (const ScheduledCallModel &call : QCoro::waitFor(api->fetchScheduledCalls(filter))) {
            if (!call.lead() || call.lead()->id() != _callLead.id())
                _callbacks.append(call.id());
        }
    }
    QVERIFY(_callbacks.size() >= 2);
    _recording = _appData.filePath(QStringLiteral("take.wav"));
    QFile file(_recording);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(tinyWav());
}

void OutboxOutageTest::cleanupTestCase()
{
    DirectHttpClient::setTimeScaleForTests(1.0);
    _server.stop();
}

bool OutboxOutageTest::writeSession()
{
    // The file sign-in leaves (a plain token is read back as it is; this test runs without a
    // keyring to seal it).
    ApiService *api = ApiService::instance();
    const QString folder = _appData.filePath(QStringLiteral("TAVRO_Nuvaline"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/session.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(
        QJsonDocument(QJsonObject { { "token", *api->token }, { "user", *api->currentUser } })
            .toJson(QJsonDocument::Compact));
    return true;
}

void OutboxOutageTest::makeWrite(int n)
{
    ApiService *api = ApiService::instance();
    const QString mark = seq(n);
    bool ok = false;
    switch (n % 10) {
    case 0:
        ok = QCoro::waitFor(api->quickSaveNote(_noteLead.id(), "outage note #" + mark));
        _notes << "outage note #" + mark;
        _place.insert("outage note #" + mark, n);
        break;
    case 1: {
        LeadFields fields;
        fields.firstName = QStringLiteral("Outage");
        fields.lastName = "W" + mark;
        fields.phone = QStringLiteral("+44 7700 9%1").arg(n, 5, 10, QLatin1Char('0'));
        fields.status = QStringLiteral("new");
        fields.leadScore = 40;
        ok = QCoro::waitFor(api->createLead(fields)).has_value();
        _leadNames << "W" + mark;
        _place.insert("W" + mark, n);
        break;
    }
    case 2:
        ok = QCoro::waitFor(api->scheduleCall(_noteLead.id(), std::nullopt,
            QStringLiteral("2031-03-01 10:00:00"), "Outage cb #" + mark, false));
        _callbackTitles << "Outage cb #" + mark;
        _place.insert("Outage cb #" + mark, n);
        break;
    case 3:
        ok = QCoro::waitFor(
            api->sendSms(_messageLead.id(), "outage sms #" + mark, _messageLead.phone()))
                 .value(QStringLiteral("success"))
                 .toBool();
        _messages << "outage sms #" + mark;
        _place.insert("outage sms #" + mark, n);
        break;
    case 4: {
        static const QStringList stages { "contacted", "in_progress", "qualified", "new" };
        _finalStage = stages.at((n / 10) % stages.size());
        ok = QCoro::waitFor(api->updateLeadStatus(_stageLead.id(), _finalStage));
        break;
    }
    case 5: {
        LeadFields fields;
        fields.firstName = _editLead.firstName();
        fields.lastName = _editLead.lastName().value_or(QString());
        fields.phone = _editLead.phone();
        fields.company = "Company " + mark;
        fields.status = QStringLiteral("contacted");
        fields.leadScore = 70;
        _finalCompany = fields.company;
        ok = QCoro::waitFor(api->updateLead(_editLead.id(), fields)).has_value();
        break;
    }
    case 6: {
        const qint64 attempt = _attempts.at(n / 10);
        DispositionOptions options;
        options.followupDatetime = QStringLiteral("2031-04-01 09:30:00");
        options.followupTitle = "Follow-up #" + mark;
        ok = QCoro::waitFor(api->submitDisposition(
            attempt, QStringLiteral("callback_requested"), "outcome #" + mark, options));
        _outcomeNotes.insert(attempt, "outcome #" + mark);
        _callbackTitles << "Follow-up #" + mark;
        _place.insert("Follow-up #" + mark, n);
        break;
    }
    case 7: {
        const qint64 attempt = _attempts.at(20 + n / 10);
        const QString copy = _appData.filePath("rec-" + mark + ".wav");
        QFile::remove(copy);
        QVERIFY(QFile::copy(_recording, copy));
        ok = QCoro::waitFor(api->uploadRecording(attempt, copy));
        // What the agent's disk holds afterwards does not matter any more.
        QFile::remove(copy);
        _recordings << "rec-" + mark + ".wav";
        _place.insert("rec-" + mark + ".wav", n);
        break;
    }
    case 8: {
        const qint64 callback = _callbacks.at(0);
        ok = QCoro::waitFor(api->rescheduleScheduledCall(
            callback, "moved #" + mark, QStringLiteral("2031-05-0%1 11:00:00").arg(1 + n % 9)));
        _movedNotes.insert(callback, "moved #" + mark);
        break;
    }
    case 9:
        if (_completed.size() + 1 < _callbacks.size()) {
            const qint64 callback = _callbacks.at(1 + _completed.size());
            ok = QCoro::waitFor(api->completeScheduledCall(callback));
            _completed.insert(callback);
        } else {
            ok = QCoro::waitFor(api->sendWhatsAppViaPhone(
                                    _messageLead.id(), "outage wa #" + mark, _messageLead.phone()))
                     .value(QStringLiteral("success"))
                     .toBool();
            _messages << "outage wa #" + mark;
            _place.insert("outage wa #" + mark, n);
        }
        break;
    }
    QVERIFY2(ok, qPrintable(QStringLiteral("change %1 was not taken").arg(n)));
    ++_made;
}

void OutboxOutageTest::makeWrites(int from, int to)
{
    for (int n = from; n < to; ++n) {
        makeWrite(n);
        if (QTest::currentTestFailed())
            return;
    }
}

void OutboxOutageTest::everyChangeArrivesOnceInOrder()
{
    ApiService *api = ApiService::instance();
    Outbox *outbox = api->outbox();

    // Morning: the server answers every change as it is made.
    makeWrites(0, 40);
    QCOMPARE(outbox->pendingCount(), 0);
    QVERIFY(!api->lastWriteQueued);

    // The server dies between two changes.
    _server.kill();
    makeWrites(40, 80);
    QVERIFY(api->lastWriteQueued);
    QCOMPARE(outbox->pendingCount(), 40);

    // A note typed on the lead's profile while the server is gone.
    auto host = std::make_unique<QWidget>();
    QVERIFY(showActive(host.get()));
    {
        std::unique_ptr<LeadDetailDialog> dialog(new LeadDetailDialog(_screenLead, {}, host.get()));
        dialog->open();
        typeInto(dialog->noteEdit(), QStringLiteral("outage note #screen"));
        click(dialog->noteSaveButton());
        QVERIFY(waitFor([&] { return toastText(dialog.get()) == kQueuedToast; }, 10000));
        QCOMPARE(dialog->noteEdit()->text(), QString());
        saveScreenshot(dialog.get(), QStringLiteral("outbox_note_saved_offline"));
        _notes << QStringLiteral("outage note #screen");
        _place.insert(QStringLiteral("outage note #screen"), 80);
    }
    QCOMPARE(outbox->pendingCount(), 41);

    // Something now holds the port and never answers.
    DirectHttpClient::setTimeScaleForTests(0.1);
    HungServer hung;
    QVERIFY(hung.listen(_server.port()));
    makeWrites(81, 120);
    QTRY_VERIFY_WITH_TIMEOUT(hung.accepted() >= 1, 10000);
    QCOMPARE(outbox->pendingCount(), 80);

    // The client restarts while everything waits: the saved session comes back, and with it the
    // agent's outbox.
    QVERIFY(writeSession());
    const QString token = *api->token;
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    QVERIFY(!outbox->isOpen());
    QVERIFY(QCoro::waitFor(api->tryAutoLogin()));
    QVERIFY(outbox->isOpen());
    QCOMPARE(outbox->pendingCount(), 80);
    QVERIFY(outbox->isWaitingForServer());
    outbox->setRetryDelays(50ms, 400ms);

    // The workspace says so, and so does the sign-out question.
    // The program clock stands still, so the shell's background refreshes wait and never add
    // requests of their own to the ones the hung stand-in holds.
    Clock::setFixed(Clock::now());
    auto shell = std::make_unique<DesktopShell>([](int) -> QWidget * { return nullptr; });
    const auto signOutDialog = [&] {
        return shell->window()->findChild<SignOutDialog *>();
    };
    QVERIFY(showActive(shell.get()));
    QCOMPARE(shell->sidebar()->syncLine()->text(), QStringLiteral("Offline · 80 pending"));
    click(shell->sidebar()->signOutButton());
    QVERIFY(waitFor([&] { return signOutDialog() != nullptr; }));
    const QLabel *question = findByName<QLabel>(signOutDialog(), "signOutText");
    QVERIFY(question->text().contains(QStringLiteral(
        "80 changes have not reached the CRM yet. They stay on this computer and are sent when "
        "you sign in again.")));
    saveScreenshot(shell.get(), QStringLiteral("outbox_sign_out_with_pending"));
    click(signOutDialog()->cancelButton());
    QVERIFY(waitFor([&] { return signOutDialog() == nullptr; }));
    QVERIFY(api->isAuthenticated());

    // A stage changed on a profile while the server still hangs.
    {
        std::unique_ptr<LeadDetailDialog> dialog(
            new LeadDetailDialog(_screenLead, {}, shell.get()));
        dialog->open();
        _finalScreenStage = _screenLead.status() == QLatin1String("qualified")
            ? QStringLiteral("contacted")
            : QStringLiteral("qualified");
        click(dialog->stageChip(_finalScreenStage));
        QVERIFY(waitFor([&] { return toastText(dialog.get()) == kQueuedToast; }, 10000));
        QVERIFY(dialog->stageChip(_finalScreenStage)->isSelected());
    }
    makeWrites(121, 170);
    QCOMPARE(outbox->pendingCount(), 130);
    QTRY_COMPARE_WITH_TIMEOUT(
        shell->sidebar()->syncLine()->text(), QStringLiteral("Offline · 130 pending"), 5000);
    saveScreenshot(shell.get(), QStringLiteral("outbox_shell_offline"));

    // The stand-in goes away once every request it holds has run out of time. (Cut off with a
    // request still on it, Qt would send that request again by itself to whatever listens next,
    // while the request's own time limit runs on: the server would apply it and the outbox,
    // hearing only the limit, send it once more. Only a server that honours Idempotency-Key
    // makes that harmless; the second test below is about exactly that.)
    hung.stopListening();
    QTRY_COMPARE_WITH_TIMEOUT(hung.openConnections(), 0, 30000);

    // The server comes back on the same data; the agent keeps working while it catches up.
    DirectHttpClient::setTimeScaleForTests(1.0);
    QVERIFY(_server.restart());
    QCOMPARE(_server.baseUrl(), api->baseUrl);
    QCOMPARE(*api->token, token);
    makeWrites(170, 200);
    QCOMPARE(_made, 198);
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 150000);
    QTRY_COMPARE_WITH_TIMEOUT(shell->sidebar()->syncLine()->text(), QStringLiteral("Synced"), 5000);
    saveScreenshot(shell.get(), QStringLiteral("outbox_shell_synced"));
    shell.reset();
    host.reset();
    Clock::setFixed({});

    // The server keeps its database to itself while it runs.
    _server.stop();
    verifyServer(_server.dataDir());
    QVERIFY(_server.restart());
}

void OutboxOutageTest::verifyServer(const QString &dataDir)
{
    ServerRows rows(dataDir);
    QVERIFY(rows.isOpen());
    TAVRO_COMPARE_MARKERS(
        rows.texts("SELECT note FROM lead_notes WHERE note LIKE 'outage note #%' ORDER BY id"),
        _notes);
    TAVRO_COMPARE_MARKERS(
        rows.texts("SELECT last_name FROM leads WHERE first_name = 'Outage' ORDER BY id"),
        _leadNames);
    TAVRO_COMPARE_MARKERS(rows.texts("SELECT title FROM scheduled_calls WHERE title LIKE "
                                     "'Outage cb #%' OR title LIKE 'Follow-up #%' ORDER BY id"),
        _callbackTitles);
    TAVRO_COMPARE_MARKERS(
        rows.texts("SELECT body FROM messages WHERE body LIKE 'outage %' ORDER BY id"), _messages);
    TAVRO_COMPARE_MARKERS(rows.texts("SELECT original_name FROM recordings WHERE original_name "
                                     "LIKE 'rec-%' ORDER BY id"),
        _recordings);

    // Across tables, in the order the changes were made: the server stamped each later row no
    // earlier than the one before.
    QList<QPair<QString, qint64>> stamped;
    for (const QString &sql :
        { QStringLiteral(
              "SELECT note, created_at FROM lead_notes WHERE note LIKE 'outage note #%'"),
            QStringLiteral("SELECT last_name, created_at FROM leads WHERE first_name = 'Outage'"),
            QStringLiteral("SELECT title, created_at FROM scheduled_calls WHERE title LIKE "
                           "'Outage cb #%' OR title LIKE 'Follow-up #%'"),
            QStringLiteral("SELECT body, created_at FROM messages WHERE body LIKE 'outage %'"),
            QStringLiteral("SELECT original_name, created_at FROM recordings WHERE original_name "
                           "LIKE 'rec-%'") })
        stamped += rows.stamped(sql);
    QCOMPARE(stamped.size(), _place.size());
    std::sort(stamped.begin(), stamped.end(), [this](const auto &a, const auto &b) {
        return _place.value(a.first) < _place.value(b.first);
    });
    for (qsizetype i = 1; i < stamped.size(); ++i)
        QVERIFY2(stamped.at(i).second >= stamped.at(i - 1).second,
            qPrintable(QStringLiteral("%1 reached the server before %2")
                           .arg(stamped.at(i).first, stamped.at(i - 1).first)));

    // Changes to records already there: the last one made is the one that holds.
    QCOMPARE(
        rows.texts(QStringLiteral("SELECT status FROM leads WHERE id = %1").arg(_stageLead.id())),
        QStringList { _finalStage });
    QCOMPARE(
        rows.texts(QStringLiteral("SELECT company FROM leads WHERE id = %1").arg(_editLead.id())),
        QStringList { _finalCompany });
    QCOMPARE(
        rows.texts(QStringLiteral("SELECT status FROM leads WHERE id = %1").arg(_screenLead.id())),
        QStringList { _finalScreenStage });
    for (auto it = _outcomeNotes.cbegin(); it != _outcomeNotes.cend(); ++it)
        QCOMPARE(rows.texts(QStringLiteral("SELECT disposition || ' ' || notes FROM call_attempts "
                                           "WHERE id = %1")
                                .arg(it.key())),
            QStringList { "callback_requested " + it.value() });
    for (auto it = _movedNotes.cbegin(); it != _movedNotes.cend(); ++it)
        QCOMPARE(
            rows.texts(
                QStringLiteral("SELECT notes FROM scheduled_calls WHERE id = %1").arg(it.key())),
            QStringList { it.value() });
    for (const qint64 id : std::as_const(_completed))
        QCOMPARE(
            rows.texts(QStringLiteral("SELECT status FROM scheduled_calls WHERE id = %1").arg(id)),
            QStringList { QStringLiteral("completed") });
}

bool OutboxOutageTest::serverReplaysKeys()
{
    // The same note twice under one key: a server that honours the key answers the second with
    // the first note's id instead of storing another.
    ApiService *api = ApiService::instance();
    const QByteArray key = "probe-" + QByteArray::number(QRandomGenerator::global()->generate());
    HttpHeaders headers { { "Content-Type", "application/json; charset=utf-8" },
        { "Accept", "application/json" }, { "Authorization", "Bearer " + api->token->toUtf8() },
        { "Idempotency-Key", key } };
    const QByteArray body = QJsonDocument(QJsonObject { { "lead_id", _noteLead.id() },
                                              { "note", "idempotency probe " + QString(key) } })
                                .toJson(QJsonDocument::Compact);
    QList<qint64> ids;
    for (int i = 0; i < 2; ++i) {
        const HttpResponse response = QCoro::waitFor(api->client()->post(
            QUrl(api->baseUrl + QStringLiteral("/api/v1/calls/quick-note")), headers, body, 8s));
        ids.append(QJsonDocument::fromJson(response.body)
                       .object()
                       .value("data")
                       .toObject()
                       .value("id")
                       .toInteger());
    }
    return ids.at(0) != 0 && ids.at(0) == ids.at(1);
}

bool OutboxOutageTest::runClient(
    const QStringList &arguments, int killAfterMs, bool waitForStored, QString *said)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/outbox_client"), arguments);
    if (!client.waitForStarted(10000))
        return false;
    QByteArray output;
    const auto readUntil = [&](const QByteArray &word, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!output.contains(word) && !deadline.hasExpired()
            && client.state() != QProcess::NotRunning) {
            client.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
            output += client.readAllStandardOutput();
        }
        output += client.readAllStandardOutput();
        return output.contains(word);
    };
    if (waitForStored && !readUntil("STORED", 20000))
        return false;
    if (killAfterMs < 0) {
        const bool emptied = readUntil("EMPTY", 60000);
        client.waitForFinished(5000);
        *said = QString::fromLatin1(output);
        return emptied;
    }
    QTest::qWait(killAfterMs);
    client.kill(); // SIGKILL: wherever it was, between a send and its answer too
    client.waitForFinished(5000);
    output += client.readAllStandardOutput();
    *said = QString::fromLatin1(output);
    return true;
}

void OutboxOutageTest::killedClientDuplicatesNothing()
{
    ApiService *api = ApiService::instance();
    QVERIFY(api->isAuthenticated());
    QVERIFY(_server.restart());
    QVERIFY(serverReplaysKeys());

    QTemporaryDir home;
    const std::optional<QString> folder
        = ensurePrivateFolderUnder(home.path(), QStringLiteral("outbox"));
    QVERIFY(folder);
    const QStringList common { api->baseUrl, *api->token, *folder, QStringLiteral("killed-agent"),
        QString::number(_noteLead.id()) };
    constexpr int kNotes = 120;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    QString said;

    // Filled, then killed a moment after it starts sending.
    QVERIFY(runClient(common + QStringList { QString::number(kNotes), "killed note" },
        int(random.bounded(2, 30)), true, &said));
    // Started again and killed again, many times; now and then the server dies too.
    for (int round = 0; round < 12; ++round) {
        QVERIFY(runClient(common, int(random.bounded(5, 60)), true, &said));
        if (said.contains(QStringLiteral("EMPTY")))
            break;
        if (round % 4 == 3) {
            _server.kill();
            QVERIFY(_server.restart());
        }
    }
    // At last it runs until nothing waits.
    QVERIFY2(runClient(common, -1, true, &said), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("EMPTY")));

    _server.stop();
    QStringList arrived;
    {
        ServerRows rows(_server.dataDir());
        QVERIFY(rows.isOpen());
        arrived = rows.texts(
            "SELECT note FROM lead_notes WHERE note LIKE 'killed note #%' ORDER BY id");
    }
    QVERIFY(_server.restart());

    QStringList expected, collapsed, twice;
    for (int n = 0; n < kNotes; ++n)
        expected << QStringLiteral("killed note #%1").arg(n, 3, 10, QLatin1Char('0'));
    for (const QString &note : arrived) {
        if (!collapsed.isEmpty() && collapsed.last() == note)
            twice << note;
        else
            collapsed << note;
    }
    // Nothing lost, nothing out of order: a resend can only repeat the write just before it.
    QCOMPARE(collapsed, expected);
    QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("applied twice: ") + twice.join(", ")));
}

QTEST_MAIN(OutboxOutageTest)
#include "outbox_outage_test.moc"
