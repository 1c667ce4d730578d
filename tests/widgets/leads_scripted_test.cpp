// The leads screen, its contact form and message dialog against scripted answers: the filter
// rules, the agent's permissions, calls, queueing, deleting and the exact bodies the screen sends.

#include "call_probe.h"
#include "leads_probe.h"
#include "scripted_http_server.h"
#include "views/calls/active_call_dialog.h"
#include "views/leads/contact_form_dialog.h"
#include "views/leads/lead_delete_dialog.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/leads/lead_message_dialog.h"
#include "views/navigation/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/load_failed_panel.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;
using Action = LeadsRowDelegate::Action;

namespace {

// Paths the screen calls, compared exactly with each recorded request's path; the paths for a
// single lead (delete, edit, profile) are built inline in the cases that use them.
const QByteArray kLeads = "/api/v1/leads";
const QByteArray kInitiate = "/api/v1/calls/initiate";
const QByteArray kEnqueue = "/api/v1/dialer/bulk-enqueue";
const QByteArray kCompanion = "/api/v1/companion/sms";

// Four leads, each a distinct witness for one filter rule. Lead 1 has its campaign as a nested
// object plus a category. Lead 2 has a flat campaign_name that differs only in case, and an
// upper-case status. Lead 3 has a first name made of digits, a company and the dnc status. Lead 4
// has an e-mail and an alternate number that search must ignore. Each status tab used in the data
// rows (new, contacted, dnc) matches exactly one of them.
QList<QJsonObject> filterLeads()
{
    return {
        leadJson(1, "Oliver", "Bennett", "+44 7700 900981", "new",
            { { "campaign", QJsonObject { { "name", "Solar" } } }, { "category", "VIP" } }),
        leadJson(
            2, "sofia", "Rahman", "+44 7700 900002", "CONTACTED", { { "campaign_name", "solar" } }),
        leadJson(3, "5551234567", "", "+44 7700 900003", "dnc",
            { { "company", "Apex Tech" }, { "category", "Hot" } }),
        leadJson(4, "Daniel", "Okafor", "07700 900004", "qualified",
            { { "email", "d98@example.com" }, { "alternate_phone", "9898989898" } }),
    };
}

// A recorded body that is not a JSON object yields an empty QJsonObject, so a missing key then
// reads as an empty value instead of failing here.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Qt Test runs each private slot as one case: initTestCase once, then init and cleanup around
// every case and every data row. Each row therefore starts with a fresh screen, cleared server
// routes and reset singletons.
class LeadsScriptedTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once: prepares the process around a temporary application-data directory and starts the
    // scripted server, which every case then reuses.
    void initTestCase();
    void init();
    void cleanup();

    // Each *_data slot declares columns and rows; its partner slot fetches them with QFETCH and
    // runs once per row.
    void filterRules_data();
    void filterRules();
    void searchIgnoresCaseInEveryScript_data();
    void searchIgnoresCaseInEveryScript();
    void campaignsDifferingInCaseGiveTwoChipsSelectingBoth();
    void tagChipClearsOnlyByChoosingItAgain();
    void noGroupsAndTagsHideTheChipRow();
    void failedLoadSaysSoAndRetries();
    void permissionsGateTheControls_data();
    void permissionsGateTheControls();
    void dncInAnyCaseBlocksTheCall_data();
    void dncInAnyCaseBlocksTheCall();
    void callRegistersThenOpensTheCallDialog();
    void refusedCallShowsTheServerText();
    void enqueueToasts_data();
    void enqueueToasts();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void keyboardReachesSearchProfileAndDelete();
    void profileEditsOverItselfAndReloads();

    // The contact form: required fields, trimming, how create and edit treat a blank category, and
    // what survives a failed save or Escape.
    void formRefusesBlankRequiredFields();
    void formCreateSendsTrimmedFieldsWithoutBlankCategory();
    void formEditKeepsAnUnknownStatusAndSendsBlankCategory();
    void failedSaveKeepsWhatWasTyped();
    void escapeNeverLosesTypedText();

    // The message dialog: SMS through the messaging service, the companion endpoint for the other
    // channel and for files, and message templates.
    void whitespaceSmsDoesNothing();
    void smsQueuesThroughTheMessagingService();
    void whatsAppWithoutTextSendsTheGreeting();
    void whatsAppRefusalShowsTheServerText();
    void fileWithEmptyCaption();
    void templatesFillTheMessage();

private:
    // Routes the list endpoint to a page of the given leads before opening the screen, so its
    // first load is answered from that route.
    std::unique_ptr<LeadsView> open(const QList<QJsonObject> &leads);
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;

    // Members are destroyed in reverse order, so the view goes before the server and the server
    // before the temporary directory.
    QTemporaryDir _appData;
    // One server for the whole run; init clears its routes and recorded requests between cases.
    ScriptedHttpServer _server;
    // Held as a member so cleanup can destroy the screen and its dialogs before the next case
    // resets the singletons.
    std::unique_ptr<LeadsView> _view;
};

void LeadsScriptedTest::initTestCase()
{
    // A failed QVERIFY in initTestCase skips every case, since none could reach the server.
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
}

void LeadsScriptedTest::init()
{
    // Drops routes and recorded requests from the previous case, so requestsTo counts only this
    // case's traffic.
    _server.reset();
    ApiService *api = ApiService::instance();
    // The API singleton outlives each case, so it is reset and pointed at the scripted server,
    // with a token and a user, before any screen opens.
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-leads");
    // This user has no "permissions" key, which the permission rows show leaves every control
    // offered. Its name also feeds the greeting expected in the messaging case.
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    // Empties threads queued by earlier cases, so the SMS case's non-empty thread check sees only
    // its own message.
    MessagingService::instance()->reset();
}

void LeadsScriptedTest::cleanup()
{
    // The screen goes first so none of its dialogs or loads outlive the case; the wait then lets
    // requests still in flight land before init resets the server.
    _view.reset();
    _server.waitUntilQuiet(100, 3000);
}

std::unique_ptr<LeadsView> LeadsScriptedTest::open(const QList<QJsonObject> &leads)
{
    // The route is set before the view exists because openLeadsView waits for the first load to
    // end.
    _server.route("GET", kLeads, ScriptedResponse::json(200, leadsPage(leads)));
    return openLeadsView();
}

QList<RecordedRequest> LeadsScriptedTest::requestsTo(const QByteArray &path) const
{
    // Matches on path alone, so GET, POST, PUT and DELETE to the same path are all returned, in
    // the order requests() lists them.
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : _server.requests()) {
        if (request.path() == path)
            found << request;
    }
    return found;
}

void LeadsScriptedTest::filterRules_data()
{
    // query is typed into the search field, status names the tab clicked, and expected lists the
    // lead ids left, in list order.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<qint64>>("expected");
    using L = QList<qint64>;
    QTest::newRow("nothing") << ""
                             << "all" << L { 1, 2, 3, 4 };
    // The stored number holds 98; the e-mail and the alternate number of lead 4 are not searched.
    QTest::newRow("raw phone 98") << "98"
                                  << "all" << L { 1 };
    QTest::newRow("name any case") << "OLIVER"
                                   << "all" << L { 1 };
    QTest::newRow("lower-case name") << "rahman"
                                     << "all" << L { 2 };
    // Leading and trailing spaces are dropped before matching, so "  bennett " finds lead 1's last
    // name.
    QTest::newRow("trimmed query") << "  bennett "
                                   << "all" << L { 1 };
    QTest::newRow("company") << "apex"
                             << "all" << L { 3 };
    // Both campaign shapes are searched: lead 1's nested campaign name and lead 2's flat
    // campaign_name both hold "solar" once case is ignored.
    QTest::newRow("campaign") << "SOLAR"
                              << "all" << L { 1, 2 };
    QTest::newRow("category") << "vip"
                              << "all" << L { 1 };
    // Lead 3's first name is a number: only its masked form is searched.
    QTest::newRow("hidden digits of a name") << "1234"
                                             << "all" << L {};
    QTest::newRow("masked name") << "55******67"
                                 << "all" << L { 3 };
    // The tab key is lower-case while lead 2's status is "CONTACTED", so the status match ignores
    // case.
    QTest::newRow("stage in capitals") << ""
                                       << "contacted" << L { 2 };
    // Both rules apply together: "solar" alone keeps leads 1 and 2, and the "new" tab then keeps
    // only lead 1.
    QTest::newRow("stage and search") << "solar"
                                      << "new" << L { 1 };
    QTest::newRow("dnc tab") << ""
                             << "dnc" << L { 3 };
    QTest::newRow("nothing matches") << "zzz"
                                     << "all" << L {};
}

void LeadsScriptedTest::filterRules()
{
    QFETCH(QString, query);
    QFETCH(QString, status);
    QFETCH(QList<qint64>, expected);
    // Each data row opens a fresh screen; init and cleanup around it keep the rows independent.
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // All four leads show before any filter, so every later difference comes from the tab or the
    // query.
    QCOMPARE(probe.shownIds().size(), 4);
    click(_view->statusTab(status));
    QVERIFY(_view->statusTab(status)->isSelected());
    // The tab is chosen before typing, so the query narrows what the tab already keeps.
    typeInto(_view->searchField(), query);
    QCOMPARE(probe.shownIds(), expected);
    // The model's row count and the view's filtered list must agree.
    QCOMPARE(_view->listModel()->rowCount(), expected.size());
    // The empty text shows exactly when no lead is left, and then with the fixed wording checked
    // below.
    QCOMPARE(isShown(_view->emptyText()), expected.isEmpty());
    if (expected.isEmpty())
        QCOMPARE(
            _view->emptyText()->text(), QStringLiteral("No contacts found matching criteria."));
    // A row tells a screen reader what it shows, with the number masked.
    if (!expected.isEmpty()) {
        // Row 0 is the first shown lead; its accessible text must carry the masked phone and never
        // the stored one.
        const QString spoken = _view->listModel()->index(0).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(
            spoken.contains(probe.view->filteredLeads().first().maskedPhone()), qPrintable(spoken));
        QVERIFY(!spoken.contains(probe.view->filteredLeads().first().phone()));
    }
    // Only the search on "98" saves a screenshot.
    if (QTest::currentDataTag() == QByteArray("raw phone 98"))
        QVERIFY(!saveScreenshot(_view.get(), "leads_search_98").isEmpty());
    // Deleting the query key by key (the list widens again) always shows what a fresh filter keeps.
    while (!_view->searchField()->text().isEmpty()) {
        // After each Backspace the shown ids are compared with filterLeadRows run from scratch on
        // all rows with the current filter. For "98" this checks "9" and then the empty query.
        QTest::keyClick(_view->searchField(), Qt::Key_Backspace);
        QList<qint64> fresh;
        for (int index : filterLeadRows(_view->listModel()->allRows(), _view->filter()))
            fresh << _view->listModel()->allRows().at(index).lead.id();
        QCOMPARE(probe.shownIds(), fresh);
    }
    // With the query gone only the tab remains: "all" keeps 4, and each other tab in the data
    // matches one lead.
    QCOMPARE(probe.shownIds().size(), status == "all" ? 4 : 1);
}

void LeadsScriptedTest::searchIgnoresCaseInEveryScript_data()
{
    // A lead is built directly from these name and company values, and the query is matched
    // against it without any screen.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("kept");
    QTest::newRow("ascii capitals") << "OLIVER"
                                    << "ACME LTD"
                                    << "oliver" << true;
    QTest::newRow("ascii query in capitals") << "oliver"
                                             << ""
                                             << "OLIV" << true;
    QTest::newRow("accented capitals") << "ÉMILE"
                                       << ""
                                       << "émile" << true;
    QTest::newRow("accented query in capitals") << "Zoë"
                                                << ""
                                                << "ZOË" << true;
    QTest::newRow("ascii beside accents") << "Jürgen"
                                          << "BÄCKEREI MÜLLER"
                                          << "bäckerei m" << true;
    QTest::newRow("greek") << "ΣΟΦΊΑ"
                           << ""
                           << "σοφ" << true;
    // Only letters change with case; punctuation must match as typed, so "o'n" finds "[O'Neil]".
    QTest::newRow("punctuation has no case") << "[O'Neil]"
                                             << ""
                                             << "o'n" << true;
    QTest::newRow("not a match") << "Oliver"
                                 << ""
                                 << "olivia" << false;
    // Fields are searched one by one, so a query spanning the end of the name and the start of the
    // company finds nothing.
    QTest::newRow("not across fields") << "Oliver"
                                       << "Acme"
                                       << "oliveracme" << false;
}

void LeadsScriptedTest::searchIgnoresCaseInEveryScript()
{
    QFETCH(QString, name);
    QFETCH(QString, company);
    QFETCH(QString, query);
    QFETCH(bool, kept);
    // The company is set only when given, so rows with an empty company leave that detail unset.
    LeadModel::Details details;
    if (!company.isEmpty())
        details.company = company;
    const LeadModel lead(
        7, name, QStringLiteral("+447700900123"), QStringLiteral("new"), 50, details);
    QHash<QString, QString> lowered;
    // The first row is built with a shared cache of lowered text, the second without one. Both
    // must give the same searchText and the same result.
    const QList<LeadRow> rows { LeadRow::from(lead, &lowered), LeadRow::from(lead) };
    LeadsFilter filter;
    filter.query = query;
    // Both rows hold the same lead, so both are kept or neither.
    const QList<int> expected = kept ? QList<int> { 0, 1 } : QList<int> {};
    QCOMPARE(filterLeadRows(rows, filter), expected);
    QCOMPARE(rows.at(0).searchText, rows.at(1).searchText);
}

void LeadsScriptedTest::campaignsDifferingInCaseGiveTwoChipsSelectingBoth()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    QVERIFY(isShown(_view->chipRow()));
    // Code-unit order: upper case before lower case.
    QCOMPARE(_view->groupChipTexts(), QStringList({ "All Groups", "🎯 Solar", "🎯 solar" }));
    // Tags come from each lead's category, sorted. Lead 2 has no category and lead 4 has none
    // either, so there are only two chips.
    QCOMPARE(_view->tagChipTexts(), QStringList({ "🏷️ Hot", "🏷️ VIP" }));
    // On open no group is chosen, which shows as "All Groups" selected.
    QVERIFY(_view->groupChip("All Groups")->isSelected());

    // The lower-case chip still shows leads 1 and 2, so a group chip matches its campaign without
    // regard to case.
    click(_view->groupChip("🎯 solar"));
    QVERIFY(_view->groupChip("🎯 solar")->isSelected());
    QVERIFY(!_view->groupChip("🎯 Solar")->isSelected());
    QVERIFY(!_view->groupChip("All Groups")->isSelected());
    QCOMPARE(probe.shownIds(), QList<qint64>({ 1, 2 }));
    QVERIFY(!saveScreenshot(_view.get(), "leads_group_chip").isEmpty());
    // Switching to the upper-case chip moves the selection but keeps the same two leads.
    click(_view->groupChip("🎯 Solar"));
    QCOMPARE(probe.shownIds(), QList<qint64>({ 1, 2 }));
    // Choosing the selected group again clears it, as "All Groups" does.
    click(_view->groupChip("🎯 Solar"));
    QVERIFY(_view->groupChip("All Groups")->isSelected());
    QCOMPARE(probe.shownIds().size(), 4);

    // Filters survive a reload.
    click(_view->groupChip("🎯 Solar"));
    // With group "Solar" and query "sofia" only lead 2 remains. The refresh must keep both filters
    // when the same page arrives again.
    typeInto(_view->searchField(), "sofia");
    // The spy is made before the click so the leadsLoaded from this refresh is counted exactly
    // once.
    QSignalSpy loaded(_view.get(), &LeadsView::leadsLoaded);
    click(_view->refreshButton());
    QVERIFY(waitFor([&] { return loaded.count() == 1; }));
    QCOMPARE(probe.shownIds(), QList<qint64>({ 2 }));
    QVERIFY(_view->groupChip("🎯 Solar")->isSelected());
}

void LeadsScriptedTest::tagChipClearsOnlyByChoosingItAgain()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    click(_view->tagChip("🏷️ VIP"));
    QCOMPARE(probe.shownIds(), QList<qint64>({ 1 }));
    // A second tag replaces the first instead of adding to it: only lead 3, tagged Hot, remains.
    click(_view->tagChip("🏷️ Hot"));
    QCOMPARE(probe.shownIds(), QList<qint64>({ 3 }));
    QVERIFY(!_view->tagChip("🏷️ VIP")->isSelected());
    // "All Groups" clears the group choice only, so the Hot tag still applies.
    click(_view->groupChip("All Groups"));
    QCOMPARE(probe.shownIds(), QList<qint64>({ 3 }));
    // Choosing the selected tag again is the only way shown here to clear it.
    click(_view->tagChip("🏷️ Hot"));
    QCOMPARE(probe.shownIds().size(), 4);
}

void LeadsScriptedTest::noGroupsAndTagsHideTheChipRow()
{
    // Neither lead has a campaign, and lead 2's category is only spaces, which counts as no
    // category. So no chip of either kind is made.
    _view = open({ leadJson(1, "Ana", "Lopez", "9876543210", "new"),
        leadJson(2, "Ben", "Ode", "9876543211", "new", { { "category", "   " } }) });
    QVERIFY(!_view->chipRow()->isVisible());
    QVERIFY(_view->groupChipTexts().isEmpty());
    QVERIFY(_view->tagChipTexts().isEmpty());
    // Both leads still show; hiding the chip row filters nothing.
    QCOMPARE(_view->filteredLeads().size(), 2);
}

void LeadsScriptedTest::failedLoadSaysSoAndRetries()
{
    // A failure is never shown as "no contacts": where the list would be, what failed and why.
    _server.route("GET", kLeads, ScriptedResponse::json(500, R"({"message":"boom"})"));
    _view = openLeadsView();
    QVERIFY(!isShown(_view->emptyText()));
    QVERIFY(isShown(_view->failedPanel()));
    QCOMPARE(
        _view->failedPanel()->reason(), QStringLiteral("The server had a problem (HTTP 500)."));
    // With no leads loaded there are no chips, so the chip row stays hidden.
    QVERIFY(!_view->chipRow()->isVisible());
    QVERIFY2(!visibleTexts(_view.get()).join('\n').contains("boom"),
        qPrintable(visibleTexts(_view.get()).join('\n')));
    QVERIFY(!saveScreenshot(_view.get(), "leads_failed").isEmpty());
    // The route is replaced before Retry so the second load succeeds with four leads and the panel
    // gives way to the list.
    _server.route("GET", kLeads, ScriptedResponse::json(200, leadsPage(filterLeads())));
    // The spy is made before the click so wait catches the signal from the retried load.
    QSignalSpy loaded(_view.get(), &LeadsView::leadsLoaded);
    click(_view->failedPanel()->retryButton());
    QVERIFY(loaded.wait(5000));
    QCOMPARE(_view->listModel()->rowCount(), 4);
    QVERIFY(!isShown(_view->failedPanel()));
}

void LeadsScriptedTest::permissionsGateTheControls_data()
{
    // permissions is either absent (a null QJsonValue, so the user gets no such key) or an array
    // of permission names.
    QTest::addColumn<QJsonValue>("permissions");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("call");
    QTest::addColumn<bool>("remove");
    // No key at all means nothing is gated, while an empty array means nothing is granted.
    QTest::newRow("no list: everything") << QJsonValue() << true << true << true << true;
    QTest::newRow("empty list: nothing gated")
        << QJsonValue(QJsonArray {}) << false << false << false << false;
    // calls.make alone turns on both Queue and Call, so those two share one flag below.
    QTest::newRow("calls only") << QJsonValue(QJsonArray { "calls.make" }) << false << false << true
                                << false;
    QTest::newRow("create and delete") << QJsonValue(QJsonArray { "leads.create", "leads.delete" })
                                       << true << false << false << true;
    QTest::newRow("all four") << QJsonValue(
        QJsonArray { "leads.create", "leads.edit", "leads.delete", "calls.make" })
                              << true << true << true << true;
}

void LeadsScriptedTest::permissionsGateTheControls()
{
    QFETCH(QJsonValue, permissions);
    QFETCH(bool, create);
    QFETCH(bool, edit);
    QFETCH(bool, call);
    QFETCH(bool, remove);
    QJsonObject user { { "name", "Amira Khan" } };
    // A null value leaves the key out of the user instead of inserting an empty one.
    if (!permissions.isUndefined() && !permissions.isNull())
        user.insert("permissions", permissions);
    // Set before the screen opens, replacing the user that init set up.
    ApiService::instance()->currentUser = user;
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    QCOMPARE(isShown(_view->saveContactButton()), create);
    // Profile and SMS are offered under every permission set in the data.
    QVERIFY(probe.offers(1, Action::Profile));
    QVERIFY(probe.offers(1, Action::Sms));
    QCOMPARE(probe.offers(1, Action::Edit), edit);
    QCOMPARE(probe.offers(1, Action::Queue), call);
    QCOMPARE(probe.offers(1, Action::Call), call);
    QCOMPARE(probe.offers(1, Action::Delete), remove);
    // Delete on the keyboard asks only where deleting is allowed.
    _view->listView()->setFocus();
    // Row 0 is made current so the Delete key has a lead to act on.
    _view->listView()->setCurrentIndex(_view->listModel()->index(0));
    QTest::keyClick(_view->listView(), Qt::Key_Delete);
    QCOMPARE(_view->deleteDialog() != nullptr, remove);
    // An opened dialog is rejected, so no delete request goes out and cleanup finds nothing
    // pending.
    if (_view->deleteDialog())
        _view->deleteDialog()->reject();
    if (QTest::currentDataTag() == QByteArray("calls only"))
        QVERIFY(!saveScreenshot(_view.get(), "leads_calls_only").isEmpty());
}

void LeadsScriptedTest::dncInAnyCaseBlocksTheCall_data()
{
    // The DNC check ignores case, so each spelling below must block the call.
    QTest::addColumn<QString>("status");
    QTest::newRow("dnc") << "dnc";
    QTest::newRow("DNC") << "DNC";
    QTest::newRow("Dnc") << "Dnc";
}

void LeadsScriptedTest::dncInAnyCaseBlocksTheCall()
{
    QFETCH(QString, status);
    // A single lead, carrying the status under test.
    _view = open({ leadJson(9, "Nora", "Blake", "9876543210", status) });
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.clickAction(9, Action::Call));
    QVERIFY(probe.waitForToast("Dialing blocked: This contact is marked Do Not Call (DNC)."));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastRed));
    // A blocked call never marks a row as calling.
    QVERIFY(!_view->callingLeadId());
    // The short quiet wait gives any stray request time to arrive before asserting that none went
    // to the call endpoint.
    _server.waitUntilQuiet(200);
    QVERIFY(requestsTo(kInitiate).isEmpty());
    QVERIFY(!openCallDialog(_view.get()));
}

void LeadsScriptedTest::callRegistersThenOpensTheCallDialog()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // The 600 ms delay holds the request open long enough to see lead 1 marked as calling and to
    // take the screenshot.
    _server.route("POST", kInitiate,
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":77}})")
            .withDelay(600));
    // Counts list loads so far, so the reload after the call dialog closes can be told apart.
    const int loadsBefore = requestsTo(kLeads).size();
    QVERIFY(probe.clickAction(1, Action::Call));
    // While the server is asked, this row's button reads "Calling..." and the other rows stay free.
    QVERIFY(waitFor([&] { return _view->callingLeadId() == 1; }));
    QVERIFY(!saveScreenshot(_view.get(), "leads_calling").isEmpty());
    // Lead 2 keeps its Call button while lead 1 is calling.
    QVERIFY(probe.offers(2, Action::Call));
    Navigator *navigator = Navigator::of(_view.get());
    // The dialog opens on the navigator found from the view; once it is open the calling mark is
    // cleared.
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }));
    QVERIFY(!_view->callingLeadId());
    ActiveCallDialog *dialog = openCallDialog(navigator);
    // The live call carries the stored, unmasked phone and the call_attempt_id 77 from the
    // response, and a direct call has no queue entry.
    QCOMPARE(liveCall()->lead().id(), 1);
    QCOMPARE(liveCall()->lead().phone(), QStringLiteral("+44 7700 900981"));
    QCOMPARE(liveCall()->callAttemptId(), 77);
    QVERIFY(!liveCall()->queueEntryId());
    // The first initiate body: the direct mobile relay source on SIM slot 1, with the lead id and
    // the unmasked phone.
    const QJsonObject body = bodyOf(requestsTo(kInitiate).constFirst());
    QCOMPARE(body.value("source").toString(), QStringLiteral("direct_mobile_relay"));
    QCOMPARE(body.value("sim_slot").toInt(), 1);
    QCOMPARE(body.value("carrier_name").toString(), QStringLiteral("Mobile SIM"));
    QCOMPARE(body.value("lead_id").toInt(), 1);
    QCOMPARE(body.value("phone_number").toString(), QStringLiteral("+44 7700 900981"));
    // Closing the call dialog, whatever its result, reloads the list.
    dialog->reject();
    QVERIFY(waitFor([&] { return requestsTo(kLeads).size() == loadsBefore + 1; }));
}

void LeadsScriptedTest::refusedCallShowsTheServerText()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // A 403 with an error message: the toast shows that message verbatim in red, and no call
    // dialog opens.
    _server.route("POST", kInitiate,
        ScriptedResponse::json(403, R"({"status":"error","message":"Outside calling hours."})"));
    QVERIFY(probe.clickAction(2, Action::Call));
    QVERIFY(probe.waitForToast("Outside calling hours."));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastRed));
    QVERIFY(!_view->callingLeadId());
    QVERIFY(!openCallDialog(_view.get()));
}

void LeadsScriptedTest::enqueueToasts_data()
{
    // count is the enqueued_count the server reports; toast and colour are what that count must
    // produce.
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QRgb>("colour");
    // Zero enqueued reads as already queued, in amber. One reads as added, in green, with the
    // lead's full name.
    QTest::newRow("already queued")
        << 0 << "Contact already queued or pending" << theme::toastAmber;
    QTest::newRow("queued") << 1 << "✓ Oliver Bennett added to Power Dialer queue"
                            << theme::toastGreen;
}

void LeadsScriptedTest::enqueueToasts()
{
    QFETCH(int, count);
    QFETCH(QString, toast);
    QFETCH(QRgb, colour);
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // The count is formatted into the response body for each data row.
    _server.route("POST", kEnqueue,
        ScriptedResponse::json(200,
            QStringLiteral(R"({"status":"success","data":{"enqueued_count":%1}})")
                .arg(count)
                .toUtf8()));
    const int loadsBefore = requestsTo(kLeads).size();
    QVERIFY(probe.clickAction(1, Action::Queue));
    QVERIFY(probe.waitForToast(toast));
    QCOMPARE(probe.toastColour(), theme::color(colour));
    // One lead per request, with priority 10.
    const QJsonObject body = bodyOf(requestsTo(kEnqueue).constFirst());
    QCOMPARE(body.value("lead_ids").toArray(), QJsonArray({ 1 }));
    QCOMPARE(body.value("priority").toInt(), 10);
    QCOMPARE(requestsTo(kLeads).size(), loadsBefore); // queueing does not reload
}

void LeadsScriptedTest::deleteAsksFirst_data()
{
    // confirm picks Delete or Cancel in the dialog; status is what DELETE /api/v1/leads/1 answers.
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("toast");
    QTest::newRow("deleted") << true << 200 << "✓ Oliver Bennett deleted.";
    QTest::newRow("refused") << true << 500 << "Failed to delete contact.";
    QTest::newRow("cancelled") << false << 200 << "";
}

void LeadsScriptedTest::deleteAsksFirst()
{
    QFETCH(bool, confirm);
    QFETCH(int, status);
    QFETCH(QString, toast);
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // The body reports success even in the 500 row, so the outcome follows the HTTP status rather
    // than the body.
    _server.route("DELETE", "/api/v1/leads/1",
        ScriptedResponse::json(status, R"({"status":"success","data":{}})"));
    const int loadsBefore = requestsTo(kLeads).size();
    QVERIFY(probe.clickAction(1, Action::Delete));
    LeadDeleteDialog *dialog = _view->deleteDialog();
    QVERIFY(dialog && isShown(dialog));
    // The question quotes the lead's full name.
    QCOMPARE(dialog->textLabel()->text(),
        QStringLiteral(
            "Are you sure you want to delete \"Oliver Bennett\"? This action cannot be undone."));
    // The dialog opens with Cancel focused.
    QCOMPARE(dialog->focusWidget(), dialog->cancelButton());
    // Only the 500 row saves a screenshot, while the dialog is still open.
    if (status == 500)
        QVERIFY(!saveScreenshot(_view.get(), "leads_delete_confirm").isEmpty());
    click(confirm ? dialog->deleteButton() : dialog->cancelButton());
    if (!confirm) {
        // After Cancel, a quiet wait followed by no request to the lead's path shows nothing was
        // sent.
        _server.waitUntilQuiet(200);
        QVERIFY(requestsTo("/api/v1/leads/1").isEmpty());
        return;
    }
    QVERIFY(probe.waitForToast(toast));
    QCOMPARE(
        probe.toastColour(), theme::color(status == 200 ? theme::toastGreen : theme::toastRed));
    _server.waitUntilQuiet(200);
    // Only a successful delete reloads the list: one extra GET on 200, none on 500.
    QCOMPARE(requestsTo(kLeads).size(), loadsBefore + (status == 200 ? 1 : 0));
    // On 200 the reload is answered by the same scripted four-lead page, so four leads remain in
    // both confirmed rows.
    QCOMPARE(_view->leads().size(), 4); // a failed delete keeps the list as it was
}

void LeadsScriptedTest::keyboardReachesSearchProfileAndDelete()
{
    _view = open(filterLeads());
    _view->listView()->setFocus();
    // Ctrl+F is sent to the view itself while the list has focus, and must move focus to the
    // search field.
    QTest::keyClick(_view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return _view->searchField()->hasFocus(); }));
    // Every control is named as it reads.
    QCOMPARE(_view->searchField()->accessibleName(), QStringLiteral("Search contact, phone..."));
    QCOMPARE(_view->saveContactButton()->accessibleName(), QStringLiteral("+ Save Contact"));
    QCOMPARE(_view->refreshButton()->accessibleName(), QStringLiteral("Refresh Contacts"));
    // statusTabs pairs each tab key with its label, and each tab's accessible name must be that
    // label.
    for (const auto &[key, label] : LeadsView::statusTabs())
        QCOMPARE(_view->statusTab(key)->accessibleName(), label);
    for (const QString &text : _view->groupChipTexts())
        QCOMPARE(_view->groupChip(text)->accessibleName(), text);

    // The Menu key offers the current row's buttons as named entries.
    _view->listView()->setFocus();
    _view->listView()->setCurrentIndex(_view->listModel()->index(0));
    QTest::keyClick(_view->listView(), Qt::Key_Menu);
    // The menu is built for the current row, row 0, which is lead 1.
    QVERIFY(waitFor([&] { return _view->rowMenu() && _view->rowMenu()->isVisible(); }));
    QStringList entries;
    for (QAction *action : _view->rowMenu()->actions())
        entries << action->text();
    // The entries follow the row's button order; with the user from init every action is present.
    QCOMPARE(entries,
        QStringList({ "Profile", "Categorize / Edit", "Queue", "SMS", "Call", "Delete Contact" }));
    _server.route("POST", kEnqueue,
        ScriptedResponse::json(200, R"({"status":"success","data":{"enqueued_count":1}})"));
    // Entry 2 is Queue. Triggering it sends the enqueue request routed just above with a count of
    // 1, which gives the green toast.
    _view->rowMenu()->actions().at(2)->trigger();
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.waitForToast("✓ Oliver Bennett added to Power Dialer queue"));
    _view->rowMenu()->close();

    // Tab walks from the search on to the list; Enter on a row opens its profile.
    _view->listView()->setFocus();
    // Down moves the current index. Whatever row it lands on, that row's lead id decides the
    // detail path routed next.
    QTest::keyClick(_view->listView(), Qt::Key_Down);
    const int row = _view->listView()->currentIndex().row();
    QVERIFY(row >= 0);
    const qint64 id = _view->listModel()->rowAt(row).lead.id();
    // The detail dialog loads its lead from this path, answered with an empty data object.
    _server.route("GET", "/api/v1/leads/" + QByteArray::number(id),
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    QTest::keyClick(_view->listView(), Qt::Key_Return);
    // Return opens the profile at once, for the current row's lead.
    QVERIFY(_view->detailDialog());
    QCOMPARE(_view->detailDialog()->lead().id(), id);
    _view->detailDialog()->reject();
    // Rejecting the detail dialog clears the view's pointer to it.
    QVERIFY(waitFor([&] { return !_view->detailDialog(); }));
}

void LeadsScriptedTest::profileEditsOverItselfAndReloads()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // The detail load returns only a status, so the first name the form shows must come from the
    // lead already listed.
    _server.route("GET", "/api/v1/leads/1",
        ScriptedResponse::json(200, R"({"status":"success","data":{"status":"new"}})"));
    QVERIFY(probe.clickAction(1, Action::Profile));
    LeadDetailDialog *detail = _view->detailDialog();
    QVERIFY(detail);
    // The edit button is clicked only after the detail load has ended.
    QVERIFY(waitFor([&] { return !detail->isLoading(); }));
    click(findByName<QPushButton>(detail, "detailEditButton"));
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form && isShown(form));
    QCOMPARE(form->firstNameEdit()->text(), QStringLiteral("Oliver"));
    QVERIFY(!saveScreenshot(_view.get(), "leads_profile_edit").isEmpty());
    // Counts detail loads before cancelling, so exactly one more is expected once the form closes.
    const int detailLoads = requestsTo("/api/v1/leads/1").size();
    click(form->cancelButton());
    // The profile stays and reloads once the form has closed.
    QVERIFY(waitFor([&] { return requestsTo("/api/v1/leads/1").size() == detailLoads + 1; }));
    QVERIFY(isShown(detail));

    // "SMS / WA" closes the profile first and opens the message dialog over the screen.
    click(findByName<QPushButton>(detail, "detailSmsButton"));
    // The message dialog must appear and the detail dialog must go away.
    QVERIFY(waitFor([&] { return _view->messageDialog() && _view->messageDialog()->isVisible(); }));
    QVERIFY(waitFor([&] { return !_view->detailDialog(); }));
    _view->messageDialog()->reject();
}

void LeadsScriptedTest::formRefusesBlankRequiredFields()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    click(_view->saveContactButton());
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form && isShown(form));
    // Opened from Save Contact, the form is in create mode.
    QVERIFY(!form->isEditing());
    // A first name of spaces counts as blank.
    typeInto(form->firstNameEdit(), "   ");
    typeInto(form->phoneEdit(), "9876543210");
    click(form->saveButton());
    QVERIFY(probe.waitForToast("First Name and Phone are required!"));
    typeInto(form->firstNameEdit(), "Maya");
    // A phone of spaces counts as blank too.
    typeInto(form->phoneEdit(), "  ");
    click(form->saveButton());
    QVERIFY(probe.waitForToast("First Name and Phone are required!"));
    _server.waitUntilQuiet(200);
    // Every recorded request is a list load, so neither refused save reached the server.
    QCOMPARE(_server.requestCount(), requestsTo(kLeads).size()); // only the list load went out
    QVERIFY(isShown(form));
}

void LeadsScriptedTest::formCreateSendsTrimmedFieldsWithoutBlankCategory()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    click(_view->saveContactButton());
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form);
    // Create defaults: status "new", score 50, and six status choices.
    QCOMPARE(form->statusBox()->currentData().toString(), QStringLiteral("new"));
    QCOMPARE(form->scoreLabel()->text(), QStringLiteral("50/100"));
    QCOMPARE(form->statusBox()->count(), 6);
    typeInto(form->firstNameEdit(), "  Maya ");
    typeInto(form->lastNameEdit(), " Iyer ");
    typeInto(form->phoneEdit(), " 98450 12345 ");
    typeInto(form->companyEdit(), "Iyer Labs");
    typeInto(form->categoryEdit(), "  ");
    form->notesEdit()->setPlainText("  wants a demo  ");
    form->statusBox()->setCurrentIndex(form->statusBox()->findData("qualified"));
    form->scoreSlider()->setValue(73); // lands on the nearest step of five
    // 73 lands on 75, and 75 is also what the body carries.
    QCOMPARE(form->scoreLabel()->text(), QStringLiteral("75/100"));
    QVERIFY(!saveScreenshot(_view.get(), "leads_contact_form_create").isEmpty());
    // A 201 returning the new lead counts as success.
    _server.route("POST", kLeads,
        ScriptedResponse::json(
            201, R"({"status":"success","data":{"id":99,"first_name":"Maya"}})"));
    const int loadsBefore = requestsTo(kLeads).size();
    click(form->saveButton());
    QVERIFY(probe.waitForToast("✓ New contact saved successfully."));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastGreen));
    // The form closes after a successful create.
    QVERIFY(waitFor([&] { return !_view->contactDialog(); }));
    RecordedRequest post;
    // The loop keeps the last POST to the list path; the GETs on that path are list loads.
    for (const RecordedRequest &request : requestsTo(kLeads)) {
        if (request.method == "POST")
            post = request;
    }
    const QJsonObject body = bodyOf(post);
    QCOMPARE(body.value("first_name").toString(), QStringLiteral("Maya"));
    QCOMPARE(body.value("last_name").toString(), QStringLiteral("Iyer"));
    QCOMPARE(body.value("phone").toString(), QStringLiteral("98450 12345"));
    QCOMPARE(body.value("company").toString(), QStringLiteral("Iyer Labs"));
    // A category of spaces is left out of the create body altogether.
    QVERIFY(!body.contains("category"));
    QCOMPARE(body.value("status").toString(), QStringLiteral("qualified"));
    QCOMPARE(body.value("lead_score").toInt(), 75);
    // Notes are trimmed like the other fields.
    QCOMPARE(body.value("notes").toString(), QStringLiteral("wants a demo"));
    // Counts GETs alone because POST shares the path. One more GET than before means the save
    // reloaded the list once.
    QVERIFY(waitFor([&] {
        int gets = 0;
        for (const RecordedRequest &request : requestsTo(kLeads))
            gets += request.method == "GET";
        return gets == loadsBefore + 1;
    }));
}

void LeadsScriptedTest::formEditKeepsAnUnknownStatusAndSendsBlankCategory()
{
    // lead_score 72 in extra replaces the 60 that leadJson puts in, and "on_hold" is not among the
    // form's status choices.
    _view = open({ leadJson(5, "Omar", "Haddad", "9876543210", "on_hold",
        { { "category", "VIP" }, { "lead_score", 72 } }) });
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.clickAction(5, Action::Edit));
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form && form->isEditing());
    QCOMPARE(form->statusBox()->currentIndex(), -1); // no choice shown
    QCOMPARE(form->scoreLabel()->text(), QStringLiteral("72/100"));
    QCOMPARE(form->categoryEdit()->text(), QStringLiteral("VIP"));
    // The notes field exists only in create mode.
    QVERIFY(!form->notesEdit());
    QCOMPARE(form->saveButton()->text(), QStringLiteral("Save Changes"));
    // Blanking the category when editing sends it as an empty string, unlike create, which leaves
    // it out.
    typeInto(form->categoryEdit(), "  ");
    QVERIFY(!saveScreenshot(_view.get(), "leads_contact_form_edit").isEmpty());
    _server.route("PUT", "/api/v1/leads/5",
        ScriptedResponse::json(200, R"({"status":"success","data":{"id":5,"first_name":"Omar"}})"));
    click(form->saveButton());
    QVERIFY(probe.waitForToast("✓ Contact details and category updated."));
    const QJsonObject body = bodyOf(requestsTo("/api/v1/leads/5").constFirst());
    // The unknown status goes back unchanged although no choice was shown.
    QCOMPARE(body.value("status").toString(), QStringLiteral("on_hold"));
    QCOMPARE(body.value("category").toString(), QStringLiteral(""));
    QVERIFY(body.contains("category"));
    QCOMPARE(body.value("lead_score").toInt(), 72);
}

void LeadsScriptedTest::failedSaveKeepsWhatWasTyped()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.clickAction(1, Action::Edit));
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form);
    // Only the company is changed before the failing save.
    typeInto(form->companyEdit(), "Bennett Holdings");
    _server.route("PUT", "/api/v1/leads/1", ScriptedResponse::json(500, R"({"message":"nope"})"));
    click(form->saveButton());
    // Waits until the PUT has been recorded and the form has left its saving state, then lets
    // events settle.
    QVERIFY(waitFor([&] { return !requestsTo("/api/v1/leads/1").isEmpty() && !form->isSaving(); }));
    settle();
    QVERIFY(isShown(form));
    QCOMPARE(form->companyEdit()->text(), QStringLiteral("Bennett Holdings"));
    // The save button is enabled again for another try, and no toast is visible.
    QVERIFY(form->saveButton()->isEnabled());
    QVERIFY(probe.toastText().isEmpty());
}

void LeadsScriptedTest::escapeNeverLosesTypedText()
{
    _view = open(filterLeads());
    // Untouched, the form goes with Escape, as with a click beside it.
    click(_view->saveContactButton());
    QVERIFY(_view->contactDialog());
    // With nothing typed, Escape closes the form.
    QTest::keyClick(_view->contactDialog()->firstNameEdit(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !_view->contactDialog(); }));

    click(_view->saveContactButton());
    ContactFormDialog *form = _view->contactDialog();
    QVERIFY(form);
    typeInto(form->firstNameEdit(), "Maya");
    // Once text is typed, Escape leaves the form open with the text in place; Cancel still closes
    // it.
    QTest::keyClick(form->firstNameEdit(), Qt::Key_Escape);
    settle();
    QVERIFY(isShown(form));
    QCOMPARE(form->firstNameEdit()->text(), QStringLiteral("Maya"));
    click(form->cancelButton());
    QVERIFY(waitFor([&] { return !_view->contactDialog(); }));

    // The message dialog too, once something is typed.
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.clickAction(1, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    LeadMessageDialog *dialog = _view->messageDialog();
    // Typing into the message editor makes the dialog hold against Escape in the same way.
    QTest::keyClicks(dialog->messageEdit(), "Hello");
    QTest::keyClick(dialog->messageEdit(), Qt::Key_Escape);
    settle();
    QVERIFY(isShown(dialog));
    QCOMPARE(dialog->messageText(), QStringLiteral("Hello"));
}

void LeadsScriptedTest::whitespaceSmsDoesNothing()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.clickAction(1, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    LeadMessageDialog *dialog = _view->messageDialog();
    // Spaces and a newline trim to nothing, so the SMS button does nothing: the dialog stays and
    // no companion request goes out.
    dialog->messageEdit()->setPlainText("   \n ");
    click(dialog->smsButton());
    settle();
    QVERIFY(isShown(dialog));
    QVERIFY(requestsTo(kCompanion).isEmpty());
    // Without an attachment the push-file button stays hidden and the attach button keeps its
    // default label.
    QVERIFY(!dialog->pushFileButton()->isVisible());
    QCOMPARE(dialog->attachButton()->text(), QStringLiteral("Attach File (PDF/Image/Doc)"));
}

void LeadsScriptedTest::smsQueuesThroughTheMessagingService()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    QVERIFY(probe.clickAction(1, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    LeadMessageDialog *dialog = _view->messageDialog();
    // The recipient label shows the masked phone, the same form the toast repeats.
    QCOMPARE(findByName<QLabel>(dialog, "messageRecipient")->text(),
        QStringLiteral("Recipient: +44********81"));
    dialog->messageEdit()->setPlainText("  See you at 4  ");
    QVERIFY(!saveScreenshot(_view.get(), "leads_message_dialog").isEmpty());
    // Success is read from the messaging service's thread list, which init emptied.
    click(dialog->smsButton());
    QVERIFY(probe.waitForToast("✓ SMS queued on phone SIM (+44********81)!"));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastGreen));
    const QList<ConversationThread> threads = MessagingService::instance()->threads();
    QVERIFY(!threads.isEmpty());
}

void LeadsScriptedTest::whatsAppWithoutTextSendsTheGreeting()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // The companion endpoint answers success.
    _server.route(
        "POST", kCompanion, ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    QVERIFY(probe.clickAction(1, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    // Nothing is typed before pressing the channel button.
    click(_view->messageDialog()->whatsAppButton());
    QVERIFY(
        probe.waitForToast("💬 Queued for WhatsApp Business on connected phone (+44********81)!"));
    const QJsonObject body = bodyOf(requestsTo(kCompanion).constFirst());
    // With no text, the message is a greeting built from the lead's first name and the user name
    // set in init.
    QCOMPARE(body.value("message").toString(),
        QStringLiteral("Hi Oliver, following up from Amira Khan."));
    QCOMPARE(body.value("channel").toString(), QStringLiteral("whatsapp_business"));
    // The body carries the stored phone, not the masked one shown in the toast.
    QCOMPARE(body.value("phone").toString(), QStringLiteral("+44 7700 900981"));
    QCOMPARE(body.value("lead_id").toInt(), 1);
}

void LeadsScriptedTest::whatsAppRefusalShowsTheServerText()
{
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // A 422 with a message. The toast shows that message in amber, whereas a refused call is shown
    // in red.
    _server.route("POST", kCompanion,
        ScriptedResponse::json(
            422, R"({"status":"error","message":"Companion phone is offline."})"));
    QVERIFY(probe.clickAction(2, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    // Text is typed so the request carries it rather than the greeting.
    _view->messageDialog()->messageEdit()->setPlainText("Hello");
    click(_view->messageDialog()->whatsAppButton());
    QVERIFY(probe.waitForToast("Companion phone is offline."));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastAmber));
}

void LeadsScriptedTest::fileWithEmptyCaption()
{
    // The temporary directory removes the file when the case ends.
    QTemporaryDir files;
    const QString path = files.filePath("brochure.pdf");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 brochure");
    }
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    _server.route(
        "POST", kCompanion, ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    QVERIFY(probe.clickAction(1, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    LeadMessageDialog *dialog = _view->messageDialog();
    // The path is set directly. The attach button then shows the file name, and the push and
    // remove buttons appear.
    dialog->setAttachedPath(path);
    settle();
    QCOMPARE(dialog->attachButton()->text(), QStringLiteral("brochure.pdf"));
    QVERIFY(isShown(dialog->pushFileButton()));
    QVERIFY(isShown(dialog->removeAttachmentButton()));
    QVERIFY(!saveScreenshot(_view.get(), "leads_message_file").isEmpty());
    click(dialog->pushFileButton());
    QVERIFY(probe.waitForToast("📎 File queued to open on connected phone!"));
    QCOMPARE(probe.toastColour(), theme::color(theme::toastAmber));
    // The file send is multipart, and its parts are gathered by name.
    const QList<MultipartPart> parts = requestsTo(kCompanion).constFirst().multipartParts();
    QMap<QByteArray, QByteArray> fields;
    for (const MultipartPart &part : parts)
        fields.insert(part.name, part.data);
    // The message part is present but empty, so an empty caption is sent rather than a greeting.
    // The contains check below tells empty from absent.
    QCOMPARE(fields.value("message"), QByteArray());
    QVERIFY(fields.contains("message"));
    QCOMPARE(fields.value("channel"), QByteArray("file"));
    QCOMPARE(fields.value("attachment"), QByteArray("%PDF-1.4 brochure"));

    // WhatsApp with the file and no text sends the file with an empty caption, not the greeting.
    _server.reset();
    // The reset clears recorded requests, so the next constFirst is the second send. It also
    // clears routes, so the list and companion routes are set again.
    _server.route("GET", kLeads, ScriptedResponse::json(200, leadsPage(filterLeads())));
    _server.route(
        "POST", kCompanion, ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    // The message dialog closed after the file was sent, and is reopened fresh.
    QVERIFY(waitFor([&] { return !_view->messageDialog(); }));
    QVERIFY(probe.clickAction(1, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() && _view->messageDialog()->isVisible(); }));
    _view->messageDialog()->setAttachedPath(path);
    click(_view->messageDialog()->whatsAppButton());
    QVERIFY(probe.waitForToast(
        "💬 File & caption queued for WhatsApp Business on phone (+44********81)!"));
    QMap<QByteArray, QByteArray> waFields;
    for (const MultipartPart &part : requestsTo(kCompanion).constFirst().multipartParts())
        waFields.insert(part.name, part.data);
    // Again an empty message rather than the greeting, this time on the business channel.
    QCOMPARE(waFields.value("message"), QByteArray());
    QCOMPARE(waFields.value("channel"), QByteArray("whatsapp_business"));
}

void LeadsScriptedTest::templatesFillTheMessage()
{
    // Three templates: one named, with placeholders; one without a name; one without a body.
    _server.route("GET", "/api/v1/templates",
        ScriptedResponse::json(200, R"({"status":"success","data":{"templates":[
            {"name":"Intro","body":"Hi {first_name} from {company}"},
            {"body":"No name here"},
            {"name":"Bodyless"}]}})"));
    _view = open(filterLeads());
    LeadsProbe probe { _view.get() };
    // Lead 3, whose first name is digits and who has a company.
    QVERIFY(probe.clickAction(3, Action::Sms));
    QVERIFY(waitFor([&] { return _view->messageDialog() != nullptr; }));
    QComboBox *box = _view->messageDialog()->templateBox();
    QVERIFY(box);
    // All three entries appear. The unnamed one is labelled by position, so index 1 gives
    // "Template 2".
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(1), QStringLiteral("Template 2"));
    // activated is emitted by hand because QComboBox raises it only on a user's choice, not on
    // setCurrentIndex.
    box->setCurrentIndex(0);
    emit box->activated(0);
    // Placeholders take the stored values: the raw first name, not its masked form, and the
    // company.
    QCOMPARE(_view->messageDialog()->messageText(), QStringLiteral("Hi 5551234567 from Apex Tech"));
    // The bodyless template leaves the message empty.
    emit box->activated(2);
    QCOMPARE(_view->messageDialog()->messageText(), QString());
}

QTEST_MAIN(LeadsScriptedTest)
#include "leads_scripted_test.moc"
