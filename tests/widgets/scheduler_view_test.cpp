// The scheduler screen against the real crm-server with its demo callbacks, and against scripted
// answers for what that server never sends (a record without a lead, failures) and for the exact
// texts on the wire.

#include "call_probe.h"
#include "core/api/api_service.h"
#include "crm_server_process.h"
#include "scripted_http_server.h"
#include "shell_probe.h"
#include "views/calls/active_call_dialog.h"
#include "views/navigation/navigator.h"
#include "views/scheduler/booking_dialog.h"
#include "views/scheduler/scheduler_list_model.h"
#include "views/scheduler/scheduler_row.h"
#include "views/scheduler/scheduler_view.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/elided_label.h"
#include "widgets/lazy_row_view.h"
#include "widgets/load_failed_panel.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

// The agent account used for every sign-in: with the demo password against the real server, and
// with a fixed password against the scripted one.
const QString kAgent = QStringLiteral("agent@tavro.test");

// Asks the API directly and blocks until the answer arrives, so tests can check the screen against
// what the server holds rather than against the view's own model. An empty filter asks for every
// scheduled call.
QList<ScheduledCallModel> serverCalls(const QString &filter = {})
{
    return QCoro::waitFor(ApiService::instance()->fetchScheduledCalls(filter));
}

// Searches the unfiltered list linearly by id and returns nullopt when the server no longer lists
// that call.
std::optional<ScheduledCallModel> serverCall(qint64 id)
{
    for (const ScheduledCallModel &call : serverCalls()) {
        if (call.id() == id)
            return call;
    }
    return std::nullopt;
}

// Returns an empty string when there is no toast or it is hidden. Expected-text comparisons then
// fail instead of dereferencing null, and an empty result reads as "nothing shown".
QString toastText(QWidget *view)
{
    Toast *toast = Toast::find(view);
    return toast && toast->isVisible() ? toast->text() : QString();
}

} // namespace

// Each test starts signed in fresh, with the clock pinned to a whole second. The real server runs
// for the whole case. Tests that need answers it never gives call useScripted, which signs in
// again against the scripted server.
class SchedulerViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsShowBadgeByRule();
    void tomorrowRollsIntoNextMonth();
    void plusOneHourCountsFromTheClick();
    void doneAndQueueDueReload();
    void selectedChipDoesNothingOtherChipReloads();
    void bookingSendsTheChosenTime();
    void callNowOpensTheCallDialog();
    void recordWithoutLeadAndTextsOnTheWire();
    void failuresShowRedToasts();
    void emptyBookingDialogDoesNothing();

private:
    SchedulerView *openView();
    SchedulerRow *rowOf(const QString &title);
    bool waitLoaded(int loadsBefore);
    void useScripted();

    // Temporary application data directory that prepareWidgetTestProcess sets the process up to
    // use.
    QTemporaryDir _appData;
    CrmServerProcess _server;
    ScriptedHttpServer _scripted;
    // Owned here so that cleanup can destroy the view and each test builds its own from an empty
    // state.
    std::unique_ptr<SchedulerView> _view;
};

void SchedulerViewTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    // On failure the server's captured output becomes the message, so a start-up error is visible
    // in the test log.
    QVERIFY2(_server.start(), _server.output().constData());
    QVERIFY(_scripted.listen());
}

void SchedulerViewTest::init()
{
    // Whole seconds: the server keeps scheduled times to the second.
    const QDateTime now = QDateTime::currentDateTime();
    // Drops the milliseconds so that times sent and read back compare exactly. For example,
    // 14:03:27.412 is pinned as 14:03:27.000.
    Clock::setFixed(now.addMSecs(-now.time().msec()));
    // A fresh session per test, so actions from one test cannot leave the next one signed in
    // differently.
    QVERIFY(signInFresh(_server.baseUrl(), kAgent, CrmServerProcess::demoPassword()));
}

void SchedulerViewTest::cleanup()
{
    // Destroys the view before the clock is released; an empty QDateTime stops the clock being
    // fixed.
    _view.reset();
    Clock::setFixed({});
}

SchedulerView *SchedulerViewTest::openView()
{
    _view = std::make_unique<SchedulerView>();
    // A fixed window size keeps row layout, clipping checks and screenshots comparable between
    // runs.
    showActive(_view.get(), QSize(1180, 760));
    // Waits up to ten seconds for the first fetch. The rows are then synced because the lazy view
    // only builds row widgets on demand.
    waitFor([&] { return !_view->isLoading(); }, 10000);
    _view->listView()->syncRows();
    return _view.get();
}

// A load counts only once loadCount has passed the value read before the action and loading has
// finished. This stops a load that was already in flight from satisfying the wait. Rows are synced
// even on timeout, and the return value says whether the wait succeeded.
bool SchedulerViewTest::waitLoaded(int loadsBefore)
{
    const bool ok
        = waitFor([&] { return _view->loadCount() > loadsBefore && !_view->isLoading(); }, 10000);
    _view->listView()->syncRows();
    return ok;
}

// Finds the first model row whose title matches and scrolls to it, so the lazy view creates its
// widget, then syncs again. Returns null when no title matches or the widget is not a
// SchedulerRow.
SchedulerRow *SchedulerViewTest::rowOf(const QString &title)
{
    _view->listView()->syncRows();
    const QList<ScheduledCallModel> &calls = _view->listModel()->calls();
    for (int row = 0; row < calls.size(); ++row) {
        if (calls.at(row).title() == title) {
            _view->listView()->scrollTo(_view->listModel()->index(row));
            _view->listView()->syncRows();
            return qobject_cast<SchedulerRow *>(_view->listView()->rowWidget(row));
        }
    }
    return nullptr;
}

void SchedulerViewTest::useScripted()
{
    // Clears earlier routes and recorded requests. Callers add their own routes after this
    // returns.
    _scripted.reset();
    // Login always succeeds with a fixed token, so the following sign-in moves the session to the
    // scripted server.
    _scripted.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"token":"tok","user":{"name":"A"}}})"));
    QVERIFY(signInFresh(_scripted.baseUrl(), kAgent, QStringLiteral("secret-pass")));
}

// Checks each badge, the row texts and clipping against the demo callbacks plus one added here.
void SchedulerViewTest::rowsShowBadgeByRule()
{
    // Five minutes past lies inside the due window, but a time that has passed is "Overdue".
    const QList<LeadModel> leads = QCoro::waitFor(ApiService::instance()->fetchLeads());
    // At least four leads are needed because the lead at index 3 is used below.
    QVERIFY(leads.size() > 3);
    // Books a call five minutes before the pinned clock, so a time inside the due window that has
    // already passed must still show "Overdue".
    QVERIFY(QCoro::waitFor(ApiService::instance()->scheduleCall(leads.at(3).id(), QString(),
        scheduler_text::isoLocal(Clock::now().addSecs(-5 * 60)),
        QStringLiteral("Five minutes past"))));

    openView();
    auto *body = findByName<QStackedWidget>(_view.get(), "schedulerBody");
    // With calls present the body must show the list page, not the empty state.
    QCOMPARE(body->currentWidget(), static_cast<QWidget *>(_view->listView()));
    QCOMPARE(_view->listModel()->rowCount(), serverCalls().size());

    const struct {
        const char *title;
        const char *badge;
    } expected[] = { { "Five minutes past", "Overdue" }, { "Send revised quote", "Overdue" },
        { "Callback after lunch", "Overdue" }, { "Confirm installation date", "Due Now" },
        { "Renewal review", "Scheduled" } };
    for (const auto &row : expected) {
        SchedulerRow *widget = rowOf(QString::fromUtf8(row.title));
        QVERIFY2(widget, row.title);
        QCOMPARE(widget->badge()->text(), QString::fromUtf8(row.badge));
    }

    SchedulerRow *overdue = rowOf(QStringLiteral("Send revised quote"));
    const ScheduledCallModel call = overdue->call();
    QVERIFY(call.lead());
    // The phone is shown masked, and the full number must not appear anywhere in the label.
    QCOMPARE(findByName<QLabel>(overdue, "schedulerRowPhone")->text(),
        QStringLiteral("📞 ") + call.lead()->maskedPhone());
    QVERIFY(
        !findByName<QLabel>(overdue, "schedulerRowPhone")->text().contains(call.lead()->phone()));
    const QDateTime at = call.scheduledAt();
    // Day, month and year come from integers without zero padding, followed by a 24-hour time; for
    // example "⏱ Time: 5/3/2026 at 09:15".
    QCOMPARE(findByName<QLabel>(overdue, "schedulerRowTime")->text(),
        QStringLiteral("⏱ Time: %1/%2/%3 at %4")
            .arg(at.date().day())
            .arg(at.date().month())
            .arg(at.date().year())
            .arg(at.toString(QStringLiteral("HH:mm"))));
    // The notes widget exists only for calls that have notes; "Callback after lunch" has none.
    QVERIFY(findByName<QWidget>(overdue, "schedulerRowNotes"));
    QVERIFY(
        !findByName<QWidget>(rowOf(QStringLiteral("Callback after lunch")), "schedulerRowNotes"));
    QVERIFY(overdue->callButton()->isEnabled());
    QCOMPARE(findByName<QLabel>(overdue, "schedulerRowName")->text(), call.lead()->fullName());
    // clippedTexts lists any text that does not fit its widget; the joined list is printed if any
    // is found.
    QVERIFY2(clippedTexts(overdue).isEmpty(), qPrintable(clippedTexts(overdue).join('\n')));
    // Rows speak for themselves to a screen reader.
    const QString spoken = _view->listModel()->index(0).data(Qt::AccessibleTextRole).toString();
    QVERIFY2(spoken.contains(QStringLiteral("Purpose: ")), qPrintable(spoken));
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_list").isEmpty());
}

// With the clock pinned to 31 January at 16:20:05, "Tomorrow" must land on 1 February at 10:00
// local time, across the month end.
void SchedulerViewTest::tomorrowRollsIntoNextMonth()
{
    Clock::setFixed(QDateTime(QDate(2026, 1, 31), QTime(16, 20, 5)));
    openView();
    SchedulerRow *row = rowOf(QStringLiteral("Renewal review"));
    QVERIFY(row);
    const qint64 id = row->call().id();
    const int loads = _view->loadCount();
    click(row->tomorrowButton());
    QVERIFY(waitLoaded(loads));
    QCOMPARE(toastText(_view.get()),
        QStringLiteral("✓ Rescheduled \"Renewal review\" to Tomorrow 10:00 AM"));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    const std::optional<ScheduledCallModel> moved = serverCall(id);
    QVERIFY(moved);
    QCOMPARE(moved->scheduledAt(), QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::LocalTime));
    // Snoozing replaces the notes with a snooze note that names the chosen option.
    QCOMPARE(moved->notes(),
        std::optional<QString>(QStringLiteral("Snoozed (Tomorrow 10:00 AM) via Desktop CRM")));
}

void SchedulerViewTest::plusOneHourCountsFromTheClick()
{
    openView();
    SchedulerRow *row = rowOf(QStringLiteral("Check on paperwork"));
    QVERIFY(row);
    const qint64 id = row->call().id();
    // The old time is hours away; the new one is an hour after the click, not after it.
    Clock::advance(7 * 60 * 1000);
    const QDateTime clicked = Clock::now();
    const int loads = _view->loadCount();
    click(row->snoozeHourButton());
    QVERIFY(waitLoaded(loads));
    QCOMPARE(toastText(_view.get()), QStringLiteral("✓ Rescheduled \"Check on paperwork\" to +1h"));
    const std::optional<ScheduledCallModel> moved = serverCall(id);
    QVERIFY(moved);
    // Compared in milliseconds since the epoch; for example, a click at 14:10:00 must store
    // 15:10:00.
    QCOMPARE(moved->scheduledAt().toMSecsSinceEpoch(), clicked.addSecs(3600).toMSecsSinceEpoch());
    QCOMPARE(
        moved->notes(), std::optional<QString>(QStringLiteral("Snoozed (+1h) via Desktop CRM")));
}

void SchedulerViewTest::doneAndQueueDueReload()
{
    openView();
    SchedulerRow *row = rowOf(QStringLiteral("Callback after lunch"));
    QVERIFY(row);
    const qint64 id = row->call().id();
    int loads = _view->loadCount();
    click(row->doneButton());
    QVERIFY(waitLoaded(loads));
    QCOMPARE(
        toastText(_view.get()), QStringLiteral("✓ Marked \"Callback after lunch\" as completed"));
    // The completed call must be gone from the server's "due" list.
    for (const ScheduledCallModel &due : serverCalls(QStringLiteral("due")))
        QVERIFY(due.id() != id);

    auto *queueDue = findByName<QPushButton>(_view.get(), "schedulerQueueDueButton");
    loads = _view->loadCount();
    click(queueDue);
    // The count must be at least one with no leading zero, so a queue of zero calls does not
    // match.
    const QRegularExpression queued(QStringLiteral(
        "^✓ [1-9]\\d* due scheduled calls prioritized to the top of your Auto Dialer queue!$"));
    QVERIFY2(waitFor([&] { return queued.match(toastText(_view.get())).hasMatch(); }),
        qPrintable(toastText(_view.get())));
    QVERIFY(waitLoaded(loads));
    // Everything due is queued now: a second press has nothing to move.
    loads = _view->loadCount();
    click(queueDue);
    QVERIFY(waitFor([&] {
        return toastText(_view.get())
            == QStringLiteral("No overdue or due-now calls to queue at this moment.");
    }));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastSlate));
    QCOMPARE(_view->loadCount(), loads);
}

void SchedulerViewTest::selectedChipDoesNothingOtherChipReloads()
{
    openView();
    auto *all = findByName<ChoiceChip>(_view.get(), "schedulerFilter_all");
    auto *upcoming = findByName<ChoiceChip>(_view.get(), "schedulerFilter_upcoming");
    QVERIFY(all->isSelected());
    int loads = _view->loadCount();
    click(all);
    // A short event-loop wait gives any wrongly started reload time to bump loadCount.
    QTest::qWait(50);
    QCOMPARE(_view->loadCount(), loads);

    click(upcoming);
    QVERIFY(waitLoaded(loads));
    QCOMPARE(_view->activeFilter(), QStringLiteral("upcoming"));
    QVERIFY(upcoming->isSelected() && !all->isSelected());
    QList<qint64> shown, expected;
    for (const ScheduledCallModel &call : _view->listModel()->calls())
        shown << call.id();
    for (const ScheduledCallModel &call : serverCalls(QStringLiteral("upcoming")))
        expected << call.id();
    // Ids must match in both content and order, so the list follows the server's ordering for the
    // filter.
    QCOMPARE(shown, expected);
    loads = _view->loadCount();
    click(upcoming);
    QTest::qWait(50);
    QCOMPARE(_view->loadCount(), loads);
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_upcoming").isEmpty());
}

void SchedulerViewTest::bookingSendsTheChosenTime()
{
    openView();
    click(findByName<QPushButton>(_view.get(), "schedulerBookButton"));
    QVERIFY(waitFor([&] { return _view->bookingDialog() && _view->bookingDialog()->isVisible(); }));
    BookingDialog *dialog = _view->bookingDialog();
    const QList<LeadModel> leads = QCoro::waitFor(ApiService::instance()->fetchLeads());
    // The lead box lists every lead with the first one selected. Bidi isolate marks are stripped
    // before comparing the "name (masked phone)" text.
    QCOMPARE(dialog->leadBox()->count(), leads.size());
    QCOMPARE(dialog->leadBox()->currentIndex(), 0);
    QCOMPARE(withoutIsolates(dialog->leadBox()->itemText(0)),
        QStringLiteral("%1 (%2)").arg(leads.at(0).fullName(), leads.at(0).maskedPhone()));
    QCOMPARE(dialog->titleField()->text(), QStringLiteral("Callback Follow-up"));
    // The default time is exactly one hour after the pinned clock, and auto-queue starts checked.
    QCOMPARE(dialog->selectedTime(), Clock::now().addSecs(3600));
    QVERIFY(dialog->autoQueueBox()->isChecked());
    QCOMPARE(findByName<QLabel>(dialog, "bookingTimeText")->text(),
        Clock::now().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_booking_dialog").isEmpty());

    // Index 2 needs at least three leads. The padded title and notes check that spaces are trimmed
    // before sending.
    dialog->leadBox()->setCurrentIndex(2);
    typeInto(dialog->titleField(), QStringLiteral("  Pricing Demo  "));
    dialog->notesField()->setPlainText(QStringLiteral(" Bring the quote "));

    // The date picker keeps within a day back and a year ahead, then the time picker follows.
    click(dialog->pickButton());
    QVERIFY(waitFor([&] { return dialog->openPicker() && dialog->openPicker()->isVisible(); }));
    auto *calendar = findByName<QCalendarWidget>(dialog->openPicker(), "bookingCalendar");
    // The calendar allows from yesterday up to 365 days ahead; three days ahead lies within that
    // range.
    QCOMPARE(calendar->minimumDate(), Clock::now().addDays(-1).date());
    QCOMPARE(calendar->maximumDate(), Clock::now().addDays(365).date());
    const QDate day = Clock::now().date().addDays(3);
    calendar->setSelectedDate(day);
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_date_picker").isEmpty());
    click(findByName<QPushButton>(dialog->openPicker(), "bookingDatePickerOk"));
    // Confirming the date replaces the open picker with the time picker, which is identified by
    // its object name.
    QVERIFY(waitFor([&] {
        return dialog->openPicker()
            && dialog->openPicker()->objectName() == QStringLiteral("bookingTimePicker")
            && dialog->openPicker()->isVisible();
    }));
    findByName<QTimeEdit>(dialog->openPicker(), "bookingTimeEdit")->setTime(QTime(10, 5));
    click(findByName<QPushButton>(dialog->openPicker(), "bookingTimePickerOk"));
    // The chosen day combined with 10:05 local time is what the dialog must hold and the server
    // must store.
    const QDateTime chosen(day, QTime(10, 5), Qt::LocalTime);
    QVERIFY(waitFor([&] { return dialog->selectedTime() == chosen; }));
    QCOMPARE(findByName<QLabel>(dialog, "bookingTimeText")->text(),
        chosen.toString(QStringLiteral("yyyy-MM-dd HH:mm")));

    const int before = int(serverCalls().size());
    const int loads = _view->loadCount();
    click(dialog->scheduleButton());
    QVERIFY(waitLoaded(loads));
    QCOMPARE(toastText(_view.get()), QStringLiteral("✓ Call booked successfully!"));
    // A successful booking closes the dialog after showing the toast.
    QVERIFY(waitFor([&] { return !_view->bookingDialog(); }));
    const QList<ScheduledCallModel> after = serverCalls();
    QCOMPARE(after.size(), before + 1);
    bool found = false;
    // Every call titled "Pricing Demo" is checked, and at least one must exist, with the chosen
    // time, lead and trimmed notes.
    for (const ScheduledCallModel &call : after) {
        if (call.title() != QStringLiteral("Pricing Demo"))
            continue;
        found = true;
        QCOMPARE(call.scheduledAt(), chosen);
        QCOMPARE(call.leadId(), leads.at(2).id());
        QCOMPARE(call.notes(), std::optional<QString>(QStringLiteral("Bring the quote")));
    }
    QVERIFY(found);
}

void SchedulerViewTest::callNowOpensTheCallDialog()
{
    openView();
    SchedulerRow *row = rowOf(QStringLiteral("Send revised quote"));
    QVERIFY(row);
    // The lead is copied before clicking so the live call can be compared with the row's lead.
    const LeadModel lead = *row->call().lead();
    click(row->callButton());
    Navigator *navigator = Navigator::of(_view.get());
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 10000));
    ActiveCallDialog *dialog = openCallDialog(navigator);
    QCOMPARE(liveCall()->lead().id(), lead.id());
    QCOMPARE(liveCall()->lead().phone(), lead.phone());
    QVERIFY(liveCall()->callAttemptId() > 0);
    // A call started from a scheduler row has an attempt id but no queue entry.
    QCOMPARE(liveCall()->queueEntryId(), std::nullopt);
    // The button is free again once the server has answered.
    QVERIFY(waitFor([&] {
        SchedulerRow *again = rowOf(QStringLiteral("Send revised quote"));
        return again && shownText(again->callButton()) == QStringLiteral("Call Now")
            && again->callButton()->isEnabled();
    }));
    const int loads = _view->loadCount();
    // Closing the call dialog must not reload the list.
    dialog->reject();
    QVERIFY(waitFor([&] { return !openCallDialog(navigator); }));
    QTest::qWait(50);
    QCOMPARE(_view->loadCount(), loads);
}

void SchedulerViewTest::recordWithoutLeadAndTextsOnTheWire()
{
    useScripted();
    // The pinned clock of 09:05 puts the first record ten minutes ahead, which the badge check
    // below expects to read "Due Now".
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 5, 0), Qt::LocalTime));
    // The first record has a lead_id but no lead object. The second has a lead string, empty notes
    // and a numeric time. Both must still become rows.
    _scripted.route("GET", "/api/v1/scheduler/scheduled-calls",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"scheduled_calls":[)"
            R"({"id":7,"lead_id":9,"title":"Orphan callback","scheduled_at":"2026-03-05T09:15:00","status":"pending"},)"
            R"({"id":8,"title":"Wrong types","lead":"not an object","notes":"","scheduled_at":12})"
            R"(]}})"));
    _scripted.route("POST", "/api/v1/scheduler/7/reschedule",
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    _scripted.route("POST", "/api/v1/scheduler/7/complete",
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    openView();
    QCOMPARE(_view->listModel()->rowCount(), 2);
    SchedulerRow *row = rowOf(QStringLiteral("Orphan callback"));
    QVERIFY(row);
    // With no lead, the row falls back to "Contact" and "No phone" and disables Call Now.
    QCOMPARE(findByName<QLabel>(row, "schedulerRowName")->text(), QStringLiteral("Contact"));
    QVERIFY2(clippedTexts(row).isEmpty(), qPrintable(clippedTexts(row).join('\n')));
    QCOMPARE(findByName<QLabel>(row, "schedulerRowPhone")->text(), QStringLiteral("📞 No phone"));
    QCOMPARE(findByName<QLabel>(row, "schedulerRowTime")->text(),
        QStringLiteral("⏱ Time: 5/3/2026 at 09:15"));
    QCOMPARE(row->badge()->text(), QStringLiteral("Due Now"));
    QVERIFY(!row->callButton()->isEnabled());
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_without_lead").isEmpty());

    // +1h: the click's time an hour on, as local text with milliseconds and no zone.
    int loads = _view->loadCount();
    click(row->snoozeHourButton());
    QVERIFY(waitLoaded(loads));
    RecordedRequest sent = _scripted.lastRequest();
    // The reload GET can follow the POST, so the recorded requests are searched for the last
    // reschedule of record 7.
    for (const RecordedRequest &request : _scripted.requests()) {
        if (request.path() == "/api/v1/scheduler/7/reschedule")
            sent = request;
    }
    QCOMPARE(sent.path(), QByteArray("/api/v1/scheduler/7/reschedule"));
    QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    QCOMPARE(body.value("scheduled_at").toString(), QStringLiteral("2026-03-05T10:05:00.000"));
    QCOMPARE(body.value("notes").toString(), QStringLiteral("Snoozed (+1h) via Desktop CRM"));

    loads = _view->loadCount();
    click(rowOf(QStringLiteral("Orphan callback"))->tomorrowButton());
    QVERIFY(waitLoaded(loads));
    // Takes the last request if it is the reschedule, otherwise the one before it, which covers a
    // reload GET that arrived after it.
    body
        = QJsonDocument::fromJson(_scripted.lastRequest().path() == "/api/v1/scheduler/7/reschedule"
                ? _scripted.lastRequest().body
                : _scripted.requests().at(_scripted.requestCount() - 2).body)
              .object();
    // The day after the pinned 5 March, at 10:00.
    QCOMPARE(body.value("scheduled_at").toString(), QStringLiteral("2026-03-06T10:00:00.000"));

    loads = _view->loadCount();
    click(rowOf(QStringLiteral("Orphan callback"))->doneButton());
    QVERIFY(waitLoaded(loads));
    QCOMPARE(toastText(_view.get()), QStringLiteral("✓ Marked \"Orphan callback\" as completed"));
}

void SchedulerViewTest::failuresShowRedToasts()
{
    useScripted();
    _scripted.route("GET", "/api/v1/scheduler/scheduled-calls",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"scheduled_calls":[)"
            R"({"id":7,"lead_id":9,"title":"Will fail","scheduled_at":"2026-03-05T09:35:00"}]}})"));
    // Reschedule answers 500 and complete answers 422, so both action failures show their own red
    // toast.
    _scripted.route("POST", "/api/v1/scheduler/7/reschedule",
        ScriptedResponse::json(500, R"({"status":"error","message":"down"})"));
    _scripted.route("POST", "/api/v1/scheduler/7/complete",
        ScriptedResponse::json(422, R"({"status":"error","message":"no"})"));
    openView();
    const int loads = _view->loadCount();
    click(rowOf(QStringLiteral("Will fail"))->snoozeHourButton());
    QVERIFY(waitFor(
        [&] { return toastText(_view.get()) == QStringLiteral("Failed to reschedule callback"); }));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    click(rowOf(QStringLiteral("Will fail"))->doneButton());
    QVERIFY(waitFor(
        [&] { return toastText(_view.get()) == QStringLiteral("Failed to update callback"); }));
    // A failed action neither reloads nor removes the row.
    QCOMPARE(_view->loadCount(), loads);
    QCOMPARE(_view->listModel()->rowCount(), 1);

    // A failed fetch keeps the list, under a strip that says so (never as an empty list), and
    // without the server's text.
    _scripted.route("GET", "/api/v1/scheduler/scheduled-calls", ScriptedResponse::json(500, "{}"));
    click(findByName<QToolButton>(_view.get(), "schedulerRefreshButton"));
    // loads still holds the count from before the failed actions; since they did not reload, only
    // this refresh can satisfy the wait.
    QVERIFY(waitLoaded(loads));
    QVERIFY(!isShown(findByName<QLabel>(_view.get(), "schedulerEmptyTitle")));
    QCOMPARE(_view->listModel()->rowCount(), 1);
    QVERIFY(isShown(_view->failedStrip()));
    // The reason is built from the HTTP status rather than from the response body.
    QCOMPARE(
        _view->failedStrip()->reason(), QStringLiteral("The server had a problem (HTTP 500)."));
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_refresh_failed").isEmpty());
}

void SchedulerViewTest::emptyBookingDialogDoesNothing()
{
    useScripted();
    _scripted.route("GET", "/api/v1/scheduler/scheduled-calls",
        ScriptedResponse::json(200, R"({"status":"success","data":{"scheduled_calls":[]}})"));
    _scripted.route("GET", "/api/v1/leads",
        ScriptedResponse::json(200, R"({"status":"success","data":{"data":[]}})"));
    openView();
    click(findByName<QPushButton>(_view.get(), "schedulerBookButton"));
    QVERIFY(waitFor([&] { return _view->bookingDialog() && _view->bookingDialog()->isVisible(); }));
    BookingDialog *dialog = _view->bookingDialog();
    QCOMPARE(dialog->leadBox()->count(), 0);
    // With no leads, nothing is selected and the index stays at -1.
    QCOMPARE(dialog->leadBox()->currentIndex(), -1);
    // Pressing Schedule without a lead must send no request and leave the dialog open.
    const int requests = _scripted.requestCount();
    click(dialog->scheduleButton());
    QTest::qWait(100);
    QVERIFY(dialog->isVisible());
    QCOMPARE(_scripted.requestCount(), requests);
    QVERIFY(!saveScreenshot(_view.get(), "scheduler_booking_empty").isEmpty());
    click(dialog->cancelButton());
    QVERIFY(waitFor([&] { return !_view->bookingDialog(); }));
    // Cancelling shows no toast.
    QVERIFY(!Toast::find(_view.get()) || !Toast::find(_view.get())->isVisible());
}

QTEST_MAIN(SchedulerViewTest)
#include "scheduler_view_test.moc"
