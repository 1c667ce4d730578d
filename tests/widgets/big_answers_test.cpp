// Answers of any size against a scripted server: ten thousand leads with a campaign each and
// megabyte fields reach the leads page a slice at a time while the window keeps turning; the
// workspace shows its first page at once and builds the others after it; counts and numbers the
// server gets wrong are shown as what they can be.

#include "leads_probe.h"
#include "scripted_http_server.h"
#include "shell_probe.h"
#include "stall_watch.h"
#include "views/calls/active_call_dialog.h"
#include "views/history/history_notes_dialog.h"
#include "views/leads/leads_filter.h"
#include "views/queue/queue_list_model.h"
#include "views/shell/shell_nav_entry.h"
#include "widgets/busy_button.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"

#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QTextLayout>

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr qint64 kLongestStallMs = 2000;

QString megabyteOf(const QString &words)
{
    QString out;
    while (out.size() < 1024 * 1024)
        out += words;
    return out;
}

} // namespace

class BigAnswersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tenThousandLeadsArriveInSlices();
    void workspaceShowsItsFirstPageAtOnce();
    void rowsKeepThePhoneInOrder_data();
    void rowsKeepThePhoneInOrder();
    void badgesStopAt99();
    void megabyteNoteIsShownNotEdited();

private:
    QTemporaryDir _appData;
    ScriptedHttpServer _server;
};

void BigAnswersTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
}

void BigAnswersTest::init()
{
    _server.reset();
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-big");
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
}

void BigAnswersTest::cleanup()
{
    _server.waitUntilQuiet(100, 3000);
}

void BigAnswersTest::tenThousandLeadsArriveInSlices()
{
    // Ten thousand leads, each in a campaign of its own, a few with megabyte texts: about 15 MB.
    const QString bigName = megabyteOf(QStringLiteral("Longname "));
    QList<QJsonObject> leads;
    for (int i = 0; i < 10000; ++i) {
        QJsonObject extra { { "campaign_name", QStringLiteral("Campaign %1").arg(i) },
            { "company", QStringLiteral("Company %1").arg(i) } };
        if (i % 2500 == 0) {
            extra.insert("company", bigName);
            extra.insert("email", bigName);
        }
        leads << leadJson(i + 1, i % 2500 == 1 ? bigName : QStringLiteral("Lead%1").arg(i),
            "Sample", QStringLiteral("+4420794%1").arg(i, 5, 10, QLatin1Char('0')), "new", extra);
    }
    _server.route("GET", "/api/v1/leads", ScriptedResponse::json(200, leadsPage(leads)));
    StallWatch watch;
    std::unique_ptr<LeadsView> view = std::make_unique<LeadsView>();
    QList<int> counts; // rows on screen at each insertion
    connect(view->listModel(), &QAbstractItemModel::rowsInserted, view.get(),
        [&] { counts << view->listModel()->rowCount(); });
    QSignalSpy loaded(view.get(), &LeadsView::leadsLoaded);
    QVERIFY(showActive(view.get()));
    QVERIFY(loaded.wait(60000));
    QCOMPARE(view->listModel()->rowCount(), 10000);
    // Handed over in slices, the list on screen from the first.
    QVERIFY2(counts.size() > 1, qPrintable(QString::number(counts.size())));
    QVERIFY(counts.first() < 10000);
    // Chips for at most fifty campaigns, each a line.
    QCOMPARE(view->groupChipTexts().size(), LeadsView::kMaxChips + 1);
    // Scrolled to the ends and back, the megabyte rows among them.
    view->listView()->scrollToBottom();
    settle();
    view->listView()->scrollToTop();
    settle();
    QVERIFY2(watch.longestStallMs() < kLongestStallMs,
        qPrintable(QStringLiteral("stalled %1 ms").arg(watch.longestStallMs())));
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("leads_ten_thousand")).isEmpty());
}

void BigAnswersTest::workspaceShowsItsFirstPageAtOnce()
{
    auto shell = std::make_unique<DesktopShell>(createWorkPage);
    // Built with the shell: the page it shows; the nine others follow, one per turn.
    QCOMPARE(shell->builtPageCount(), 1);
    QVERIFY(shell->page(DesktopShell::Dashboard));
    QVERIFY(showActive(shell.get()));
    QTRY_COMPARE(shell->builtPageCount(), int(DesktopShell::ScreenCount));
    // Asked for, a page is there at once.
    auto later = std::make_unique<DesktopShell>(createWorkPage);
    QVERIFY(qobject_cast<LeadsView *>(later->page(DesktopShell::Leads)));
    later->selectScreen(DesktopShell::Queue);
    QCOMPARE(later->builtPageCount(), 3);
}

void BigAnswersTest::rowsKeepThePhoneInOrder_data()
{
    QTest::addColumn<QString>("company");
    QTest::newRow("override") << QStringLiteral("\u202EAcme Ltd");
    QTest::newRow("closer and override") << QStringLiteral("\u2069\u202EAcme Ltd");
    QTest::newRow("hebrew") << QStringLiteral("חברה");
}

void BigAnswersTest::rowsKeepThePhoneInOrder()
{
    QFETCH(QString, company);
    const LeadModel lead = LeadModel::fromJson(leadJson(1, "Sam", "Lee", "+447700900123", "new",
        { { "company", company }, { "email", "sam@example.com" } }));
    // As the leads row and the queue row paint them.
    const QString leadsLine = shown::fenced(leadSubtitleLine(lead));
    QVERIFY2(drawnLeftToRight(leadsLine, lead.maskedPhone()), qPrintable(leadsLine));
    QVERIFY2(drawnLeftToRight(leadsLine, QStringLiteral("sam@example.com")), qPrintable(leadsLine));
    const QString queueLine = shown::fenced(QueueListModel::detailOf(lead));
    QVERIFY2(drawnLeftToRight(queueLine, lead.maskedPhone()), qPrintable(queueLine));
}

void BigAnswersTest::badgesStopAt99()
{
    ShellNavEntry entry(QStringLiteral("Notifications"));
    entry.setBadge(4547);
    QCOMPARE(entry.badgePill()->text(), QStringLiteral("99+"));
    QCOMPARE(entry.accessibleDescription(), QStringLiteral("99+"));
    entry.setBadge(7);
    QCOMPARE(entry.badgePill()->text(), QStringLiteral("7"));
    entry.setBadge(-3);
    QVERIFY(entry.badgePill()->isHidden());
}

void BigAnswersTest::megabyteNoteIsShownNotEdited()
{
    QWidget window;
    QVERIFY(showActive(&window, QSize(900, 700)));
    StallWatch watch;
    // One word of a megabyte: an editor laying it out takes tens of seconds.
    const QString note(1024 * 1024, QLatin1Char('n'));
    auto *dialog = new HistoryNotesDialog(
        QStringLiteral("Sam Lee"), QStringLiteral("+44********23"), "BUSY", note, &window);
    dialog->open();
    settle();
    QVERIFY(dialog->editor()->isReadOnly());
    QVERIFY(!dialog->saveButton()->isEnabled());
    QCOMPARE(dialog->editor()->toPlainText().size(), HistoryNotesDialog::kEditableChars + 1);
    QVERIFY(isShown(findByName(dialog, "historyNotesTooLong")));
    QVERIFY(!saveScreenshot(&window, QStringLiteral("history_notes_too_long")).isEmpty());
    dialog->done(QDialog::Rejected);
    delete dialog;
    // An ordinary note stays editable.
    HistoryNotesDialog ordinary(QStringLiteral("Sam Lee"), QStringLiteral("+44********23"), "BUSY",
        QStringLiteral("Wants pricing."), &window);
    QVERIFY(!ordinary.editor()->isReadOnly());
    QVERIFY(ordinary.saveButton()->isEnabled());
    QVERIFY2(watch.longestStallMs() < kLongestStallMs,
        qPrintable(QStringLiteral("stalled %1 ms").arg(watch.longestStallMs())));
}

QTEST_MAIN(BigAnswersTest)
#include "big_answers_test.moc"
