// The power dialer queue against scripted answers: malformed entries, refusals and silent
// failures of the call start, and the queue-due button's two outcomes.

#include "queue_probe.h"
#include "scripted_http_server.h"
#include "views/queue/queue_dialer_panel.h"
#include "views/queue/queue_list_model.h"
#include "views/queue/queue_view.h"
#include "widgets/pill.h"
#include "widgets/theme.h"

#include <QListView>
#include <QPushButton>

using namespace tavro;
using namespace tavro::test;

namespace {

// Used both to route answers and to count recorded requests through requestsTo.
const QByteArray kQueuePath = "/api/v1/dialer/queue";
const QByteArray kInitiatePath = "/api/v1/calls/initiate";
const QByteArray kAutoQueuePath = "/api/v1/scheduler/auto-queue-due";

// Wraps a JSON array text in the success envelope under data.items; for example "[]" gives
// {"status":"success","data":{"items":[]}}.
QByteArray queueAnswer(const QByteArray &items)
{
    return R"({"status":"success","data":{"items":)" + items + "}}";
}

} // namespace

// Each case routes its own queue and call-start answers on top of the login and device routes set
// in init, then counts requests to check what the dialer sent.
class QueueScriptedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entriesWithoutALeadObjectShowTheDefaultLead_data();
    void entriesWithoutALeadObjectShowTheDefaultLead();
    void entryWithoutANumberIsNeverSentAndCanBeSkipped();
    void refusedStartPausesInsteadOfDiallingOn();
    void silentFailurePausesAndSaysSo();
    void queueDueWithNothingDueDoesNotReload();
    void queueDueReloadsWhenCallsWereQueued();

private:
    // Counts recorded requests matching both method and path; each match adds the bool as 1.
    int requestsTo(const QByteArray &method, const QByteArray &path) const;
    void openPage();
    QueuePage page() const { return { _view.get() }; }

    QTemporaryDir _appData;
    // Listens from initTestCase; init resets it before every case.
    ScriptedHttpServer _server;
    // Owned here so cleanup can close any call dialog and destroy the view before the server is
    // drained.
    std::unique_ptr<QueueView> _view;
};

void QueueScriptedTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
}

void QueueScriptedTest::init()
{
    // Reset first, then login and a device status reporting the companion as disconnected, then
    // sign-in; cases add their routes after this.
    _server.reset();
    _server.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"token":"tok","user":{"name":"Amira"}}})"));
    _server.route("GET", "/api/v1/devices/status",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"mobile_companion":{"connected":false}}})"));
    QVERIFY(signInFresh(_server.baseUrl(), "agent@tavro.test", "secret-pass"));
}

void QueueScriptedTest::cleanup()
{
    // A case that ends with a call dialog open has it closed unsaved before the view is destroyed;
    // waitUntilQuiet lets outstanding requests finish before the next reset.
    if (_view && openCallDialog(_view.get()))
        closeCallDialog(_view.get(), false);
    _view.reset();
    _server.waitUntilQuiet();
}

int QueueScriptedTest::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    int count = 0;
    for (const RecordedRequest &request : _server.requests())
        count += request.method == method && request.path() == path;
    return count;
}

void QueueScriptedTest::openPage()
{
    _view = std::make_unique<QueueView>();
    // The spy is made before showing, so a load finished during showActive still counts; otherwise
    // it waits up to 5 s.
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    QVERIFY(showActive(_view.get()));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
    settle();
}

void QueueScriptedTest::entriesWithoutALeadObjectShowTheDefaultLead_data()
{
    // Four entries with id 31 whose lead is missing, text, a list or null.
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("no lead") << QByteArray(R"({"id":31})");
    QTest::newRow("lead is text") << QByteArray(R"({"id":31,"lead":"Asha"})");
    QTest::newRow("lead is a list") << QByteArray(R"({"id":31,"lead":[1,2]})");
    QTest::newRow("lead is null") << QByteArray(R"({"id":31,"lead":null})");
}

void QueueScriptedTest::entriesWithoutALeadObjectShowTheDefaultLead()
{
    QFETCH(QByteArray, entry);
    _server.route("GET", kQueuePath, ScriptedResponse::json(200, queueAnswer("[" + entry + "]")));
    openPage();
    QCOMPARE(page().model()->rowCount(), 1);
    const QModelIndex row = page().model()->index(0);
    // Every shape falls back to the name "Contact" with initial "C", and a detail ending in the
    // separator with nothing after it, while the entry id and count pill still reflect the entry.
    QCOMPARE(row.data(QueueListModel::NameRole).toString(), QStringLiteral("Contact"));
    QCOMPARE(row.data(QueueListModel::InitialRole).toString(), QStringLiteral("C"));
    QCOMPARE(withoutIsolates(row.data(QueueListModel::DetailRole).toString()),
        QStringLiteral("Individual Client • "));
    QCOMPARE(row.data(QueueListModel::EntryIdRole).toLongLong(), 31);
    QCOMPARE(page().countPill()->text(), QStringLiteral("1 Prospects In Queue"));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_default_lead")).isEmpty());
}

void QueueScriptedTest::entryWithoutANumberIsNeverSentAndCanBeSkipped()
{
    // The first entry has no lead and so no number; the second is Ben with a phone.
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(
                R"([{"id":1},{"id":2,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}}])")));
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":44}})"));
    openPage();
    click(page().panel()->startButton());
    // Nothing to dial: the server is not asked, and the dialer stops where it is.
    QVERIFY(
        waitForToast(_view.get(), QStringLiteral("No phone number recorded for this contact.")));
    // Starting on the number-less head pauses with a toast and sends no start request and opens no
    // dialog.
    QCOMPARE(page().badge(), QStringLiteral("PAUSED"));
    QCOMPARE(requestsTo("POST", kInitiatePath), 0);
    QVERIFY(!openCallDialog(_view.get()));
    // Stalled without a countdown, the dialer still offers "Skip"; "Resume" then goes on with Ben.
    QPushButton *skip = findByName<QPushButton>(_view.get(), "queuePanelSkipButton");
    QVERIFY(isShown(skip));
    // Skip's accessible name matches its shown text.
    QCOMPARE(skip->accessibleName(), shownText(skip));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_stalled_skip")).isEmpty());
    // Spy made before the click, since Skip reloads the queue.
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    click(skip);
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
    // After the skip the dialer stays paused; only Resume starts a call, for entry 2, with exactly
    // one start request.
    QCOMPARE(page().badge(), QStringLiteral("PAUSED"));
    QCOMPARE(requestsTo("POST", kInitiatePath), 0);
    click(page().panel()->resumeButton());
    QVERIFY(waitForCallDialog(_view.get()));
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(2));
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
}

void QueueScriptedTest::refusedStartPausesInsteadOfDiallingOn()
{
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(R"([{"id":1,"lead":{"id":4,"first_name":"Ann","phone":"+14155550124"}},)"
                        R"({"id":2,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}}])")));
    // A 422 refusal carrying a message, which the toast shows word for word in red.
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(
            422, R"({"status":"error","message":"Outside calling hours for this contact."})"));
    openPage();
    click(page().panel()->startButton());
    QVERIFY(waitForToast(_view.get(), QStringLiteral("Outside calling hours for this contact.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    QCOMPARE(page().badge(), QStringLiteral("PAUSED"));
    // Gives the dialer 300 ms in which a second start for Ben would be sent; the count must stay
    // one.
    QTest::qWait(300);
    // One start only: the dialer did not go on to Ben.
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
    QVERIFY(!openCallDialog(_view.get()));
    // "Resume" tries the same entry again; "Skip" moves past it.
    QVERIFY(isShown(findByName(_view.get(), "queuePanelSkipButton")));
}

void QueueScriptedTest::silentFailurePausesAndSaysSo()
{
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(
                R"([{"id":2,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}}])")));
    // A 500 without a message: the toast falls back to a generic amber text, and the dialer still
    // pauses after one request.
    _server.route("POST", kInitiatePath, ScriptedResponse::json(500, R"({"status":"error"})"));
    openPage();
    click(page().panel()->startButton());
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("The call could not be started. Check the connection and try again.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastAmber));
    QCOMPARE(page().panel()->badge()->text(), QStringLiteral("PAUSED"));
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
}

void QueueScriptedTest::queueDueWithNothingDueDoesNotReload()
{
    _server.route("GET", kQueuePath, ScriptedResponse::json(200, queueAnswer("[]")));
    _server.route("POST", kAutoQueuePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"queued_count":0}})"));
    openPage();
    QVERIFY(findByName<QWidget>(_view.get(), QStringLiteral("queueEmpty"))->isVisible());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_empty")).isEmpty());
    // Loads counted before the click so the later check sees only reloads caused by it.
    const int loads = requestsTo("GET", kQueuePath);
    click(findByName<QPushButton>(_view.get(), QStringLiteral("queueEmptyDueButton")));
    QVERIFY(waitForToast(
        _view.get(), QStringLiteral("No overdue or due-now calls to queue at this moment.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastSlate));
    // Waits 300 ms so any reload would have been recorded.
    QTest::qWait(300);
    QCOMPARE(requestsTo("GET", kQueuePath), loads);
}

void QueueScriptedTest::queueDueReloadsWhenCallsWereQueued()
{
    _server.route("GET", kQueuePath, ScriptedResponse::json(200, queueAnswer("[]")));
    _server.route("POST", kAutoQueuePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"queued_count":2}})"));
    openPage();
    // The queue route is swapped after the page opens, so the first load is empty and the reload
    // brings two entries.
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(R"([{"id":7,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}},)"
                        R"({"id":8,"lead":{"id":6,"first_name":"Ann","phone":"+14155550124"}}])")));
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    click(page().panel()->queueDueButton());
    // The toast's count, 2, comes from queued_count in the scripted answer.
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("✓ 2 due scheduled calls prioritized to the top of your queue!")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
    // Two rows after the reload, and the list replaces the empty view.
    QCOMPARE(page().model()->rowCount(), 2);
    QVERIFY(page().list()->isVisible());
}

QTEST_MAIN(QueueScriptedTest)
#include "queue_scripted_test.moc"
