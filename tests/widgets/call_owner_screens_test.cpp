// The call owner's rules as the agent meets them on the screens, against a scripted server and a
// stand-in adb that logs what the phone is asked to do: a Do Not Call lead called from the
// scheduler or the console's speed dial reaches neither the server nor the phone; the dialer's
// countdown holds while a call started by hand is live; the console's Enter key starts nothing
// while its call button is disabled; the dashboard's quick dial places one call for one intent.

#include "call_probe.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"
#include "queue_probe.h"
#include "scripted_http_server.h"
#include "stand_in_phone.h"
#include "views/dashboard/dashboard_view.h"
#include "views/devices/car_android_view.h"
#include "views/devices/console_dialpad.h"
#include "views/queue/queue_row_delegate.h"
#include "views/queue/queue_view.h"
#include "views/scheduler/scheduler_row.h"
#include "views/scheduler/scheduler_view.h"
#include "widgets/busy_button.h"
#include "widgets/theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

const QByteArray kInitiatePath = "/api/v1/calls/initiate";
const QString kDncToast
    = QStringLiteral("Dialing blocked: This contact is marked Do Not Call (DNC).");

QJsonObject lead(qint64 id, const QString &name, const QString &phone, const QString &status)
{
    return { { "id", id }, { "first_name", name }, { "last_name", "Shah" }, { "phone", phone },
        { "status", status }, { "lead_score", 70 } };
}

QByteArray envelope(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } })
        .toJson(QJsonDocument::Compact);
}

QByteArray queueOf(const QList<qint64> &ids)
{
    QJsonArray items;
    for (const qint64 id : ids)
        items.append(QJsonObject { { "id", id },
            { "lead",
                lead(100 + id, QStringLiteral("Lead%1").arg(id),
                    QStringLiteral("+1415555%1").arg(id, 4, 10, QLatin1Char('0')), "new") } });
    return envelope({ { "items", items } });
}

} // namespace

class CallOwnerScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void doNotCallFromTheSchedulerReachesNothing();
    void doNotCallFromASpeedDialReachesNothing();
    void countdownHoldsWhileAHandCallIsLive();
    void consoleEnterStartsNothingWhileTheButtonIsDisabled();
    void quickDialPlacesOneCallForOneIntent();

private:
    int initiates() const;
    // The CALL intents the phone was sent.
    QStringList phoneDials() const;
    // Real Linux back-end, stand-in adb alone on PATH, test mode off.
    void realPhone();

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    std::unique_ptr<testing::StandInPhone> _phone;
    std::unique_ptr<QWidget> _page;
};

void CallOwnerScreensTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
    WinNativeAudio::setKeySinkForTests([](quint8) {}, [] { return true; });
}

void CallOwnerScreensTest::init()
{
    _server.reset();
    _server.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"token":"tok-owner","user":{"name":"Amira Khan"}}})"));
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":7}})"));
    _server.route("GET", "/api/v1/devices/status",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"mobile_companion":{"connected":false}}})"));
    QVERIFY(signInFresh(_server.baseUrl(), "agent@tavro.test", "secret-pass"));
    Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(10, 0)));
}

void CallOwnerScreensTest::cleanup()
{
    if (_page && openCallDialog(_page.get()))
        closeCallDialog(_page.get(), false);
    QVERIFY(waitFor([] { return !CallOwner::instance()->isBusy(); }, 10000));
    _page.reset();
    _server.waitUntilQuiet();
    Clock::setFixed({});
    _phone.reset();
}

int CallOwnerScreensTest::initiates() const
{
    int count = 0;
    for (const RecordedRequest &request : _server.requests())
        count += request.method == "POST" && request.path() == kInitiatePath;
    return count;
}

QStringList CallOwnerScreensTest::phoneDials() const
{
    return _phone ? _phone->commands(QStringLiteral("android.intent.action.CALL")) : QStringList();
}

void CallOwnerScreensTest::realPhone()
{
    _phone = std::make_unique<testing::StandInPhone>();
}

void CallOwnerScreensTest::doNotCallFromTheSchedulerReachesNothing()
{
    realPhone();
    QJsonObject call { { "id", 5 }, { "lead_id", 41 }, { "title", "Renewal talk" },
        { "scheduled_at", "2025-03-14T10:30:00" }, { "status", "pending" },
        { "lead", lead(41, "Nora", "+14155550141", "DNC") } };
    _server.route("GET", "/api/v1/scheduler/scheduled-calls",
        ScriptedResponse::json(200, envelope({ { "scheduled_calls", QJsonArray { call } } })));
    auto *view = new SchedulerView;
    _page.reset(view);
    QVERIFY(showActive(view));
    SchedulerRow *row = nullptr;
    QVERIFY(waitFor([&] {
        for (SchedulerRow *candidate : view->findChildren<SchedulerRow *>())
            if (candidate->isVisible() && candidate->call().id() == 5)
                row = candidate;
        return row != nullptr;
    }));
    click(row->callButton());
    QVERIFY(waitForToast(view, kDncToast));
    QCOMPARE(Toast::find(view)->colour(), theme::color(theme::toastRed));
    _server.waitUntilQuiet(200);
    QCOMPARE(initiates(), 0);
    QCOMPARE(phoneDials(), QStringList());
    QVERIFY(!openCallDialog(view));
}

void CallOwnerScreensTest::doNotCallFromASpeedDialReachesNothing()
{
    realPhone();
    QJsonArray leads { lead(41, "Nora", "+14155550141", "dnc"),
        lead(42, "Omar", "+14155550142", "new") };
    _server.route(
        "GET", "/api/v1/leads", ScriptedResponse::json(200, envelope({ { "data", leads } })));
    auto *view = new CarAndroidView;
    _page.reset(view);
    QVERIFY(showActive(view));
    QVERIFY(waitFor([&] { return findByName(view, "speedDial1") != nullptr; }, 10000));
    click(findByName<QToolButton>(findByName(view, "speedDial0"), "speedDialCall"));
    QVERIFY(waitForToast(view, kDncToast));
    _server.waitUntilQuiet(200);
    QCOMPARE(initiates(), 0);
    QCOMPARE(phoneDials(), QStringList());
    QVERIFY(!openCallDialog(view));

    // The next lead is called as ever: the server first, then the phone.
    click(findByName<QToolButton>(findByName(view, "speedDial1"), "speedDialCall"));
    QVERIFY(waitForCallDialog(view));
    QCOMPARE(initiates(), 1);
    QCOMPARE(phoneDials(),
        QStringList {
            QStringLiteral("shell am start -a android.intent.action.CALL -d tel:+14155550142") });
}

void CallOwnerScreensTest::countdownHoldsWhileAHandCallIsLive()
{
    _server.route("GET", "/api/v1/dialer/queue", ScriptedResponse::json(200, queueOf({ 7, 8, 9 })));
    auto *view = new QueueView;
    _page.reset(view);
    QSignalSpy loaded(view, &QueueView::queueLoaded);
    QVERIFY(showActive(view));
    QVERIFY(loaded.count() > 0 || loaded.wait(5000));
    QueuePage page { view };
    click(page.panel()->startButton());
    QVERIFY(waitForCallDialog(view));
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(7));
    // The outcome is saved: the server's queue loses the entry, the dialer counts down to the next.
    _server.route("GET", "/api/v1/dialer/queue", ScriptedResponse::json(200, queueOf({ 8, 9 })));
    QVERIFY(closeCallDialog(view, true));
    QVERIFY(waitFor([&] { return page.bannerSeconds() == QStringLiteral("5"); }));
    Clock::advance(1000);
    QCOMPARE(page.bannerSeconds(), QStringLiteral("4"));

    // The agent calls another entry by hand meanwhile: its dialog opens, and the countdown holds
    // however long the call lasts.
    const QModelIndex row = page.model()->index(1);
    QCOMPARE(row.data(QueueListModel::EntryIdRole).toLongLong(), 9);
    const QRect button
        = QueueRowDelegate::buttonRect(page.list()->visualRect(row), page.list()->font());
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, button.center());
    QVERIFY(waitForCallDialog(view));
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(9));
    QCOMPARE(initiates(), 2);
    for (int i = 0; i < 30; ++i)
        Clock::advance(1000);
    _server.waitUntilQuiet(200);
    QCOMPARE(initiates(), 2);
    QCOMPARE(page.bannerSeconds(), QStringLiteral("4"));
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(9));
    QVERIFY(!saveScreenshot(view, QStringLiteral("queue_countdown_held")).isEmpty());

    // Once the hand call is done, the countdown starts again for the head and then dials it.
    _server.route("GET", "/api/v1/dialer/queue", ScriptedResponse::json(200, queueOf({ 8 })));
    QVERIFY(closeCallDialog(view, true));
    QVERIFY(waitFor([&] { return page.bannerSeconds() == QStringLiteral("5"); }));
    for (int i = 0; i < 5; ++i)
        Clock::advance(1000);
    QVERIFY(waitForCallDialog(view));
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(8));
    QCOMPARE(initiates(), 3);
}

void CallOwnerScreensTest::consoleEnterStartsNothingWhileTheButtonIsDisabled()
{
    realPhone();
    _server.route("GET", "/api/v1/leads",
        ScriptedResponse::json(200, envelope({ { "data", QJsonArray {} } })));
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":7}})")
            .withDelay(600));
    auto *view = new CarAndroidView;
    _page.reset(view);
    QVERIFY(showActive(view));
    auto *dialpad = findByName<ConsoleDialpad>(view, "consoleDialpad");
    QLineEdit *number = dialpad->numberField();
    typeInto(number, QStringLiteral("98700"));
    QTest::keyClick(number, Qt::Key_Return);
    // The call is being set up: the button is disabled, and Enter in the field is too.
    QVERIFY(waitFor([&] { return !dialpad->callButton()->isEnabled(); }));
    QCOMPARE(shownText(dialpad->callButton()), QStringLiteral("Connecting via Phone..."));
    QTest::keyClick(number, Qt::Key_Return);
    QTest::keyClick(number, Qt::Key_Enter);
    QVERIFY(waitForCallDialog(view));
    _server.waitUntilQuiet(200);
    QCOMPARE(initiates(), 1);
    QCOMPARE(phoneDials().size(), 1);
}

void CallOwnerScreensTest::quickDialPlacesOneCallForOneIntent()
{
    // The dashboard's own refresh runs the self-test; its test-mode form keeps this case quick.
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":7}})")
            .withDelay(600));
    auto *view = new DashboardView;
    _page.reset(view);
    QSignalSpy refreshed(view, &DashboardView::refreshed);
    QVERIFY(showActive(view));
    QVERIFY(refreshed.count() > 0 || refreshed.wait(15000));
    auto *field = findByName<QLineEdit>(view, "quickDialField");
    auto *button = findByName<BusyButton>(view, "quickDialButton");
    typeInto(field, QStringLiteral("9876501234"));
    // Enter in the field and a press of the button: one intent, one call.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(waitFor([&] { return !button->isEnabled(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(waitForCallDialog(view));
    _server.waitUntilQuiet(200);
    QCOMPARE(initiates(), 1);
    // With its call under way and its dialog open, a further press only brings that dialog back.
    QVERIFY(button->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    _server.waitUntilQuiet(200);
    QCOMPARE(initiates(), 1);
}

QTEST_MAIN(CallOwnerScreensTest)
#include "call_owner_screens_test.moc"
