// The lead profile against scripted detail answers: the figures and card texts, answers of any
// shape, stage changes, notes, bookings, playback and transcription, and the actions it hands back.

#include "core/base/clock.h"
#include "engine_api.h"
#include "leads_probe.h"
#include "scripted_http_server.h"
#include "views/leads/lead_callback_dialog.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/navigation/local_file_opener.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

using namespace tavro;
using namespace tavro::test;

namespace {

// Detail path for lead id 1, which is the id the sample lead carries; open() routes it and
// requestsTo(kDetail) counts how often the dialog reloaded.
const QByteArray kDetail = "/api/v1/leads/1";

// Stands in for the host's URL opener: remembers what it was asked to open.
class RecordingOpener final : public engine::UrlOpenerPlugin {
public:
    // Only local file URLs are accepted, so a launch can only come from a recording that was first
    // downloaded to disk.
    bool canLaunch(const QUrl &url) override { return url.isLocalFile(); }
    // Records the URL and always reports success, so the dialog never takes its failure branch;
    // tests read `opened` to see what playback handed over.
    bool launch(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    // Cleared in init(), so each test sees only the URLs its own clicks produced.
    QList<QUrl> opened;
};

// A single static instance outlives every dialog, so the provider can keep handing out the same
// address.
RecordingOpener g_opener;

// Provider given to LocalFileOpener::setProvider in initTestCase; every open request in the run
// goes to g_opener.
engine::UrlOpenerPlugin *recordingOpener()
{
    return &g_opener;
}

// Wraps `data` in the success envelope the detail endpoint answers with, as compact JSON, so
// scripted bodies match the shape the dialog parses.
QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } })
        .toJson(QJsonDocument::Compact);
}

// A detail with every section filled, but with deliberate gaps: the second call attempt has only
// an id and a non-date time, the second follow-up only notes, and the second SMS only an
// attachment name. Padded strings check that the dialog trims them.
QJsonObject fullDetail()
{
    return QJsonObject {
        { "status", "contacted" },
        { "lead_score", 82 },
        { "category", "  VIP  " },
        { "campaign", QJsonObject { { "name", "Spring Solar Rebate" } } },
        { "assigned_user", QJsonObject { { "name", "Amira Khan" } } },
        { "custom_fields",
            QJsonObject {
                { "profile_notes", " Prefers mornings. " }, { "initial_notes", "Met at expo" } } },
        { "summary", QJsonObject { { "total_calls", 3 }, { "verified_talk_seconds", 125 } } },
        { "call_attempts",
            QJsonArray {
                QJsonObject { { "id", 11 }, { "disposition", "callback_requested" },
                    { "verified_duration_seconds", 42 }, { "notes", " Call back Friday " },
                    { "user", QJsonObject { { "name", "Amira Khan" } } }, { "sim_slot", 2 },
                    { "carrier_name", "Vodafone" },
                    { "verification_status", "verified_by_device_log" },
                    { "initiated_at", "2026-03-02T09:15:00" },
                    { "recording",
                        QJsonObject {
                            { "id", 5 }, { "stream_url", "/api/v1/recordings/5/stream" } } } },
                QJsonObject { { "id", 12 }, { "initiated_at", "yesterday-ish" } },
            } },
        { "recordings",
            QJsonArray { QJsonObject { { "id", "5" }, { "file_size", 2048 }, { "duration", 42 },
                { "agent_name", "Amira Khan" }, { "stream_url", "/api/v1/recordings/5/stream" },
                { "ai_summary", "Asked about panels." },
                { "transcript_text", "Hello, this is Amira." },
                { "initiated_at", "2026-03-02T09:15:00" } } } },
        { "follow_ups",
            QJsonArray { QJsonObject { { "title", "Send quote" }, { "status", "completed" },
                             { "scheduled_at", "2026-03-03 10:00:00" },
                             { "user", QJsonObject { { "name", "Amira Khan" } } } },
                QJsonObject { { "notes", " bring brochure " } } } },
        { "sms_messages",
            QJsonArray {
                QJsonObject { { "message", "Quote attached" }, { "channel", "whatsapp_business" },
                    { "status", "delivered" }, { "created_at", "2026-03-02T10:00:00" } },
                QJsonObject { { "attachment_name", "quote.pdf" } } } },
        { "whatsapp_messages",
            QJsonArray { QJsonObject { { "body", "Thanks, will read" }, { "direction", "inbound" },
                { "status", "received" }, { "created_at", "2026-03-02T11:00:00" } } } },
    };
}

// Yields an empty string while no toast exists, so waitFor predicates can compare against the
// expected text before one appears.
QString toastOf(QWidget *widget)
{
    Toast *toast = Toast::find(widget);
    return toast ? toast->text() : QString();
}

// Collects the text of every QLabel with that object name under root, in findChildren order; the
// list comparisons rely on that order matching the order of items in the answer.
QStringList textsOf(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        texts << label->text();
    return texts;
}

} // namespace

// Drives LeadDetailDialog against a ScriptedHttpServer: each test routes canned answers, opens the
// dialog, clicks its controls, and then checks labels, toasts, the recorded requests and the
// actions logged through the callbacks.
class LeadDetailTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void figuresAndCardsFollowTheAnswer();
    void talkFigure_data();
    void talkFigure();
    void answersOfAnyShapeShowTheEmptyTexts_data();
    void answersOfAnyShapeShowTheEmptyTexts();
    void dncDisablesCallOnlyInLowerCase_data();
    void dncDisablesCallOnlyInLowerCase();
    void stageChangeAsksTheServerOnce();
    void quickNoteKeepsTheTextWhenRefused();
    void tomorrowTenBooksTheNextDay();
    void customCallbackSendsTitleAndNotes();
    void playbackOpensTheDownloadedFile();
    void transcribeReloadsAndToasts();
    void actionsCloseOrStay();

private:
    LeadDetailDialog *open(const QByteArray &answer, const LeadModel &lead);
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;

    // Temporary app-data directory handed to prepareWidgetTestProcess; it lives for the whole run.
    QTemporaryDir _appData;
    // One server serves every test; init() resets its routes and recorded requests, so counts
    // start from zero.
    ScriptedHttpServer _server;
    // Parent of each dialog; cleanup() destroys it, and with it every dialog the test created.
    std::unique_ptr<QWidget> _host;
    // Log of action callbacks as "verb firstName", filled by the lambdas in open().
    QList<QString> _actions;
};

void LeadDetailTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
    // Routes LocalFileOpener through the recording opener, so playback never starts a real
    // application.
    LocalFileOpener::setProvider(&recordingOpener);
}

void LeadDetailTest::init()
{
    // Clears routes and recorded requests left by the previous test before the API is pointed at
    // the server again.
    _server.reset();
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-detail");
    // A signed-in user is set because the dialog's requests run as an authenticated session.
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    g_opener.opened.clear();
    _actions.clear();
    // A fresh visible, active host per test, so focus and dialog placement do not depend on the
    // previous test.
    _host = std::make_unique<QWidget>();
    showActive(_host.get());
}

void LeadDetailTest::cleanup()
{
    // The host is destroyed first, so no dialog is left to fire requests while the server drains.
    _host.reset();
    // Passes an empty time so the fixed moment set by the scheduling tests does not carry into the
    // next test.
    Clock::setFixed({});
    // Waits for the server to go quiet, so a late request from this test is not recorded after the
    // next init().
    _server.waitUntilQuiet(100, 3000);
}

// Exact path match over every request the server recorded since the last reset, in the order they
// arrived.
QList<RecordedRequest> LeadDetailTest::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : _server.requests()) {
        if (request.path() == path)
            found << request;
    }
    return found;
}

// Routes the detail GET to `answer`, wires each action to log "verb firstName", then opens the
// dialog and blocks until its first detailLoaded.
LeadDetailDialog *LeadDetailTest::open(const QByteArray &answer, const LeadModel &lead)
{
    _server.route("GET", kDetail, ScriptedResponse::raw(200, "application/json", answer));
    LeadDetailActions actions;
    actions.onCall = [this](LeadModel l) {
        _actions << "call " + l.firstName();
    };
    actions.onSms = [this](LeadModel l) {
        _actions << "sms " + l.firstName();
    };
    actions.onEnqueue = [this](LeadModel l) {
        _actions << "queue " + l.firstName();
    };
    auto *dialog = new LeadDetailDialog(lead, actions, _host.get());
    dialog->open();
    // The spy is created after open(); this works only because the load finishes later through the
    // event loop, not inside open().
    QSignalSpy loaded(dialog, &LeadDetailDialog::detailLoaded);
    waitFor([&] { return loaded.count() > 0; });
    // Lets pending layout and paint events run, so label texts and tab titles are final before the
    // checks.
    settle();
    return dialog;
}

// The sample lead has id 1, matching kDetail; its score of 60 is what the header falls back to
// when the answer has no lead_score.
LeadModel oliver(const QString &status = QStringLiteral("new"))
{
    LeadModel::Details details;
    details.lastName = QStringLiteral("Bennett");
    details.company = QStringLiteral("Bennett & Sons");
    return LeadModel(
        1, QStringLiteral("Oliver"), QStringLiteral("+44 7700 900981"), status, 60, details);
}

void LeadDetailTest::figuresAndCardsFollowTheAnswer()
{
    LeadDetailDialog *dialog = open(envelope(fullDetail()), oliver());
    QVERIFY(!dialog->isLoading());
    QCOMPARE(dialog->status(), QStringLiteral("contacted"));
    QCOMPARE(findByName<QLabel>(dialog, "detailTitle")->text(),
        QStringLiteral("Oliver Bennett — Complete Profile"));
    QCOMPARE(findByName<QLabel>(dialog, "detailSubtitle")->text(),
        QStringLiteral("Bennett & Sons • +44********81  🎯 Spring Solar Rebate  🏷️ VIP"));
    QCOMPARE(findByName<QLabel>(dialog, "detailKpi_calls")->text(), QStringLiteral("📞 Calls: 3"));
    // 125 verified seconds split as 125 / 60 = 2 minutes and 125 % 60 = 5 seconds.
    QCOMPARE(findByName<QLabel>(dialog, "detailKpi_talk")->text(), QStringLiteral("⏱ Talk: 2m 5s"));
    QCOMPARE(
        findByName<QLabel>(dialog, "detailKpi_recs")->text(), QStringLiteral("🎙️ Recs: 1"));
    // Due comes from the summary, not from counting follow-ups: this summary has no pending count,
    // so 0 shows even though one follow-up lists as PENDING.
    QCOMPARE(findByName<QLabel>(dialog, "detailKpi_due")->text(), QStringLiteral("📅 Due: 0"));
    QCOMPARE(
        findByName<QLabel>(dialog, "detailInfo_Lead Score")->text(), QStringLiteral("82 / 100"));
    QCOMPARE(
        findByName<QLabel>(dialog, "detailInfo_Executive")->text(), QStringLiteral("Amira Khan"));
    // A field missing from the answer shows a dash.
    QCOMPARE(findByName<QLabel>(dialog, "detailInfo_Email")->text(), QStringLiteral("—"));
    // Profile notes are shown trimmed, and initial notes get an "Initial: " prefix.
    QCOMPARE(findByName<QLabel>(dialog, "detailProfileNotes")->text(),
        QStringLiteral("Prefers mornings."));
    QCOMPARE(findByName<QLabel>(dialog, "detailInitialNotes")->text(),
        QStringLiteral("Initial: Met at expo"));
    QVERIFY(dialog->stageChip("contacted")->isSelected());

    QTabWidget *tabs = dialog->tabs();
    // Counts are array lengths: 2 attempts, 1 recording, 2 follow-ups, and 2 SMS + 1 WhatsApp = 3
    // messages.
    QCOMPARE(tabs->tabText(0), QStringLiteral("Calls && Notes (2)")); // "&&" shows one "&"
    QCOMPARE(tabs->tabText(1), QStringLiteral("Recordings (1)"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Scheduling (2)"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("SMS / WA (3)"));
    QVERIFY(!saveScreenshot(_host.get(), "lead_detail_calls").isEmpty());
    // The disposition is uppercased with underscores turned into spaces and joined to the
    // duration; an attempt with neither shows PENDING and 0s.
    QCOMPARE(textsOf(tabs->widget(0), "itemHeadline"),
        QStringList({ "CALLBACK REQUESTED • 42s", "PENDING • 0s" }));
    QStringList when = textsOf(tabs->widget(0), "itemWhen");
    QCOMPARE(when.value(0), QStringLiteral("02 Mar 2026, 09:15 AM"));
    QCOMPARE(when.value(1), QStringLiteral("yesterday-ish")); // not a date: shown as sent
    // The second attempt has no user, SIM or verification, so each part falls back to its default
    // text.
    QCOMPARE(textsOf(tabs->widget(0), "callDetailLine"),
        QStringList({ "Executive: Amira Khan • SIM 2 (Vodafone) • verified_by_device_log",
            "Executive: Agent • SIM 1 (Cellular) • pending" }));
    // Only attempts with notes get a notes label, so one entry for two attempts.
    QCOMPARE(textsOf(tabs->widget(0), "callNotes"), QStringList({ "Notes: Call back Friday" }));
    // Only the attempt that carries a recording object gets a play button.
    QCOMPARE(tabs->widget(0)->findChildren<QPushButton *>("detailCallPlayButton").size(), 1);

    QCOMPARE(
        textsOf(tabs->widget(1), "itemHeadline"), QStringList({ "Amira Khan • 42s • 2.0 KB" }));
    QCOMPARE(textsOf(tabs->widget(1), "recordingSummary"),
        QStringList({ "🤖 Summary: Asked about panels." }));
    QCOMPARE(
        textsOf(tabs->widget(1), "recordingTranscript"), QStringList({ "Hello, this is Amira." }));
    tabs->setCurrentIndex(1);
    QVERIFY(!saveScreenshot(_host.get(), "lead_detail_recordings").isEmpty());

    // A follow-up without a title is headed "Callback".
    QCOMPARE(textsOf(tabs->widget(2), "itemHeadline"), QStringList({ "Send quote", "Callback" }));
    QCOMPARE(textsOf(tabs->widget(2), "followUpLine"),
        QStringList(
            { "03 Mar 2026, 10:00 AM • Amira Khan • COMPLETED", "— • Executive • PENDING" }));
    // Only the follow-up with notes gets a notes label, trimmed.
    QCOMPARE(textsOf(tabs->widget(2), "followUpNotes"), QStringList({ "bring brochure" }));

    // An SMS with no message text falls back to its attachment name; the WhatsApp reply uses its
    // body.
    QCOMPARE(textsOf(tabs->widget(3), "itemHeadline"),
        QStringList({ "Quote attached", "quote.pdf", "Thanks, will read" }));
    QCOMPARE(textsOf(tabs->widget(3), "smsLine"),
        QStringList(
            { "WHATSAPP_BUSINESS • delivered • 02 Mar 2026, 10:00 AM", "SMS • pending • —" }));
    // An inbound WhatsApp message is labelled as a customer reply, with its status uppercased.
    QCOMPARE(textsOf(tabs->widget(3), "replyLine"),
        QStringList({ "Customer Reply • RECEIVED • 02 Mar 2026, 11:00 AM" }));
    tabs->setCurrentIndex(3);
    QVERIFY(!saveScreenshot(_host.get(), "lead_detail_messages").isEmpty());
}

// Only an integer JSON number counts: text "125" and 12.5 both give zero, and 3600 shows 60m,
// since minutes are never rolled into hours.
void LeadDetailTest::talkFigure_data()
{
    QTest::addColumn<QJsonValue>("seconds");
    QTest::addColumn<QString>("talk");
    QTest::newRow("125") << QJsonValue(125) << "⏱ Talk: 2m 5s";
    QTest::newRow("as text") << QJsonValue("125") << "⏱ Talk: 0m 0s";
    QTest::newRow("fraction") << QJsonValue(12.5) << "⏱ Talk: 0m 0s";
    QTest::newRow("hour") << QJsonValue(3600) << "⏱ Talk: 60m 0s";
}

void LeadDetailTest::talkFigure()
{
    QFETCH(QJsonValue, seconds);
    QFETCH(QString, talk);
    // The answer carries only the summary, so the talk figure is the one thing under test.
    LeadDetailDialog *dialog = open(envelope(QJsonObject { { "summary",
                                        QJsonObject { { "verified_talk_seconds", seconds } } } }),
        oliver());
    QCOMPARE(findByName<QLabel>(dialog, "detailKpi_talk")->text(), talk);
}

void LeadDetailTest::answersOfAnyShapeShowTheEmptyTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    // Each row pairs an HTTP status with a raw body whose shape the dialog must survive.
    QTest::newRow("server error") << 500 << QByteArray(R"({"message":"down"})");
    QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>");
    QTest::newRow("data a list") << 200 << QByteArray(R"({"status":"success","data":[1,2]})");
    QTest::newRow("empty data") << 200 << QByteArray(R"({"status":"success","data":{}})");
    // Every top-level key has the wrong JSON type; each must be ignored as if absent.
    QTest::newRow("every key mistyped")
        << 200 << QByteArray(R"({"status":"success","data":{"summary":"x","call_attempts":{"a":1},
            "recordings":"none","follow_ups":[1,"a",null],"sms_messages":null,
            "whatsapp_messages":[[]],"custom_fields":[],"campaign":"str","assigned_user":5,
            "lead_score":null,"email":null,"category":null}})");
    // Lists are lists, but the values inside items are mistyped, so items still render with
    // fallback texts.
    QTest::newRow("inner values mistyped")
        << 200 << QByteArray(R"({"status":"success","data":{"call_attempts":[{"disposition":5,
            "user":"x","recording":"y","initiated_at":12}],"recordings":[{"id":{},"file_size":"2048",
            "stream_url":null}],"summary":{"total_calls":null,"pending_followups_count":[]}}})");
}

void LeadDetailTest::answersOfAnyShapeShowTheEmptyTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    // Routed here rather than through open(), because open() always answers 200.
    _server.route("GET", kDetail, ScriptedResponse::raw(status, "application/json", answer));
    LeadDetailActions actions;
    auto *dialog = new LeadDetailDialog(oliver(), actions, _host.get());
    dialog->open();
    QSignalSpy loaded(dialog, &LeadDetailDialog::detailLoaded);
    // Unlike in open(), the wait is checked: detailLoaded must fire even when the load fails.
    QVERIFY(waitFor([&] { return loaded.count() > 0; }));
    settle();
    // The header keeps the lead's own data.
    QCOMPARE(findByName<QLabel>(dialog, "detailSubtitle")->text(),
        QStringLiteral("Bennett & Sons • +44********81"));
    QCOMPARE(
        findByName<QLabel>(dialog, "detailInfo_Executive")->text(), QStringLiteral("Unassigned"));
    // The lead's own score of 60 shows when the answer lacks a numeric lead_score.
    QCOMPARE(
        findByName<QLabel>(dialog, "detailInfo_Lead Score")->text(), QStringLiteral("60 / 100"));
    QCOMPARE(findByName<QLabel>(dialog, "detailProfileNotes")->text(),
        QStringLiteral("No general notes yet."));
    QCOMPARE(findByName<QLabel>(dialog, "detailKpi_talk")->text(), QStringLiteral("⏱ Talk: 0m 0s"));
    // Only the prefix is compared, because the count differs between rows.
    QCOMPARE(findByName<QLabel>(dialog, "detailKpi_recs")->text().left(9),
        QStringLiteral("🎙️ Recs:"));
    // The mistyped-inner row still has one call and one recording item, so it gets its own checks.
    if (QTest::currentDataTag() != QByteArray("inner values mistyped")) {
        QCOMPARE(
            findByName<QLabel>(dialog, "detailKpi_calls")->text(), QStringLiteral("📞 Calls: 0"));
        QCOMPARE(findByName<QLabel>(dialog, "detailKpi_due")->text(), QStringLiteral("📅 Due: 0"));
        QCOMPARE(dialog->tabs()->tabText(0), QStringLiteral("Calls && Notes (0)"));
        QCOMPARE(textsOf(dialog->tabs()->widget(0), "tabEmptyText"),
            QStringList({ "No cellular call history recorded for this contact yet." }));
        QCOMPARE(textsOf(dialog->tabs()->widget(1), "tabEmptyText"),
            QStringList({ "No call recordings uploaded for this contact yet." }));
        QCOMPARE(textsOf(dialog->tabs()->widget(2), "tabEmptyText"),
            QStringList({ "No callbacks scheduled for this contact yet." }));
        QCOMPARE(textsOf(dialog->tabs()->widget(3), "tabEmptyText"),
            QStringList({ "No SMS or WhatsApp communication history yet." }));
    } else {
        // A numeric disposition is shown as its digits, and the missing duration as 0s.
        QCOMPARE(textsOf(dialog->tabs()->widget(0), "itemHeadline"), QStringList({ "5 • 0s" }));
        QCOMPARE(textsOf(dialog->tabs()->widget(1), "itemHeadline"),
            QStringList({ "Agent • 0s • 0.0 KB" }));
        // A play button with no address does nothing.
        click(dialog->tabs()->widget(1)->findChild<QPushButton *>("detailPlayButton"));
        _server.waitUntilQuiet(200);
        // Only the detail GET reached the server; the play button sent nothing.
        QCOMPARE(_server.requestCount(), 1);
    }
    // The failed-load screen is captured once, for the 500 row.
    if (status == 500)
        QVERIFY(!saveScreenshot(_host.get(), "lead_detail_failed").isEmpty());
}

// The status check is case-sensitive: only lower-case "dnc" disables calling.
void LeadDetailTest::dncDisablesCallOnlyInLowerCase_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("dnc") << "dnc" << false;
    QTest::newRow("DNC") << "DNC" << true;
    QTest::newRow("new") << "new" << true;
}

void LeadDetailTest::dncDisablesCallOnlyInLowerCase()
{
    QFETCH(QString, status);
    QFETCH(bool, enabled);
    // Both the lead and the answer carry the status, so neither can hide the other.
    LeadDetailDialog *dialog = open(envelope(QJsonObject { { "status", status } }), oliver(status));
    QCOMPARE(findByName<QPushButton>(dialog, "detailCallButton")->isEnabled(), enabled);
    if (status == "dnc") {
        QVERIFY(dialog->stageChip("dnc")->isSelected());
        // The selected dnc chip uses the theme's red, not the default selection colour.
        QCOMPARE(dialog->stageChip("dnc")->selectedColour(), theme::color(theme::red600));
    }
}

void LeadDetailTest::stageChangeAsksTheServerOnce()
{
    LeadDetailDialog *dialog = open(envelope(QJsonObject { { "status", "new" } }), oliver());
    _server.route(
        "PATCH", "/api/v1/leads/1/status", ScriptedResponse::json(200, R"({"status":"success"})"));
    // Clicking the already selected chip sends nothing, as the single PATCH below proves.
    click(dialog->stageChip("new"));
    click(dialog->stageChip("in_progress"));
    QVERIFY(waitFor([&] { return dialog->status() == "in_progress"; }));
    // The toast shows the stage key uppercased.
    QCOMPARE(Toast::find(dialog)->text(), QStringLiteral("Stage updated to IN_PROGRESS"));
    const QList<RecordedRequest> patches = requestsTo("/api/v1/leads/1/status");
    QCOMPARE(patches.size(), 1);
    // The body holds only the new status key, byte for byte.
    QCOMPARE(patches.first().body, QByteArray(R"({"status":"in_progress"})"));
    QVERIFY(dialog->stageChip("in_progress")->isSelected());

    // Refused: nothing changes, nothing is shown.
    _server.route("PATCH", "/api/v1/leads/1/status", ScriptedResponse::json(500, "{}"));
    click(dialog->stageChip("converted"));
    // Waits for the refused PATCH to finish before checking that the stage stayed put.
    _server.waitUntilQuiet(200);
    QCOMPARE(dialog->status(), QStringLiteral("in_progress"));
    QVERIFY(!dialog->stageChip("converted")->isSelected());
}

void LeadDetailTest::quickNoteKeepsTheTextWhenRefused()
{
    LeadDetailDialog *dialog = open(envelope(QJsonObject {}), oliver());
    _server.route("POST", "/api/v1/calls/quick-note", ScriptedResponse::json(500, "{}"));
    // Padded on purpose: the stored text keeps the spaces, while the request trims them.
    typeInto(dialog->noteEdit(), "  wants pricing  ");
    click(dialog->noteSaveButton());
    // Confirms the refused request was actually sent before checking what the dialog kept.
    QVERIFY(waitFor([&] { return !requestsTo("/api/v1/calls/quick-note").isEmpty(); }));
    _server.waitUntilQuiet(200);
    // On refusal the text stays exactly as typed and the busy button returns to "Save".
    QCOMPARE(dialog->noteEdit()->text(), QStringLiteral("  wants pricing  "));
    QCOMPARE(dialog->noteSaveButton()->text(), QStringLiteral("Save"));

    _server.route(
        "POST", "/api/v1/calls/quick-note", ScriptedResponse::json(200, R"({"status":"success"})"));
    // The same untouched text is sent again, now accepted.
    click(dialog->noteSaveButton());
    QVERIFY(waitFor([&] { return toastOf(dialog) == "✓ Note saved to contact profile."; }));
    QCOMPARE(dialog->noteEdit()->text(), QString());
    // The note is sent trimmed.
    QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/v1/calls/quick-note").last().body)
                 .object()
                 .value("note")
                 .toString(),
        QStringLiteral("wants pricing"));
    QCOMPARE(requestsTo(kDetail).size(), 2); // reloaded after the save
}

void LeadDetailTest::tomorrowTenBooksTheNextDay()
{
    // Ten minutes before midnight, "tomorrow" must move to the next calendar day at 10:00, not
    // land today.
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(23, 50)));
    LeadDetailDialog *dialog = open(envelope(QJsonObject {}), oliver());
    _server.route("POST", "/api/v1/scheduler/schedule-call",
        ScriptedResponse::json(200, R"({"status":"success"})"));
    dialog->tabs()->setCurrentIndex(2);
    click(dialog->tabs()->widget(2)->findChild<QPushButton *>("detailBookTomorrowButton"));
    QVERIFY(waitFor([&] { return toastOf(dialog).startsWith("✓ Scheduled"); }));
    QCOMPARE(
        Toast::find(dialog)->text(), QStringLiteral("✓ Scheduled callback for 11 Mar, 10:00 AM"));
    const QJsonObject body
        = QJsonDocument::fromJson(requestsTo("/api/v1/scheduler/schedule-call").first().body)
              .object();
    // The time is sent as "yyyy-MM-dd HH:mm:ss" with a space, in local clock time.
    QCOMPARE(body.value("scheduled_at").toString(), QStringLiteral("2026-03-11 10:00:00"));
    QCOMPARE(body.value("title").toString(), QStringLiteral("Callback with Oliver"));
    // With no notes typed, notes is JSON null rather than an empty string.
    QVERIFY(body.value("notes").isNull());
    QCOMPARE(body.value("lead_id").toInt(), 1);
}

void LeadDetailTest::customCallbackSendsTitleAndNotes()
{
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    LeadDetailDialog *dialog = open(envelope(QJsonObject {}), oliver());
    _server.route("POST", "/api/v1/scheduler/schedule-call",
        ScriptedResponse::json(200, R"({"status":"success"})"));
    dialog->tabs()->setCurrentIndex(2);
    click(dialog->tabs()->widget(2)->findChild<QPushButton *>("detailBookCustomButton"));
    LeadCallbackDialog *picker = dialog->callbackDialog();
    QVERIFY(picker && isShown(picker));
    QCOMPARE(picker->titleText(), QStringLiteral("Callback with Oliver"));
    // With the clock at 9:00, the picker opens at 11:00 that same day.
    QCOMPARE(picker->moment(), QDateTime(QDate(2026, 3, 10), QTime(11, 0)));
    QVERIFY(!saveScreenshot(_host.get(), "lead_detail_callback").isEmpty());
    // The padded title is sent trimmed.
    typeInto(picker->titleEdit(), "  Demo call ");
    picker->setMoment(QDateTime(QDate(2026, 3, 12), QTime(15, 30)));
    picker->notesEdit()->setPlainText("bring the ROI sheet");
    click(picker->scheduleButton());
    QVERIFY(waitFor([&] { return !requestsTo("/api/v1/scheduler/schedule-call").isEmpty(); }));
    const QJsonObject body
        = QJsonDocument::fromJson(requestsTo("/api/v1/scheduler/schedule-call").first().body)
              .object();
    QCOMPARE(body.value("scheduled_at").toString(), QStringLiteral("2026-03-12 15:30:00"));
    QCOMPARE(body.value("title").toString(), QStringLiteral("Demo call"));
    QCOMPARE(body.value("notes").toString(), QStringLiteral("bring the ROI sheet"));
}

void LeadDetailTest::playbackOpensTheDownloadedFile()
{
    LeadDetailDialog *dialog = open(envelope(fullDetail()), oliver());
    // The delay keeps the download running long enough for its busy state to be seen.
    _server.route("GET", "/api/v1/recordings/5/stream",
        ScriptedResponse::raw(200, "audio/mpeg", QByteArray(2048, 'a')).withDelay(300));
    dialog->tabs()->setCurrentIndex(1);
    click(dialog->tabs()->widget(1)->findChild<QPushButton *>("detailPlayButton"));
    // While downloading, the dialog marks recording 5 as playing and relabels its button.
    QVERIFY(waitFor([&] { return dialog->playingRecordingId() == 5; }));
    QCOMPARE(dialog->tabs()->widget(1)->findChild<QPushButton *>("detailPlayButton")->text(),
        QStringLiteral("Downloading..."));
    QVERIFY(waitFor([&] { return !g_opener.opened.isEmpty(); }));
    // The download is saved under a name built from the recording id, then passed to the opener.
    QVERIFY(g_opener.opened.first().toLocalFile().endsWith("tavro_rec_5.mp3"));
    // The playing id is cleared once the file has been handed over.
    QVERIFY(!dialog->playingRecordingId());

    _server.route("GET", "/api/v1/recordings/5/stream", ScriptedResponse::json(404, "{}"));
    // The call tab's play button fetches the same stream URL; a 404 gives a red toast and no
    // second launch.
    click(dialog->tabs()->widget(0)->findChild<QPushButton *>("detailCallPlayButton"));
    QVERIFY(waitFor([&] { return toastOf(dialog) == "Unable to download recording stream."; }));
    QCOMPARE(Toast::find(dialog)->colour(), theme::color(theme::toastRed));
    QCOMPARE(g_opener.opened.size(), 1);
}

void LeadDetailTest::transcribeReloadsAndToasts()
{
    LeadDetailDialog *dialog = open(envelope(fullDetail()), oliver());
    // The delay lets the transcribing state be checked before the answer arrives.
    _server.route("POST", "/api/v1/recordings/5/transcribe",
        ScriptedResponse::json(200, R"({"status":"success","data":{"transcript_text":"hi"}})")
            .withDelay(300));
    click(dialog->tabs()->widget(1)->findChild<QPushButton *>("detailTranscribeButton"));
    QVERIFY(waitFor([&] { return dialog->transcribingRecordingId() == 5; }));
    QCOMPARE(dialog->tabs()->widget(1)->findChild<QPushButton *>("detailTranscribeButton")->text(),
        QStringLiteral("Transcribing..."));
    QVERIFY(
        waitFor([&] { return toastOf(dialog) == "✓ Recording transcript & AI summary ready."; }));
    // A successful transcription reloads the detail once, giving two detail GETs in all.
    QCOMPARE(requestsTo(kDetail).size(), 2);
}

void LeadDetailTest::actionsCloseOrStay()
{
    LeadDetailDialog *dialog = open(envelope(QJsonObject {}), oliver());
    // QPointer because closing the dialog may also delete it.
    QPointer<LeadDetailDialog> guard(dialog);
    // Every button's accessible name must equal its visible text.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        QCOMPARE(button->accessibleName(), button->text());
    // Queueing leaves the dialog open; calling hands the lead off and closes or deletes the
    // dialog.
    click(findByName<QPushButton>(dialog, "detailQueueButton"));
    QCOMPARE(_actions, QStringList({ "queue Oliver" }));
    QVERIFY(dialog->isVisible());
    click(findByName<QPushButton>(dialog, "detailCallButton"));
    QCOMPARE(_actions, QStringList({ "queue Oliver", "call Oliver" }));
    // Passes whether the dialog was deleted or only hidden.
    QVERIFY(!guard || !guard->isVisible());
}

QTEST_MAIN(LeadDetailTest)
#include "lead_detail_test.moc"
