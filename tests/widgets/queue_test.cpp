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

// Demo agent every case signs in as against its own freshly started server.
const QString kAgent = QStringLiteral("agent@tavro.test");

} // namespace

// Cases drive the dialer through its states (STANDBY, ACTIVE / DIALING, PAUSED) with the clock
// pinned, so each countdown second passes only when advanceSeconds or Clock::advance moves it.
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
    // Moves the pinned clock one second at a time and checks the banner after each step.
    void advanceSeconds(int seconds);
    QueuePage page() const { return { _view.get() }; }

    QTemporaryDir _appData;
    // Held by pointer so init can start a new process for each case and cleanup can stop it.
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
    // A fixed moment, so wall time never moves the countdown.
    Clock::setFixed(QDateTime(QDate(2030, 3, 4), QTime(10, 0)));
}

// Closes any open dialog unsaved, destroys the view, unpins the clock and only then stops the
// server the view was using.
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
    // Waits up to 8 s for the first load; the demo queue is seeded with five entries.
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    QCOMPARE(page().entries().size(), 5);
}

void QueueTest::saveOutcomeAndClose()
{
    QVERIFY(openCallDialog(_view.get()));
    QVERIFY(liveCall());
    DispositionOptions options;
    // The queue id from the live call ties the outcome to its queue entry, so the server drops
    // that entry from the queue.
    options.queueId = liveCall()->queueEntryId();
    // QCoro::waitFor blocks until the request completes; the dialog is closed as saved only after
    // the server has the outcome.
    QVERIFY(QCoro::waitFor(ApiService::instance()->submitDisposition(liveCall()->callAttemptId(),
        QStringLiteral("interested"), QStringLiteral("Saved by test"), options)));
    QVERIFY(closeCallDialog(_view.get(), true));
}

void QueueTest::advanceSeconds(int seconds)
{
    // Each step adds 1000 ms and requires the banner text to change at once with no event wait;
    // for example from "5", advanceSeconds(2) gives "4" then "3".
    for (int i = 0; i < seconds; ++i) {
        const QString before = page().bannerSeconds();
        Clock::advance(1000);
        // The countdown follows the clock at once.
        QCOMPARE_NE(page().bannerSeconds(), before);
    }
}

void QueueTest::showsTheServersQueue()
{
    openPage();
    QCOMPARE(page().countPill()->text(), QStringLiteral("5 Prospects In Queue"));
    QCOMPARE(page().badge(), QStringLiteral("STANDBY"));
    QCOMPARE(page().panel()->dot()->colour(), theme::color(theme::slate400));
    QVERIFY(page().list()->isVisible());
    QVERIFY(!page().banner()->isVisible());
    // Row roles derive from the lead: name is its full name, the initial its first name's first
    // letter upper-cased, the detail ends in the masked phone, and the accessible text leaves out
    // the raw phone.
    const QModelIndex first = page().model()->index(0);
    const LeadModel lead = first.data(QueueListModel::LeadRole).value<LeadModel>();
    QCOMPARE(first.data(QueueListModel::NameRole).toString(), lead.fullName());
    QCOMPARE(
        first.data(QueueListModel::InitialRole).toString(), lead.firstName().left(1).toUpper());
    QVERIFY(withoutIsolates(first.data(QueueListModel::DetailRole).toString())
                .endsWith(lead.maskedPhone()));
    QVERIFY(!first.data(Qt::AccessibleTextRole).toString().contains(lead.phone()));
    // The companion pill follows what the server reports.
    QVERIFY(waitFor([&] {
        return page().mobilePill()->text().startsWith(QStringLiteral("Mobile Online"))
            || page().mobilePill()->text() == QStringLiteral("Mobile App Offline (Open APK)");
    }));
    settle();
    // Fails with the list of any texts clipped in their widgets.
    QVERIFY2(clippedTexts(_view.get()).isEmpty(), qPrintable(clippedTexts(_view.get()).join('\n')));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_list")).isEmpty());
}

void QueueTest::countdownRunsFiveToOneThenDials()
{
    openPage();
    // Both ids are taken before the start, while the first entry is still at the head.
    const qint64 first = page().entryId(0);
    const qint64 second = page().entryId(1);
    click(page().panel()->startButton());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    // The first call starts at once, with the head's lead and queue entry.
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(first));
    QVERIFY(liveCall()->callAttemptId() > 0);
    QCOMPARE(liveCall()->lead(), page().entries().first().lead());
    // The first call opens at once, with no countdown.
    QCOMPARE(page().badge(), QStringLiteral("ACTIVE / DIALING"));
    saveOutcomeAndClose();

    // After the outcome is saved the countdown starts at 5, and the reloaded queue's head is the
    // old second entry.
    QVERIFY(waitFor([&] { return page().bannerSeconds() == QStringLiteral("5"); }));
    QCOMPARE(page().entryId(), second);
    QCOMPARE(page().banner()->headline()->text(),
        QStringLiteral("Next Call Starting Automatically in 5 seconds..."));
    // Banner target is rebuilt from the raw JSON: first name and masked phone on the phone SIM.
    const QJsonObject lead
        = page().entries().first().json().value(QStringLiteral("lead")).toObject();
    QCOMPARE(page().banner()->target()->text(),
        QStringLiteral("Dialing %1 (%2) via phone SIM")
            .arg(lead.value(QStringLiteral("first_name")).toString(),
                LeadModel::maskNumber(lead.value(QStringLiteral("phone")).toString())));
    // The delay chosen now applies from the next countdown on.
    page().panel()->setDelaySeconds(15);
    QStringList seen { page().bannerSeconds() };
    // Four one-second steps give five values; the screenshot at i == 1 shows "3".
    for (int i = 0; i < 4; ++i) {
        advanceSeconds(1);
        seen << page().bannerSeconds();
        if (i == 1)
            QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_countdown")).isEmpty());
    }
    QCOMPARE(seen, QStringList({ "5", "4", "3", "2", "1" }));
    QVERIFY(!openCallDialog(_view.get()));
    // The second after "1" starts the next call; the banner then hides and reports no seconds.
    Clock::advance(1000);
    dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(second));
    QVERIFY(!page().banner()->isVisible());
    QCOMPARE(page().bannerSeconds(), QString());
}

void QueueTest::pauseFreezesAndResumeRestartsFromTheFullDelay()
{
    openPage();
    click(page().panel()->startButton());
    QVERIFY(waitForCallDialog(_view.get()));
    saveOutcomeAndClose();
    QVERIFY(waitFor([&] { return page().bannerSeconds() == QStringLiteral("5"); }));
    // The entry the countdown is counting towards, taken as it starts.
    const qint64 counted = page().entryId();
    // Two seconds take the banner from 5 to 3.
    advanceSeconds(2);
    QCOMPARE(page().bannerSeconds(), QStringLiteral("3"));

    click(page().banner()->pauseButton());
    QCOMPARE(page().badge(), QStringLiteral("PAUSED"));
    QCOMPARE(page().panel()->dot()->colour(), theme::color(theme::amber500));
    // Ten clock seconds and 400 ms of real time pass while paused; the banner stays at 3 and
    // nothing dials.
    Clock::advance(10000);
    QTest::qWait(400);
    QCOMPARE(page().bannerSeconds(), QStringLiteral("3"));
    QVERIFY(!openCallDialog(_view.get()));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_paused")).isEmpty());

    click(page().panel()->resumeButton());
    QCOMPARE(page().badge(), QStringLiteral("ACTIVE / DIALING"));
    // Resume restarts from the full 5, not from the 3 it froze at; four seconds reach 1 and one
    // more dials the entry counted before the pause.
    QCOMPARE(page().bannerSeconds(), QStringLiteral("5"));
    advanceSeconds(4);
    QCOMPARE(page().bannerSeconds(), QStringLiteral("1"));
    Clock::advance(1000);
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(counted));
}

void QueueTest::dismissedCallPausesAndResumeDialsTheHeadAtOnce()
{
    openPage();
    const qint64 head = page().entryId();
    click(page().panel()->startButton());
    QVERIFY(waitForCallDialog(_view.get()));
    // Closing the dialog unsaved leaves the entry in the queue and pauses the dialer with no
    // countdown.
    QVERIFY(closeCallDialog(_view.get(), false));
    QVERIFY(waitFor([&] { return page().badge() == QStringLiteral("PAUSED"); }));
    QVERIFY(!page().banner()->isVisible());
    QVERIFY(page().panel()->resumeButton()->isVisible());
    QVERIFY(page().panel()->stopButton()->isVisible());

    click(page().panel()->resumeButton());
    // Resume dials the same head at once, within 3 s, without a countdown; Stop from the paused
    // state returns to STANDBY.
    ActiveCallDialog *dialog = waitForCallDialog(_view.get(), 3000);
    QVERIFY(dialog);
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(head));
    QVERIFY(closeCallDialog(_view.get(), false));
    QVERIFY(waitFor([&] { return page().badge() == QStringLiteral("PAUSED"); }));
    click(page().panel()->stopButton());
    QCOMPARE(page().badge(), QStringLiteral("STANDBY"));
    QVERIFY(page().panel()->startButton()->isVisible());
}

void QueueTest::skipReloadsAndDialsTheNextEntry()
{
    openPage();
    click(page().panel()->startButton());
    QVERIFY(waitForCallDialog(_view.get()));
    saveOutcomeAndClose();
    QVERIFY(waitFor([&] { return page().bannerSeconds() == QStringLiteral("5"); }));
    // Both ids taken while the countdown shows 5.
    const qint64 skipped = page().entryId(0);
    const qint64 next = page().entryId(1);
    QSignalSpy loaded(_view.get(), &QueueView::queueLoaded);
    click(page().banner()->skipButton());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get(), 5000);
    QVERIFY(dialog);
    // At least one reload came from the skip before the next call opened.
    QVERIFY(loaded.count() >= 1);
    // The server still lists the skipped entry first; the dialer passes over it.
    QCOMPARE(page().entryId(0), skipped);
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(next));
}

void QueueTest::lastEntryDoneShowsTheCompletionToast()
{
    openPage();
    click(page().panel()->startButton());
    // Five calls for the five seeded entries; after each of the first four the countdown is
    // awaited and one 5000 ms step covers it whole.
    for (int call = 0; call < 5; ++call) {
        QVERIFY2(waitForCallDialog(_view.get()), qPrintable(QString::number(call)));
        saveOutcomeAndClose();
        if (call < 4) {
            QVERIFY(waitFor([&] { return page().bannerSeconds() == QStringLiteral("5"); }));
            Clock::advance(5000);
        }
    }
    // Once the fifth outcome leaves the queue empty, the dialer shows the completion toast and
    // returns to STANDBY.
    QVERIFY(waitForToast(_view.get(), QStringLiteral("🎉 All prospects in queue completed!")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    QCOMPARE(page().badge(), QStringLiteral("STANDBY"));
    QVERIFY(page().entries().isEmpty());
    QVERIFY(findByName<QWidget>(_view.get(), QStringLiteral("queueEmpty"))->isVisible());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_empty_done")).isEmpty());

    // Starting again on the empty queue only explains why.
    click(page().panel()->startButton());
    QVERIFY(waitForToast(
        _view.get(), QStringLiteral("Dialer queue is empty. Queue contacts or due calls first.")));
    QCOMPARE(page().badge(), QStringLiteral("STANDBY"));
    QVERIFY(!openCallDialog(_view.get()));
}

void QueueTest::leadMarkedDncIsNeverDialled()
{
    // The head's lead is marked Do Not Call before the page loads.
    const QList<QJsonObject> queue = QCoro::waitFor(ApiService::instance()->fetchQueue());
    QVERIFY(queue.size() >= 2);
    const LeadModel marked = QueueEntry::fromJson(queue.first()).lead();
    QVERIFY(QCoro::waitFor(
        ApiService::instance()->updateLeadStatus(marked.id(), QStringLiteral("dnc"))));
    openPage();
    QVERIFY(page().entries().first().isDoNotCall());
    // Taken before Start, while the marked entry is still at the head.
    const qint64 second = page().entryId(1);
    // The dialer passes over it, names it, and calls the next entry instead of stalling.
    click(page().panel()->startButton());
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("Skipped %1: marked Do Not Call (DNC).").arg(marked.fullName())));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastAmber));
    QVERIFY(waitForCallDialog(_view.get()));
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(second));
    QVERIFY(liveCall()->lead().id() != marked.id());
    QCOMPARE(page().badge(), QStringLiteral("ACTIVE / DIALING"));
    saveOutcomeAndClose();
    // The marked entry stays passed over for the rest of the run.
    QVERIFY(waitFor([&] { return page().bannerSeconds() == QStringLiteral("5"); }));
    QVERIFY(page().banner()->target()->text() != QString());
    // No call on the first history page may belong to the marked lead.
    const QVariantMap history = QCoro::waitFor(ApiService::instance()->fetchHistory(1));
    for (const QJsonObject &call :
        history.value(QStringLiteral("items")).value<QList<QJsonObject>>())
        QVERIFY(call.value(QStringLiteral("lead_id")).toInteger() != marked.id());
}

void QueueTest::serverRefusalPausesTheDialer()
{
    openPage();
    // The lead becomes Do Not Call on the server after the page loaded it: the page still sees
    // the old stage, the server refuses the call.
    const qint64 leadId = page().entries().first().lead().id();
    QVERIFY(
        QCoro::waitFor(ApiService::instance()->updateLeadStatus(leadId, QStringLiteral("dnc"))));
    click(page().panel()->startButton());
    QVERIFY(waitForToast(_view.get(),
        QStringLiteral("This contact is on the Do Not Call (DNC) list. The call was blocked.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    // The refusal pauses the dialer without a countdown; the 300 ms wait confirms no dialog opens
    // afterwards.
    QCOMPARE(page().badge(), QStringLiteral("PAUSED"));
    QVERIFY(!page().banner()->isVisible());
    QTest::qWait(300);
    QVERIFY(!openCallDialog(_view.get()));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("queue_refused")).isEmpty());
}

void QueueTest::rowButtonCallsItsLeadWithTheChosenSim()
{
    openPage();
    // SIM box index 1 carries the data 2.
    page().simBox()->setCurrentIndex(1);
    QCOMPARE(page().simBox()->currentData().toInt(), 2);
    const int row = 2;
    const QModelIndex index = page().model()->index(row);
    const QRect rect = page().list()->visualRect(index);
    // Button position for row 2 is computed the way the row delegate lays it out, from the row's
    // rect and the list's font.
    const QRect button = QueueRowDelegate::buttonRect(rect, page().list()->font());
    QTest::mouseClick(page().list()->viewport(), Qt::LeftButton, {}, button.center());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QCOMPARE(liveCall()->lead(), index.data(QueueListModel::LeadRole).value<LeadModel>());
    QCOMPARE(liveCall()->queueEntryId(), std::optional<qint64>(page().entryId(row)));
    // The first item on the history page must be this call, recorded with SIM slot 2, carrier "SIM
    // 2" and source direct_mobile_relay.
    const QVariantMap history = QCoro::waitFor(ApiService::instance()->fetchHistory(1));
    const QList<QJsonObject> calls
        = history.value(QStringLiteral("items")).value<QList<QJsonObject>>();
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.first().value(QStringLiteral("id")).toInteger(), liveCall()->callAttemptId());
    QCOMPARE(calls.first().value(QStringLiteral("sim_slot")).toInt(), 2);
    QCOMPARE(
        calls.first().value(QStringLiteral("carrier_name")).toString(), QStringLiteral("SIM 2"));
    QCOMPARE(calls.first().value(QStringLiteral("source")).toString(),
        QStringLiteral("direct_mobile_relay"));
    // A manual call leaves the dialer in standby.
    QVERIFY(closeCallDialog(_view.get(), false));
    QCOMPARE(page().badge(), QStringLiteral("STANDBY"));
}

void QueueTest::shortcutsDriveTheDialerAndShowInTooltips()
{
    openPage();
    QueueDialerPanel *panel = page().panel();
    // Every tooltip names its Alt shortcut; start, stop and queue due also keep their accessible
    // names equal to their texts.
    QCOMPARE(panel->startButton()->toolTip(), QStringLiteral("Start Auto Dialer (Alt+S)"));
    QCOMPARE(panel->pauseButton()->toolTip(), QStringLiteral("Pause (Alt+P)"));
    QCOMPARE(panel->resumeButton()->toolTip(), QStringLiteral("Resume (Alt+R)"));
    QCOMPARE(panel->stopButton()->toolTip(), QStringLiteral("Stop (Alt+X)"));
    QCOMPARE(panel->queueDueButton()->toolTip(), QStringLiteral("Queue Due (Alt+Q)"));
    QCOMPARE(page().banner()->dialNowButton()->toolTip(), QStringLiteral("Dial Now (Alt+D)"));
    QCOMPARE(page().banner()->skipButton()->toolTip(), QStringLiteral("Skip (Alt+K)"));
    for (QPushButton *button :
        { panel->startButton(), panel->stopButton(), panel->queueDueButton() })
        QCOMPARE(button->accessibleName(), button->text());

    page().list()->setFocus();
    // Alt+S reaches the dialer while focus is on the list.
    QTest::keyClick(page().list(), Qt::Key_S, Qt::AltModifier);
    QVERIFY(waitForCallDialog(_view.get()));
    saveOutcomeAndClose();
    QVERIFY(waitFor([&] { return page().bannerSeconds() == QStringLiteral("5"); }));
    page().list()->setFocus();
    // Alt+P pauses the countdown and Alt+X then stops the dialer, hiding the banner.
    QTest::keyClick(page().list(), Qt::Key_P, Qt::AltModifier);
    QCOMPARE(page().badge(), QStringLiteral("PAUSED"));
    QTest::keyClick(page().list(), Qt::Key_X, Qt::AltModifier);
    QCOMPARE(page().badge(), QStringLiteral("STANDBY"));
    QVERIFY(!page().banner()->isVisible());
}

QTEST_MAIN(QueueTest)
#include "queue_test.moc"
