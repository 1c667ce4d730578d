// The power dialer queue against the real crm-server and its demo queue, with the program clock
// pinned so the wrap-up countdown moves only when the test moves it.

#include "crm_server_process.h"
#include "queue_probe.h"
#include "views/queue/queue_countdown_banner.h"
#include "views/queue/queue_dialer_panel.h"
#include "views/queue/queue_list_model.h"
#include "views/queue/queue_row_delegate.h"
#include "views/queue/queue_view.h"
#include "widgets/pill.h"
#include "widgets/status_dot.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString kAgent = QStringLiteral("agent@tavro.test");

QString badgeOf(QueueView *view)
{
    return view->dialerPanel()->badge()->text();
}

QString bannerSeconds(QueueView *view)
{
    QueueCountdownBanner *banner = view->countdownBanner();
    return banner->isVisible() ? banner->secondsLabel()->text() : QString();
}

qint64 headEntryId(QueueView *view, int position = 0)
{
    return QueueListModel::entryIdOf(view->queue().value(position)).value_or(-1);
}

} // namespace

class QueueTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheServersQueue();
    void countdownRunsFiveToOneThenDials();
    void pauseFreezesAndResumeRestartsFromTheFullDelay();
    void dismissedCallPausesAndResumeDialsTheHeadAtOnce();
    void skipReloadsAndDialsTheNextEntry();
    void lastEntryDoneShowsTheCompletionToast();
    void leadMarkedDncIsNeverDialled();
    void serverRefusalPausesTheDialer();
    void rowButtonCallsItsLeadWithTheChosenSim();
    void shortcutsDriveTheDialerAndShowInTooltips();

private:
    // Shows the page and waits for its first load.
    void openPage();
    // The server-side outcome of the open call, so the reloaded queue no longer holds it; then the
    // dialog closes as saved.
    void saveOutcomeAndClose();
    void advanceSeconds(int seconds);

    QTemporaryDir _appData;
    std::unique_ptr<CrmServerProcess> _server;
    std::unique_ptr<QueueView> _view;
};

void QueueTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
}

void QueueTest::init()
{
    // Every case changes the queue, so every case gets a freshly seeded server.
    _server = std::make_unique<CrmServerProcess>();
    QVERIFY2(_server->start(), _server->output().constData());
    QVERIFY(signInFresh(_server->baseUrl(), kAgent, CrmServerProcess::demoPassword()));
    Clock::setFixed(QDateTime(QDate(2030, 3, 4), QTime(10, 0)));
}

void QueueTest::cleanup()
{
    if (_view && openCallDialog(_view.get()))
        closeCallDialog(_view.get(), false);
    _view.reset();
    Clock::setFixed({});
    _server.reset();
}

void QueueTest::openPage()
{
    _view = std::make_unique<QueueView>();
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    QVERIFY(showActive(_view.get()));
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    QCOMPARE(_view->queue().size(), 5);
}

void QueueTest::saveOutcomeAndClose()
{
    ActiveCallDialog *dialog = openCallDialog(_view.get());
    QVERIFY(dialog);
    DispositionOptions options;
    options.queueId = dialog->queueEntryId();
    QVERIFY(QCoro::waitFor(ApiService::instance()->submitDisposition(dialog->callAttemptId(),
        QStringLiteral("interested"), QStringLiteral("Saved by test"), options)));
    QVERIFY(closeCallDialog(_view.get(), true));
}

void QueueTest::advanceSeconds(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        const QString before = bannerSeconds(_view.get());
        Clock::advance(1000);
        // The countdown looks at the clock ten times a second.
        waitFor([&] { return bannerSeconds(_view.get()) != before; }, 1500);
    }
}

void QueueTest::showsTheServersQueue()
{
    openPage();
    QCOMPARE(_view->countPill()->text(), QStringLiteral("5 Prospects In Queue"));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("STANDBY"));
    QCOMPARE(_view->dialerPanel()->dot()->colour(), theme::color(theme::slate400));
    QVERIFY(_view->list()->isVisible());
    QVERIFY(!_view->countdownBanner()->isVisible());
    const QModelIndex first = _view->model()->index(0);
    const LeadModel lead = first.data(QueueListModel::LeadRole).value<LeadModel>();
    QCOMPARE(first.data(QueueListModel::NameRole).toString(), lead.fullName());
    QCOMPARE(
        first.data(QueueListModel::InitialRole).toString(), lead.firstName().left(1).toUpper());
    QVERIFY(withoutIsolates(first.data(QueueListModel::DetailRole).toString())
                .endsWith(lead.maskedPhone()));
    QVERIFY(!first.data(Qt::AccessibleTextRole).toString().contains(lead.phone()));
    // The companion pill follows what the server reports.
    QVERIFY(waitFor([&] {
        return _view->mobilePill()->text().startsWith(QStringLiteral("Mobile Online"))
            || _view->mobilePill()->text() == QStringLiteral("Mobile App Offline (Open APK)");
    }));
    settle();
    QVERIFY2(clippedTexts(_view.get()).isEmpty(), qPrintable(clippedTexts(_view.get()).join('\n')));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_list")).isEmpty());
}

void QueueTest::countdownRunsFiveToOneThenDials()
{
    openPage();
    const qint64 first = headEntryId(_view.get(), 0);
    const qint64 second = headEntryId(_view.get(), 1);
    click(_view->dialerPanel()->startButton());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    // The first call starts at once, with the head's lead and queue entry.
    QCOMPARE(dialog->queueEntryId(), std::optional<qint64>(first));
    QVERIFY(dialog->callAttemptId() > 0);
    QCOMPARE(dialog->lead(), QueueListModel::leadOf(_view->queue().first()));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("ACTIVE / DIALING"));
    saveOutcomeAndClose();

    QVERIFY(waitFor([&] { return bannerSeconds(_view.get()) == QStringLiteral("5"); }));
    QCOMPARE(headEntryId(_view.get()), second);
    QCOMPARE(_view->countdownBanner()->headline()->text(),
        QStringLiteral("Next Call Starting Automatically in 5 seconds..."));
    const QJsonObject lead = _view->queue().first().value(QStringLiteral("lead")).toObject();
    QCOMPARE(_view->countdownBanner()->target()->text(),
        QStringLiteral("Dialing %1 (%2) via phone SIM")
            .arg(lead.value(QStringLiteral("first_name")).toString(),
                LeadModel::maskNumber(lead.value(QStringLiteral("phone")).toString())));
    // The delay chosen now applies from the next countdown on.
    _view->dialerPanel()->setDelaySeconds(15);
    QStringList seen { bannerSeconds(_view.get()) };
    for (int i = 0; i < 4; ++i) {
        advanceSeconds(1);
        seen << bannerSeconds(_view.get());
        if (i == 1)
            QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_countdown")).isEmpty());
    }
    QCOMPARE(seen, QStringList({ "5", "4", "3", "2", "1" }));
    QVERIFY(!openCallDialog(_view.get()));
    Clock::advance(1000);
    dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->queueEntryId(), std::optional<qint64>(second));
    QVERIFY(!_view->countdownBanner()->isVisible());
    QCOMPARE(_view->countdown(), 0);
}

void QueueTest::pauseFreezesAndResumeRestartsFromTheFullDelay()
{
    openPage();
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForCallDialog(_view.get()));
    saveOutcomeAndClose();
    QVERIFY(waitFor([&] { return bannerSeconds(_view.get()) == QStringLiteral("5"); }));
    const qint64 counted = headEntryId(_view.get());
    advanceSeconds(2);
    QCOMPARE(bannerSeconds(_view.get()), QStringLiteral("3"));

    click(_view->countdownBanner()->pauseButton());
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("PAUSED"));
    QCOMPARE(_view->dialerPanel()->dot()->colour(), theme::color(theme::amber500));
    Clock::advance(10000);
    QTest::qWait(400);
    QCOMPARE(bannerSeconds(_view.get()), QStringLiteral("3"));
    QVERIFY(!openCallDialog(_view.get()));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_paused")).isEmpty());

    click(_view->dialerPanel()->resumeButton());
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("ACTIVE / DIALING"));
    QCOMPARE(bannerSeconds(_view.get()), QStringLiteral("5"));
    advanceSeconds(4);
    QCOMPARE(bannerSeconds(_view.get()), QStringLiteral("1"));
    Clock::advance(1000);
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->queueEntryId(), std::optional<qint64>(counted));
}

void QueueTest::dismissedCallPausesAndResumeDialsTheHeadAtOnce()
{
    openPage();
    const qint64 head = headEntryId(_view.get());
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForCallDialog(_view.get()));
    QVERIFY(closeCallDialog(_view.get(), false));
    QVERIFY(waitFor([&] { return badgeOf(_view.get()) == QStringLiteral("PAUSED"); }));
    QVERIFY(!_view->countdownBanner()->isVisible());
    QVERIFY(_view->dialerPanel()->resumeButton()->isVisible());
    QVERIFY(_view->dialerPanel()->stopButton()->isVisible());

    click(_view->dialerPanel()->resumeButton());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get(), 3000);
    QVERIFY(dialog);
    QCOMPARE(dialog->queueEntryId(), std::optional<qint64>(head));
    QVERIFY(closeCallDialog(_view.get(), false));
    QVERIFY(waitFor([&] { return badgeOf(_view.get()) == QStringLiteral("PAUSED"); }));
    click(_view->dialerPanel()->stopButton());
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("STANDBY"));
    QVERIFY(_view->dialerPanel()->startButton()->isVisible());
}

void QueueTest::skipReloadsAndDialsTheNextEntry()
{
    openPage();
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForCallDialog(_view.get()));
    saveOutcomeAndClose();
    QVERIFY(waitFor([&] { return bannerSeconds(_view.get()) == QStringLiteral("5"); }));
    const qint64 skipped = headEntryId(_view.get(), 0);
    const qint64 next = headEntryId(_view.get(), 1);
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    click(_view->countdownBanner()->skipButton());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get(), 5000);
    QVERIFY(dialog);
    QVERIFY(loaded.count() >= 1);
    // The server still lists the skipped entry first; the dialer passes over it.
    QCOMPARE(headEntryId(_view.get(), 0), skipped);
    QCOMPARE(dialog->queueEntryId(), std::optional<qint64>(next));
}

void QueueTest::lastEntryDoneShowsTheCompletionToast()
{
    openPage();
    click(_view->dialerPanel()->startButton());
    for (int call = 0; call < 5; ++call) {
        QVERIFY2(waitForCallDialog(_view.get()), qPrintable(QString::number(call)));
        saveOutcomeAndClose();
        if (call < 4) {
            QVERIFY(waitFor([&] { return bannerSeconds(_view.get()) == QStringLiteral("5"); }));
            Clock::advance(5000);
        }
    }
    QVERIFY(waitForToast(_view.get(), QStringLiteral("🎉 All prospects in queue completed!")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("STANDBY"));
    QVERIFY(_view->queue().isEmpty());
    QVERIFY(findByName<QWidget>(_view.get(), QStringLiteral("queueEmpty"))->isVisible());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_empty_done")).isEmpty());

    // Starting again on the empty queue only explains why.
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForToast(
        _view.get(), QStringLiteral("Dialer queue is empty. Queue contacts or due calls first.")));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("STANDBY"));
    QVERIFY(!openCallDialog(_view.get()));
}

void QueueTest::leadMarkedDncIsNeverDialled()
{
    // The head's lead is marked Do Not Call before the page loads.
    const QList<QJsonObject> queue = QCoro::waitFor(ApiService::instance()->fetchQueue());
    QVERIFY(!queue.isEmpty());
    const qint64 leadId = QueueListModel::leadOf(queue.first()).id();
    QVERIFY(
        QCoro::waitFor(ApiService::instance()->updateLeadStatus(leadId, QStringLiteral("dnc"))));
    openPage();
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForToast(
        _view.get(), QStringLiteral("Dialing blocked: This contact is marked Do Not Call (DNC).")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("PAUSED"));
    QTest::qWait(300);
    QVERIFY(!openCallDialog(_view.get()));
}

void QueueTest::serverRefusalPausesTheDialer()
{
    openPage();
    // The lead becomes Do Not Call on the server after the page loaded it: the page still sees
    // the old stage, the server refuses the call.
    const qint64 leadId = QueueListModel::leadOf(_view->queue().first()).id();
    QVERIFY(
        QCoro::waitFor(ApiService::instance()->updateLeadStatus(leadId, QStringLiteral("dnc"))));
    click(_view->dialerPanel()->startButton());
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("This contact is on the Do Not Call (DNC) list. The call was blocked.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("PAUSED"));
    QVERIFY(!_view->countdownBanner()->isVisible());
    QTest::qWait(300);
    QVERIFY(!openCallDialog(_view.get()));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_refused")).isEmpty());
}

void QueueTest::rowButtonCallsItsLeadWithTheChosenSim()
{
    openPage();
    _view->simBox()->setCurrentIndex(1);
    QCOMPARE(_view->simSlot(), 2);
    const int row = 2;
    const QModelIndex index = _view->model()->index(row);
    const QRect rect = _view->list()->visualRect(index);
    const QRect button = QueueRowDelegate::buttonRect(rect, _view->list()->font());
    QTest::mouseClick(_view->list()->viewport(), Qt::LeftButton, {}, button.center());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->lead(), index.data(QueueListModel::LeadRole).value<LeadModel>());
    QCOMPARE(dialog->queueEntryId(), std::optional<qint64>(headEntryId(_view.get(), row)));
    const QVariantMap history = QCoro::waitFor(ApiService::instance()->fetchHistory(1));
    const QList<QJsonObject> calls
        = history.value(QStringLiteral("items")).value<QList<QJsonObject>>();
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.first().value(QStringLiteral("id")).toInteger(), dialog->callAttemptId());
    QCOMPARE(calls.first().value(QStringLiteral("sim_slot")).toInt(), 2);
    QCOMPARE(
        calls.first().value(QStringLiteral("carrier_name")).toString(), QStringLiteral("SIM 2"));
    QCOMPARE(calls.first().value(QStringLiteral("source")).toString(),
        QStringLiteral("direct_mobile_relay"));
    // A manual call leaves the dialer in standby.
    QVERIFY(closeCallDialog(_view.get(), false));
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("STANDBY"));
}

void QueueTest::shortcutsDriveTheDialerAndShowInTooltips()
{
    openPage();
    QueueDialerPanel *panel = _view->dialerPanel();
    QCOMPARE(panel->startButton()->toolTip(), QStringLiteral("Start Auto Dialer (Alt+S)"));
    QCOMPARE(panel->pauseButton()->toolTip(), QStringLiteral("Pause (Alt+P)"));
    QCOMPARE(panel->resumeButton()->toolTip(), QStringLiteral("Resume (Alt+R)"));
    QCOMPARE(panel->stopButton()->toolTip(), QStringLiteral("Stop (Alt+X)"));
    QCOMPARE(panel->queueDueButton()->toolTip(), QStringLiteral("Queue Due (Alt+Q)"));
    QCOMPARE(
        _view->countdownBanner()->dialNowButton()->toolTip(), QStringLiteral("Dial Now (Alt+D)"));
    QCOMPARE(_view->countdownBanner()->skipButton()->toolTip(), QStringLiteral("Skip (Alt+K)"));
    for (QPushButton *button :
        { panel->startButton(), panel->stopButton(), panel->queueDueButton() })
        QCOMPARE(button->accessibleName(), button->text());

    _view->list()->setFocus();
    QTest::keyClick(_view->list(), Qt::Key_S, Qt::AltModifier);
    QVERIFY(waitForCallDialog(_view.get()));
    saveOutcomeAndClose();
    QVERIFY(waitFor([&] { return bannerSeconds(_view.get()) == QStringLiteral("5"); }));
    _view->list()->setFocus();
    QTest::keyClick(_view->list(), Qt::Key_P, Qt::AltModifier);
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("PAUSED"));
    QTest::keyClick(_view->list(), Qt::Key_X, Qt::AltModifier);
    QCOMPARE(badgeOf(_view.get()), QStringLiteral("STANDBY"));
    QVERIFY(!_view->countdownBanner()->isVisible());
}

QTEST_MAIN(QueueTest)
#include "queue_test.moc"
