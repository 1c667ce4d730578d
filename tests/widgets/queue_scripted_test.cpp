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

const QByteArray kQueuePath = "/api/v1/dialer/queue";
const QByteArray kInitiatePath = "/api/v1/calls/initiate";
const QByteArray kAutoQueuePath = "/api/v1/scheduler/auto-queue-due";

QByteArray queueAnswer(const QByteArray &items)
{
    return R"({"status":"success","data":{"items":)" + items + "}}";
}

} // namespace

class QueueScriptedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entriesWithoutALeadObjectShowTheDefaultLead_data();
    void entriesWithoutALeadObjectShowTheDefaultLead();
    void refusedStartPausesInsteadOfDiallingOn();
    void silentFailurePausesAndSaysSo();
    void queueDueWithNothingDueDoesNotReload();
    void queueDueReloadsWhenCallsWereQueued();

private:
    int requestsTo(const QByteArray &method, const QByteArray &path) const;
    void openPage();

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    std::unique_ptr<QueueView> _view;
};

void QueueScriptedTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
}

void QueueScriptedTest::init()
{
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
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    QVERIFY(showActive(_view.get()));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
    settle();
}

void QueueScriptedTest::entriesWithoutALeadObjectShowTheDefaultLead_data()
{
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
    QCOMPARE(_view->model()->rowCount(), 1);
    const QModelIndex row = _view->model()->index(0);
    QCOMPARE(row.data(QueueListModel::NameRole).toString(), QStringLiteral("Contact"));
    QCOMPARE(row.data(QueueListModel::InitialRole).toString(), QStringLiteral("C"));
    QCOMPARE(withoutIsolates(row.data(QueueListModel::DetailRole).toString()),
        QStringLiteral("Individual Client • "));
    QCOMPARE(row.data(QueueListModel::EntryIdRole).toLongLong(), 31);
    QCOMPARE(_view->countPill()->text(), QStringLiteral("1 Prospects In Queue"));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_default_lead")).isEmpty());
}

void QueueScriptedTest::refusedStartPausesInsteadOfDiallingOn()
{
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(
                R"([{"id":1},{"id":2,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}}])")));
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(
            422, R"({"status":"error","message":"A phone number is required to place a call."})"));
    openPage();
    click(_view->dialerPanel()->startButton());
    QVERIFY(
        waitForToast(_view.get(), QStringLiteral("A phone number is required to place a call.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    QCOMPARE(_view->dialerPanel()->badge()->text(), QStringLiteral("PAUSED"));
    QTest::qWait(300);
    // One start only: the dialer did not go on to Ben.
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
    QVERIFY(!_server.requests().isEmpty());
    for (const RecordedRequest &request : _server.requests()) {
        if (request.path() == kInitiatePath)
            QVERIFY2(!request.body.contains("lead_id"), request.body.constData());
    }
    QVERIFY(!openCallDialog(_view.get()));
}

void QueueScriptedTest::silentFailurePausesAndSaysSo()
{
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(
                R"([{"id":2,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}}])")));
    _server.route("POST", kInitiatePath, ScriptedResponse::json(500, R"({"status":"error"})"));
    openPage();
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("The call could not be started. Check the connection and try again.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastAmber));
    QCOMPARE(_view->dialerPanel()->badge()->text(), QStringLiteral("PAUSED"));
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
    const int loads = requestsTo("GET", kQueuePath);
    click(findByName<QPushButton>(_view.get(), QStringLiteral("queueEmptyDueButton")));
    QVERIFY(waitForToast(
        _view.get(), QStringLiteral("No overdue or due-now calls to queue at this moment.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastSlate));
    QTest::qWait(300);
    QCOMPARE(requestsTo("GET", kQueuePath), loads);
}

void QueueScriptedTest::queueDueReloadsWhenCallsWereQueued()
{
    _server.route("GET", kQueuePath, ScriptedResponse::json(200, queueAnswer("[]")));
    _server.route("POST", kAutoQueuePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"queued_count":2}})"));
    openPage();
    _server.route("GET", kQueuePath,
        ScriptedResponse::json(200,
            queueAnswer(R"([{"id":7,"lead":{"id":5,"first_name":"Ben","phone":"+14155550123"}},)"
                        R"({"id":8,"lead":{"id":6,"first_name":"Ann","phone":"+14155550124"}}])")));
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    click(_view->dialerPanel()->queueDueButton());
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("✓ 2 due scheduled calls prioritized to the top of your queue!")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
    QCOMPARE(_view->model()->rowCount(), 2);
    QVERIFY(_view->list()->isVisible());
}

QTEST_MAIN(QueueScriptedTest)
#include "queue_scripted_test.moc"
