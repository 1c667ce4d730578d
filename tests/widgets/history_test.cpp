// The call history against the real crm-server and its demo calls (recordings, analysis, notes),
// and against scripted pages for the display rules and for entries of every wrong shape.

#include "crm_server_process.h"
#include "engine_api.h"
#include "queue_probe.h"
#include "scripted_http_server.h"
#include "views/history_list_model.h"
#include "views/history_notes_dialog.h"
#include "views/history_row_delegate.h"
#include "views/history_view.h"
#include "views/local_file_opener.h"
#include "widgets/busy_button.h"
#include "widgets/theme.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeView>

using namespace tavro;
using namespace tavro::test;

namespace {

// Records what the page asks the engine's URL opener.
class RecordingOpener : public engine::UrlOpenerPlugin {
public:
    bool canOpen = true;
    bool opens = true;
    QList<QUrl> asked, launched;
    bool canLaunch(const QUrl &url) override
    {
        asked.append(url);
        return canOpen;
    }
    bool launch(const QUrl &url) override
    {
        launched.append(url);
        return opens;
    }
};

using Action = HistoryRowDelegate::Action;

HistoryRowDelegate::Layout layoutOf(HistoryView *view, int row)
{
    const QModelIndex index = view->model()->index(row);
    const QRect rect = view->list()->visualRect(index);
    return HistoryRowDelegate::layoutFor(view->model()->entry(row), *view->model(), rect.topLeft(),
        rect.width(), view->list()->font());
}

std::optional<HistoryRowDelegate::Part> partOf(HistoryView *view, int row, Action action)
{
    for (const auto &part : layoutOf(view, row).parts) {
        if (part.action == action)
            return part;
    }
    return std::nullopt;
}

QByteArray historyPage(const QJsonArray &items)
{
    const QJsonObject data { { "items", items }, { "total", items.size() }, { "current_page", 1 },
        { "last_page", 1 } };
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } }).toJson();
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // crm-server
    void showsTheServersCalls();
    void playbackOpensTheDownloadedFileThroughTheEngine();
    void playbackWithoutAnOpenerSaysWhereTheFileIs();
    void analysisBusyStateIsPerEntry();
    void editedNotesAreSavedAndShown();
    void callFromHistoryOpensTheCallDialog();

    // scripted
    void durationFormat_data();
    void durationFormat();
    void dispositionRules();
    void entriesOfWrongShapeRenderDefaults();
    void entryWithoutPhoneCannotBeCalled();

private:
    void openPage();
    int rowWithRecording(bool withSummary) const;
    void scriptPage(const QJsonArray &items);

    QTemporaryDir _appData;
    std::unique_ptr<CrmServerProcess> _server;
    ScriptedHttpServer _scripted;
    std::unique_ptr<HistoryView> _view;
    RecordingOpener *_opener = nullptr;
};

void HistoryTest::initTestCase()
{
    QVERIFY(prepareShellTestProcess(_appData));
    _server = std::make_unique<CrmServerProcess>();
    QVERIFY2(_server->start(), _server->output().constData());
    QVERIFY(_scripted.listen());
}

void HistoryTest::init()
{
    _opener = new RecordingOpener;
    LocalFileOpener::setProvider([this]() -> engine::UrlOpenerPlugin * { return _opener; });
    const bool scripted = QByteArray(QTest::currentTestFunction()).startsWith("duration")
        || QByteArray(QTest::currentTestFunction()) == "dispositionRules"
        || QByteArray(QTest::currentTestFunction()) == "entriesOfWrongShapeRenderDefaults"
        || QByteArray(QTest::currentTestFunction()) == "entryWithoutPhoneCannotBeCalled";
    if (scripted) {
        _scripted.reset();
        _scripted.route("POST", "/api/v1/auth/login",
            ScriptedResponse::json(
                200, R"({"status":"success","data":{"token":"tok","user":{"name":"Amira"}}})"));
        QVERIFY(signInFresh(_scripted.baseUrl(), "agent@tavro.test", "secret-pass"));
    } else {
        QVERIFY(
            signInFresh(_server->baseUrl(), "agent@tavro.test", CrmServerProcess::demoPassword()));
    }
}

void HistoryTest::cleanup()
{
    if (_view && openCallDialog(_view.get()))
        closeCallDialog(_view.get(), false);
    _view.reset();
    LocalFileOpener::setProvider({});
    delete _opener;
    _opener = nullptr;
    _scripted.waitUntilQuiet();
}

void HistoryTest::openPage()
{
    _view = std::make_unique<HistoryView>();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    QVERIFY(showActive(_view.get()));
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    settle();
}

int HistoryTest::rowWithRecording(bool withSummary) const
{
    for (int row = 0; row < _view->model()->rowCount(); ++row) {
        const HistoryEntry &entry = _view->model()->entry(row);
        if (entry.hasRecording && entry.recordingId && !entry.streamUrl.isEmpty()
            && entry.aiSummary.isEmpty() != withSummary)
            return row;
    }
    return -1;
}

void HistoryTest::scriptPage(const QJsonArray &items)
{
    _scripted.route(
        "GET", "/api/v1/calls/history", ScriptedResponse::json(200, historyPage(items)));
}

void HistoryTest::showsTheServersCalls()
{
    openPage();
    QVERIFY(_view->total() > 0);
    QCOMPARE(_view->summaryLabel()->text(),
        QStringLiteral("%1 total calls logged • Page 1 of %2")
            .arg(_view->total())
            .arg(_view->lastPage()));
    QVERIFY(_view->model()->rowCount() > 0);
    QVERIFY(rowWithRecording(true) >= 0);
    for (int row = 0; row < _view->model()->rowCount(); ++row) {
        const HistoryEntry &entry = _view->model()->entry(row);
        const auto attach = partOf(_view.get(), row, Action::AttachRec);
        const auto play = partOf(_view.get(), row, Action::Play);
        QCOMPARE(attach.has_value(), !entry.hasRecording);
        QCOMPARE(play.has_value(), entry.hasRecording);
        // What the row draws on its title lines.
        const HistoryRowDelegate::Layout layout = layoutOf(_view.get(), row);
        QCOMPARE(layout.titleShown, entry.leadName);
        QCOMPARE(layout.subtitleShown,
            LeadModel::maskNumber(entry.leadPhone) + QStringLiteral(" • Source: ") + entry.source);
        const QString text = _view->model()->index(row).data(Qt::AccessibleTextRole).toString();
        QVERIFY(text.contains(entry.leadName));
        if (!entry.leadPhone.isEmpty())
            QVERIFY2(!text.contains(entry.leadPhone), qPrintable(text));
    }
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_list")).isEmpty());
}

void HistoryTest::playbackOpensTheDownloadedFileThroughTheEngine()
{
    openPage();
    const int row = rowWithRecording(true);
    QVERIFY(row >= 0);
    const HistoryEntry entry = _view->model()->entry(row);
    const auto play = partOf(_view.get(), row, Action::Play);
    QVERIFY(play);
    _view->list()->scrollTo(_view->model()->index(row));
    settle();
    QTest::mouseClick(_view->list()->viewport(), Qt::LeftButton, {},
        partOf(_view.get(), row, Action::Play)->rect.center());
    QVERIFY(waitFor([&] { return !_opener->launched.isEmpty(); }, 8000));
    const QUrl url = _opener->launched.first();
    QVERIFY(url.isLocalFile());
    const QFileInfo file(url.toLocalFile());
    QVERIFY(file.exists());
    QVERIFY(file.size() > 44);
    QVERIFY2(file.fileName().startsWith(QStringLiteral("tavro_rec_%1.").arg(*entry.recordingId)),
        qPrintable(file.fileName()));
    QCOMPARE(_opener->asked, _opener->launched);
    QVERIFY(!_view->model()->isPlaying(entry));
    QFile::remove(file.filePath());

    // An opener that fails to launch leaves the path in a toast.
    _opener->opens = false;
    _view->runAction(row, Action::Play);
    QVERIFY(waitFor(
        [&] { return toastText(_view.get()).startsWith(QStringLiteral("Recording ready at: ")); }));
    QFile::remove(toastText(_view.get()).mid(QStringLiteral("Recording ready at: ").size()));
}

void HistoryTest::playbackWithoutAnOpenerSaysWhereTheFileIs()
{
    LocalFileOpener::setProvider({});
    openPage();
    const int row = rowWithRecording(true);
    QVERIFY(row >= 0);
    _view->runAction(row, Action::Play);
    QVERIFY(waitFor([&] {
        return toastText(_view.get()).startsWith(QStringLiteral("Recording downloaded to: "));
    }));
    const QString path
        = toastText(_view.get()).mid(QStringLiteral("Recording downloaded to: ").size());
    QVERIFY(QFileInfo::exists(path));
    QFile::remove(path);
}

void HistoryTest::analysisBusyStateIsPerEntry()
{
    openPage();
    QList<int> rows;
    for (int row = 0; row < _view->model()->rowCount(); ++row) {
        if (_view->model()->entry(row).hasRecording && _view->model()->entry(row).recordingId)
            rows.append(row);
    }
    QVERIFY(rows.size() >= 2);
    _view->runAction(rows[0], Action::Analyze);
    const auto busy = partOf(_view.get(), rows[0], Action::Analyze);
    const auto other = partOf(_view.get(), rows[1], Action::Analyze);
    QCOMPARE(busy->button.text, QStringLiteral("Analyzing..."));
    QVERIFY(!busy->button.enabled);
    QVERIFY(other->button.enabled);
    QVERIFY(other->button.text != QStringLiteral("Analyzing..."));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_analyzing")).isEmpty());
    QVERIFY(waitForToast(_view.get(), QStringLiteral("✓ AI summary & objections ready!"), 15000));
    const HistoryEntry &done = _view->model()->entry(rows[0]);
    QVERIFY(!done.aiSummary.isEmpty());
    QCOMPARE(partOf(_view.get(), rows[0], Action::Analyze)->button.text,
        QStringLiteral("Re-Analyze AI"));
    QVERIFY(done.showsAiBox());
}

void HistoryTest::editedNotesAreSavedAndShown()
{
    openPage();
    const int row = 0;
    const qint64 id = *_view->model()->entry(row).id;
    _view->runAction(row, Action::EditNotes);
    HistoryNotesDialog *dialog = _view->notesDialog();
    QVERIFY(dialog);
    QVERIFY(waitFor([&] { return dialog->isVisible(); }));
    QCOMPARE(dialog->editor()->toPlainText(), _view->model()->entry(row).notes);
    dialog->editor()->setPlainText(QStringLiteral("  Wants the premium plan; call Friday.  "));
    // Typed text survives Escape.
    QTest::keyClick(dialog->editor(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_notes_dialog")).isEmpty());
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    click(dialog->saveButton());
    QVERIFY(loaded.wait(8000));
    QVERIFY(!_view->notesDialog());
    const int after = _view->model()->rowOfId(id);
    QVERIFY(after >= 0);
    QCOMPARE(
        _view->model()->entry(after).notes, QStringLiteral("Wants the premium plan; call Friday."));
}

void HistoryTest::callFromHistoryOpensTheCallDialog()
{
    openPage();
    int row = -1;
    for (int r = 0; r < _view->model()->rowCount(); ++r) {
        if (_view->model()->entry(r).leadId && !_view->model()->entry(r).leadPhone.isEmpty()) {
            row = r;
            break;
        }
    }
    QVERIFY(row >= 0);
    const HistoryEntry entry = _view->model()->entry(row);
    QTest::mouseClick(_view->list()->viewport(), Qt::LeftButton, {},
        partOf(_view.get(), row, Action::Call)->rect.center());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QVERIFY(dialog->callAttemptId() > 0);
    QCOMPARE(dialog->queueEntryId(), std::nullopt);
    QCOMPARE(dialog->lead().id(), *entry.leadId);
    QCOMPARE(dialog->lead().firstName(), entry.leadName);
    QCOMPARE(dialog->lead().phone(), entry.leadPhone);
    QCOMPARE(dialog->lead().status(), entry.disposition.value_or(QStringLiteral("contacted")));
    const qint64 callId = dialog->callAttemptId();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    QVERIFY(closeCallDialog(_view.get(), false));
    // The reload may already have ended while the dialog was closing.
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    // The new call is at the top of the reloaded page.
    QCOMPARE(_view->model()->entry(0).id, std::optional<qint64>(callId));
}

void HistoryTest::durationFormat_data()
{
    QTest::addColumn<QJsonValue>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << QJsonValue() << "0s";
    QTest::newRow("zero") << QJsonValue(0) << "0s";
    QTest::newRow("59") << QJsonValue(59) << "59s";
    QTest::newRow("60") << QJsonValue(60) << "1m 0s";
    QTest::newRow("125") << QJsonValue(125) << "2m 5s";
    QTest::newRow("text") << QJsonValue("125") << "0s";
}

void HistoryTest::durationFormat()
{
    QFETCH(QJsonValue, seconds);
    QFETCH(QString, shown);
    QJsonObject item { { "id", 1 }, { "lead_name", "Asha" }, { "lead_phone", "+919876543210" } };
    if (!seconds.isUndefined() && !seconds.isNull())
        item.insert("duration_seconds", seconds);
    QCOMPARE(HistoryEntry::formatDuration(HistoryEntry::fromJson(item).durationSeconds), shown);
}

void HistoryTest::dispositionRules()
{
    scriptPage(QJsonArray {
        QJsonObject { { "id", 11 }, { "lead_name", "Asha Verma" },
            { "lead_phone", "+919876543210" }, { "disposition", "Interested" },
            { "duration_seconds", 125 }, { "has_recording", false },
            { "notes", "Asked for the brochure." },
            { "recording", QJsonObject { { "id", 5 }, { "ai_summary", "Hidden summary" } } } },
        QJsonObject { { "id", 12 }, { "lead_name", "Ben Ortiz" }, { "lead_phone", "+14155550123" },
            { "disposition", "callback_requested" }, { "duration_seconds", 42 },
            { "has_recording", true },
            { "recording",
                QJsonObject { { "id", 6 }, { "stream_url", "/api/v1/recordings/6/stream" },
                    { "ai_summary", "Wants a callback after the budget meeting." },
                    { "ai_objections", QJsonArray { "Price", "Timing" } },
                    { "transcript_text", "Agent: Hello. Customer: Call me next week." } } } },
        QJsonObject { { "id", 13 }, { "lead_name", "Chen Li" }, { "lead_phone", "+6591234567" } },
    });
    openPage();
    QCOMPARE(_view->model()->rowCount(), 3);
    const HistoryEntry &interested = _view->model()->entry(0);
    QCOMPARE(interested.badgeText(), QStringLiteral("INTERESTED"));
    QCOMPARE(interested.colour(), theme::color(theme::green600));
    QCOMPARE(HistoryEntry::formatDuration(interested.durationSeconds), QStringLiteral("2m 5s"));
    QVERIFY(partOf(_view.get(), 0, Action::AttachRec));
    QVERIFY(!partOf(_view.get(), 0, Action::Play));
    QVERIFY(!interested.showsAiBox());
    QVERIFY(!layoutOf(_view.get(), 0).aiBox.isValid());

    const HistoryEntry &callback = _view->model()->entry(1);
    QCOMPARE(callback.badgeText(), QStringLiteral("CALLBACK REQUESTED"));
    QCOMPARE(callback.colour(), theme::color(theme::amber600));
    QCOMPARE(partOf(_view.get(), 1, Action::Analyze)->button.text, QStringLiteral("Re-Analyze AI"));
    QVERIFY(layoutOf(_view.get(), 1).aiBox.isValid());

    const HistoryEntry &pending = _view->model()->entry(2);
    QCOMPARE(pending.badgeText(), QStringLiteral("PENDING"));
    QCOMPARE(pending.colour(), theme::color(theme::primary));
    QCOMPARE(HistoryEntry::dispositionColour("BUSY"), theme::color(theme::red600));
    QCOMPARE(HistoryEntry::dispositionColour("no_answer"), theme::color(theme::red600));
    QCOMPARE(HistoryEntry::dispositionColour("not_interested"), theme::color(theme::slate500));
    QCOMPARE(HistoryEntry::dispositionColour("wrong_number"), theme::color(theme::primary));
    QCOMPARE(HistoryEntry::dispositionColour("Converted"), theme::color(theme::green600));
    QCOMPARE(HistoryEntry::dispositionColour("callback"), theme::color(theme::amber600));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_rules")).isEmpty());

    // Notes of a call without an outcome are saved as "contacted".
    _scripted.route("POST", "/api/v1/calls/13/disposition",
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    _view->runAction(2, Action::EditNotes);
    QVERIFY(_view->notesDialog());
    _view->notesDialog()->editor()->setPlainText(QStringLiteral("Left a voicemail."));
    click(_view->notesDialog()->saveButton());
    QVERIFY(_scripted.waitForRequests(1));
    QVERIFY(waitFor([&] {
        for (const auto &request : _scripted.requests()) {
            if (request.path() == "/api/v1/calls/13/disposition")
                return true;
        }
        return false;
    }));
    for (const auto &request : _scripted.requests()) {
        if (request.path() == "/api/v1/calls/13/disposition") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QCOMPARE(body.value("disposition").toString(), QStringLiteral("contacted"));
            QCOMPARE(body.value("notes").toString(), QStringLiteral("Left a voicemail."));
        }
    }
}

void HistoryTest::entriesOfWrongShapeRenderDefaults()
{
    scriptPage(QJsonArray {
        QJsonObject { { "id", "x" }, { "lead_id", "7" }, { "lead_name", 5 }, { "lead_phone", true },
            { "source", QJsonArray {} }, { "disposition", 3 }, { "duration_seconds", "long" },
            { "notes", QJsonObject {} }, { "has_recording", "yes" }, { "recording", "none" } },
        QJsonObject { { "id", 2.5 }, { "has_recording", true },
            { "recording",
                QJsonObject { { "id", "6" }, { "stream_url", 9 }, { "ai_summary", false },
                    { "ai_objections", "Price" }, { "transcript_text", QJsonArray {} } } } },
        QJsonObject {},
    });
    openPage();
    QCOMPARE(_view->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const HistoryEntry &entry = _view->model()->entry(row);
        QCOMPARE(entry.leadName, QStringLiteral("Contact"));
        QCOMPARE(entry.source, QStringLiteral("direct_mobile_relay"));
        QCOMPARE(entry.badgeText(), QStringLiteral("PENDING"));
        QCOMPARE(entry.durationSeconds, 0);
        QVERIFY(entry.notes.isEmpty());
        QVERIFY(!entry.showsAiBox());
        QVERIFY(entry.aiObjections.isEmpty());
    }
    QVERIFY(!_view->model()->entry(0).hasRecording);
    QVERIFY(_view->model()->entry(1).hasRecording);
    // A recording without a usable id or address: the buttons do nothing and nothing breaks.
    _view->runAction(1, Action::Play);
    _view->runAction(1, Action::Analyze);
    QVERIFY(!_view->model()->isPlaying(_view->model()->entry(1)));
    QVERIFY(_opener->launched.isEmpty());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_wrong_shapes")).isEmpty());

    // A page whose counts are of the wrong type is no page at all.
    _scripted.route("GET", "/api/v1/calls/history",
        ScriptedResponse::json(200, R"({"status":"success","data":{"items":[],"total":"many"}})"));
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    click(_view->refreshButton());
    QVERIFY(loaded.wait(5000));
    QCOMPARE(_view->summaryLabel()->text(), QStringLiteral("0 total calls logged • Page 1 of 1"));
    QVERIFY(findByName<QLabel>(_view.get(), QStringLiteral("historyEmptyText"))->isVisible());
    QCOMPARE(findByName<QLabel>(_view.get(), QStringLiteral("historyEmptyText"))->text(),
        QStringLiteral("No call logs found on live server."));
}

void HistoryTest::entryWithoutPhoneCannotBeCalled()
{
    scriptPage(QJsonArray {
        QJsonObject { { "id", 21 }, { "lead_name", "Supplier" }, { "lead_phone", "" } } });
    openPage();
    const int before = _scripted.requestCount();
    _view->runAction(0, Action::Call);
    QVERIFY(
        waitForToast(_view.get(), QStringLiteral("No phone number recorded for this contact.")));
    QTest::qWait(200);
    for (const auto &request : _scripted.requests().mid(before))
        QVERIFY(request.path() != "/api/v1/calls/initiate");
    QVERIFY(!openCallDialog(_view.get()));
}

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
