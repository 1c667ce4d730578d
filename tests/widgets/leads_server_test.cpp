// The leads screen against the real crm-server with its demo data: the agent's own leads, search,
// saving a new contact that then shows in the list, queueing it twice, calling through to the call
// dialog, the profile with the server's history, and deleting.

#include "call_probe.h"
#include "crm_server_process.h"
#include "leads_probe.h"
#include "views/calls/active_call_dialog.h"
#include "views/leads/contact_form_dialog.h"
#include "views/leads/lead_delete_dialog.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/navigation/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <qcorotask.h>

using namespace tavro;
using namespace tavro::test;
using Action = LeadsRowDelegate::Action;

// Drives the leads screen against one crm-server process that is started once for the whole run,
// so every test shares its demo data. initTestCase prepares the widget process and starts the
// server. Before each test, init resets the shared ApiService and MessagingService singletons,
// points the API at the server and logs in as the agent; cleanup destroys the view afterwards.
// Each test opens its own view and watches it through a LeadsProbe, waiting on toasts and the
// leadsLoaded signal because server replies arrive asynchronously.
class LeadsServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheAgentsLeadsMasked();
    void savedContactIsQueuedOnceCalledAndDeleted();
    void profileShowsTheServersHistory();

private:
    // Temporary app-data directory given to prepareWidgetTestProcess; as a member it lasts for the
    // whole run.
    QTemporaryDir _appData;
    // Started once in initTestCase; its captured output becomes the failure message if start
    // fails.
    CrmServerProcess _server;
    // Reset in cleanup, so no view from one test is alive when the next init reconfigures the API.
    std::unique_ptr<LeadsView> _view;
};

void LeadsServerTest::initTestCase()
{
    // A failing QVERIFY returns here, so the server is only started after the process is prepared.
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY2(_server.start(), _server.output().constData());
}

void LeadsServerTest::init()
{
    ApiService *api = ApiService::instance();
    // Clearing the singleton first stops one test's session or URL from leaking into the next; the
    // base URL must be set before login so the request reaches this server.
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    MessagingService::instance()->reset();
    // QCoro::waitFor blocks on the login coroutine, so every test starts already authenticated.
    QVERIFY(QCoro::waitFor(api->login("agent@tavro.test", CrmServerProcess::demoPassword())));
}

void LeadsServerTest::cleanup()
{
    _view.reset();
}

void LeadsServerTest::listsTheAgentsLeadsMasked()
{
    _view = openLeadsView();
    LeadsProbe probe { _view.get() };
    QVERIFY(_view->leads().size() >= 10);
    QVERIFY(!_view->groupChipTexts().isEmpty());
    // No number is shown whole; the list speaks the masked one.
    for (int row = 0; row < _view->listModel()->rowCount(); ++row) {
        const LeadRow &lead = _view->listModel()->rowAt(row);
        const QString spoken
            = _view->listModel()->index(row).data(Qt::AccessibleTextRole).toString();
        // The row's accessible text must not contain the raw stored phone.
        QVERIFY2(!spoken.contains(lead.lead.phone()), qPrintable(spoken));
    }
    // Lowercase "oliver" still matches the one demo lead whose first name is Oliver.
    typeInto(_view->searchField(), "oliver");
    QCOMPARE(probe.shownIds().size(), 1);
    QCOMPARE(_view->filteredLeads().first().firstName(), QStringLiteral("Oliver"));
    // Clearing the search brings back the full list before the screenshot.
    typeInto(_view->searchField(), "");
    QVERIFY(!saveScreenshot(_view.get(), "leads_server_list").isEmpty());
}

void LeadsServerTest::savedContactIsQueuedOnceCalledAndDeleted()
{
    _view = openLeadsView();
    LeadsProbe probe { _view.get() };
    const int before = int(_view->leads().size());
    click(_view->saveContactButton());
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form);
    typeInto(form->firstNameEdit(), "Priya");
    typeInto(form->lastNameEdit(), "Sen");
    typeInto(form->phoneEdit(), "+44 7700 955598");
    typeInto(form->categoryEdit(), "Expo 2026");
    // The spy is created before saving, so the reload that the save triggers cannot be missed.
    QSignalSpy loaded(_view.get(), &LeadsView::leadsLoaded);
    click(form->saveButton());
    QVERIFY(probe.waitForToast("✓ New contact saved successfully."));
    QVERIFY(waitFor([&] { return loaded.count() >= 1; }, 10000));
    QCOMPARE(int(_view->leads().size()), before + 1);
    QVERIFY(_view->tagChip("🏷️ Expo 2026"));

    // The stored number holds 98 although the screen shows it masked.
    typeInto(_view->searchField(), "5598");
    // Searching by the last four digits finds exactly the new contact, so search matches the
    // stored number, not the masked one.
    QCOMPARE(probe.shownIds().size(), 1);
    const qint64 id = probe.shownIds().first();

    QVERIFY(probe.clickAction(id, Action::Queue));
    QVERIFY(probe.waitForToast("✓ Priya Sen added to Power Dialer queue"));
    // Queueing the same id a second time is refused with an amber warning toast instead of adding
    // a second entry.
    QVERIFY(probe.clickAction(id, Action::Queue));
    QVERIFY(probe.waitForToast("Contact already queued or pending"));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastAmber));

    QVERIFY(probe.clickAction(id, Action::Call));
    Navigator *navigator = Navigator::of(_view.get());
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 10000));
    // The live call carries the clicked lead's id and an attempt id greater than zero.
    QCOMPARE(liveCall()->lead().id(), id);
    QVERIFY(liveCall()->callAttemptId() > 0);
    // Rejecting the call dialog makes the list reload, which raises the spy's count from one to
    // two.
    openCallDialog(navigator)->reject();
    QVERIFY(waitFor([&] { return loaded.count() >= 2; }, 10000));

    QVERIFY(probe.clickAction(id, Action::Delete));
    QVERIFY(_view->deleteDialog());
    click(_view->deleteDialog()->deleteButton());
    QVERIFY(probe.waitForToast("✓ Priya Sen deleted."));
    // After the delete is confirmed, the lead count falls back to its value from before the save.
    QVERIFY(waitFor([&] { return int(_view->leads().size()) == before; }, 10000));
}

void LeadsServerTest::profileShowsTheServersHistory()
{
    _view = openLeadsView();
    LeadsProbe probe { _view.get() };
    // The demo lead with the most calls has a full history.
    const LeadModel lead = _view->leads().first();
    QVERIFY(probe.clickAction(lead.id(), Action::Profile));
    LeadDetailDialog *dialog = _view->detailDialog();
    QVERIFY(dialog);
    // The dialog loads its detail asynchronously, so its fields are read only after loading has
    // finished.
    QVERIFY(waitFor([&] { return !dialog->isLoading(); }, 10000));
    settle();
    QVERIFY(dialog->detail().has_value());
    const QJsonObject detail = *dialog->detail();
    const int calls = int(detail.value("call_attempts").toArray().size());
    // The count comes from the call_attempts array in the server's JSON; with 3 attempts the
    // expected text is "Calls && Notes (3)", where the doubled ampersand stands for a literal one
    // in Qt tab text.
    QCOMPARE(dialog->tabs()->tabText(0), QStringLiteral("Calls && Notes (%1)").arg(calls));
    QCOMPARE(
        findByName<QLabel>(dialog, "detailInfo_Executive")->text(), QStringLiteral("Amira Khan"));
    // The chip for the current stage may be absent, but if it exists it must be selected.
    QVERIFY(dialog->stageChip(dialog->status()) == nullptr
        || dialog->stageChip(dialog->status())->isSelected());
    QVERIFY(!saveScreenshot(_view.get(), "leads_server_profile").isEmpty());
    // The spy is created just before closing, so only the reload caused by closing is counted.
    QSignalSpy loaded(_view.get(), &LeadsView::leadsLoaded);
    click(findByName<QToolButton>(dialog, "detailCloseButton"));
    QVERIFY(waitFor([&] { return loaded.count() == 1; }, 10000)); // closing reloads the list
}

QTEST_MAIN(LeadsServerTest)
#include "leads_server_test.moc"
