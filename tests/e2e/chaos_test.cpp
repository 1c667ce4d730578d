// The client against a CRM server whose answers a proxy changes a third of the time (invalid UTF-8,
// deep JSON, huge arrays and strings, wrong types, nulls, missing keys, absurd numbers and dates,
// direction overrides, HTML error pages, cut connections, drips and hangs): driven through every
// page and the dialogs they open, it must neither crash nor leave the window without a turn of its
// event loop for two seconds. In a sanitizer build a memory error or undefined behaviour ends the
// run as well.
//
// TAVRO_CHAOS_SEED picks the mutations (a fixed one by default, so a failure can be replayed);
// TAVRO_CHAOS_CYCLES the rounds through the pages.

#include "chaos_proxy.h"
#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/calls/call_session.h"
#include "crm_server_process.h"
#include "shell_probe.h"
#include "stall_watch.h"
#include "views/calls/active_call_dialog.h"
#include "views/history/history_notes_dialog.h"
#include "views/history/history_view.h"
#include "views/leads/contact_form_dialog.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/leads/leads_view.h"
#include "views/messages/messages_view.h"
#include "views/navigation/navigator.h"
#include "views/notifications/notification_center_view.h"
#include "views/queue/queue_view.h"
#include "views/scheduler/scheduler_view.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString kAgent = QStringLiteral("agent@tavro.test");
// The window must turn its event loop at least this often, whatever the server sends.
constexpr qint64 kLongestStallMs = 2000;

} // namespace

class ChaosTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyPageAndDialogSurvivesAChangingServer();

private:
    // Lets the window run for `ms`, then fails when it stalled meanwhile.
    void _run(int ms, const QString &what);
    void _checkStalls();
    void _closeDialogs();
    void _visitPage(int index);
    void _pageActions(int index);
    QString _proxyLogTail() const;

    QTemporaryDir _appData;
    QTemporaryDir _work;
    CrmServerProcess _server;
    QProcess _proxy;
    QString _proxyUrl;
    std::unique_ptr<DesktopShell> _shell;
    std::unique_ptr<StallWatch> _watch;
    QString _where;
    quint32 _seed = 0;
};

void ChaosTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_work.isValid());
    QVERIFY2(_server.start(), _server.output().constData());
    bool seeded = false;
    _seed = qEnvironmentVariable("TAVRO_CHAOS_SEED").toUInt(&seeded);
    if (!seeded)
        _seed = 27;
    const QString program
        = qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/tests/chaos_proxy");
    _proxy.setProcessChannelMode(QProcess::SeparateChannels);
    _proxy.start(program,
        { QStringLiteral("--upstream"), _server.baseUrl(), QStringLiteral("--seed"),
            QString::number(_seed), QStringLiteral("--rate"), QStringLiteral("0.33"),
            // Signing in is not what is tried here; everything after it is.
            QStringLiteral("--spare"), QStringLiteral("/api/v1/auth/login"),
            QStringLiteral("--log"), _work.filePath(QStringLiteral("mutations.log")) });
    QVERIFY2(_proxy.waitForStarted(10000), qPrintable(program));
    QVERIFY(waitFor([this] { return _proxy.canReadLine(); }, 15000));
    const QByteArray line = _proxy.readLine().trimmed();
    QVERIFY2(line.startsWith("LISTENING "), line.constData());
    _proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.mid(10)));
    qputenv("TAVRO_API_BASE_URL", _proxyUrl.toUtf8());
    qInfo("chaos seed %u", _seed);
}

void ChaosTest::cleanupTestCase()
{
    _shell.reset();
    _proxy.kill();
    _proxy.waitForFinished(5000);
}

QString ChaosTest::_proxyLogTail() const
{
    QFile log(_work.filePath(QStringLiteral("mutations.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = log.readAll().split('\n');
    return QString::fromUtf8(lines.mid(qMax(0, int(lines.size()) - 12)).join('\n'));
}

void ChaosTest::_checkStalls()
{
    const qint64 stall = _watch->longestStallMs();
    if (stall >= kLongestStallMs) {
        QFAIL(qPrintable(QStringLiteral("the window stalled %1 ms while: %2 (seed %3)\nlast "
                                        "changes:\n%4")
                             .arg(stall)
                             .arg(_watch->longestStallAt())
                             .arg(_seed)
                             .arg(_proxyLogTail())));
    }
}

void ChaosTest::_run(int ms, const QString &what)
{
    _where = what;
    _watch->mark(what);
    constexpr int kStepMs = 250;
    for (int waited = 0; waited < ms; waited += kStepMs) {
        QTest::qWait(qMin(kStepMs, ms - waited));
        Clock::advance(6 * kStepMs);
    }
}

void ChaosTest::_closeDialogs()
{
    // Every dialog the pages opened, closed as the agent would cancel it.
    for (int round = 0; round < 3; ++round) {
        const QList<QDialog *> dialogs = _shell->window()->findChildren<QDialog *>();
        bool any = false;
        for (QDialog *dialog : dialogs) {
            if (dialog->isVisible()) {
                any = true;
                dialog->done(QDialog::Rejected);
            }
        }
        if (!any)
            return;
        _run(300, QStringLiteral("closing dialogs"));
    }
}

void ChaosTest::_pageActions(int index)
{
    QWidget *page = _shell->page(index);
    const QString name = DesktopShell::screenLabels().at(index);
    // The page's own refresh, twice in quick succession: overlapping loads.
    for (QToolButton *button : page->findChildren<QToolButton *>()) {
        if (button->objectName().endsWith(QLatin1String("RefreshButton"))
            || button->objectName() == QLatin1String("messagesSyncButton")) {
            button->click();
            button->click();
        }
    }
    _run(1200, name + QStringLiteral(": refresh"));

    if (auto *leads = qobject_cast<LeadsView *>(page)) {
        if (leads->listView()->model()->rowCount() > 0) {
            leads->listView()->setFocus();
            leads->listView()->setCurrentIndex(leads->listView()->model()->index(0, 0));
            QTest::keyClick(leads->listView(), Qt::Key_Return);
            _run(1500, name + QStringLiteral(": contact profile"));
            _closeDialogs();
        }
        if (leads->saveContactButton()->isVisible()) {
            leads->saveContactButton()->click();
            _run(600, name + QStringLiteral(": contact form"));
            _closeDialogs();
        }
    } else if (auto *history = qobject_cast<HistoryView *>(page)) {
        if (history->list()->model()->rowCount() > 0) {
            history->runAction(0, HistoryRowDelegate::Action::EditNotes);
            _run(800, name + QStringLiteral(": notes dialog"));
            _closeDialogs();
        }
    } else if (auto *queue = qobject_cast<QueueView *>(page)) {
        auto *list = findByName<QListView>(queue, "queueList");
        if (list->model()->rowCount() > 0) {
            list->setFocus();
            list->setCurrentIndex(list->model()->index(0, 0));
            QTest::keyClick(list, Qt::Key_Return);
            _run(2500, name + QStringLiteral(": call from the queue"));
            _closeDialogs();
        }
    } else if (auto *scheduler = qobject_cast<SchedulerView *>(page)) {
        for (const QString &chip :
            { QStringLiteral("due"), QStringLiteral("upcoming"), QStringLiteral("all") }) {
            if (auto *button
                = scheduler->findChild<QPushButton *>(QStringLiteral("schedulerFilter_") + chip))
                button->click();
            _run(500, name + QStringLiteral(": filter ") + chip);
        }
        if (auto *book
            = scheduler->findChild<QPushButton *>(QStringLiteral("schedulerBookButton"))) {
            book->click();
            _run(1200, name + QStringLiteral(": booking dialog"));
            _closeDialogs();
        }
    } else if (auto *messages = qobject_cast<MessagesView *>(page)) {
        if (messages->threadList()->model()->rowCount() > 0) {
            messages->selectRow(0);
            _run(800, name + QStringLiteral(": conversation"));
        }
        if (auto *button
            = messages->findChild<QPushButton *>(QStringLiteral("messagesNewButton"))) {
            button->click();
            _run(600, name + QStringLiteral(": new message dialog"));
            _closeDialogs();
        }
    }
}

void ChaosTest::_visitPage(int index)
{
    const QString name = DesktopShell::screenLabels().at(index);
    _watch->mark(QStringLiteral("showing ") + name);
    _shell->selectScreen(index);
    _run(1200, name);
    _checkStalls();
    if (QTest::currentTestFailed())
        return;
    _pageActions(index);
    _checkStalls();
}

void ChaosTest::everyPageAndDialogSurvivesAChangingServer()
{
    QVERIFY(signInFresh(_proxyUrl, kAgent, CrmServerProcess::demoPassword()));
    // The program clock runs six times as fast: the shell's and the pages' refreshes come every
    // few seconds, and the talk timers and countdowns run as well.
    Clock::setFixed(Clock::now());
    _watch = std::make_unique<StallWatch>();
    _watch->mark(QStringLiteral("opening the workspace"));
    _shell = openShell();
    _run(1500, QStringLiteral("the workspace's first refresh"));
    _checkStalls();

    bool cyclesSet = false;
    const int cycles = qMax(1, qEnvironmentVariable("TAVRO_CHAOS_CYCLES").toInt(&cyclesSet));
    for (int cycle = 0; cycle < (cyclesSet ? cycles : 2); ++cycle) {
        for (int index = 0; index < DesktopShell::ScreenCount; ++index) {
            _visitPage(index);
            if (QTest::currentTestFailed())
                return;
        }
        // A call dialog for whatever lead the server sends, opened as a page opens it.
        LeadModel lead(0, QString(1024 * 1024, QLatin1Char('n')) + QStringLiteral(" Chaos"),
            QStringLiteral("+447700900123"), QStringLiteral("new"), 50);
        _watch->mark(QStringLiteral("the call dialog of a lead with a megabyte name"));
        CallSession session(lead, 0, std::nullopt);
        _shell->navigator()->presentCall(&session);
        session.begin();
        _run(2500, QStringLiteral("the call dialog of a lead with a megabyte name"));
        _closeDialogs();
        session.close();
        _checkStalls();
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("longest stall %lld ms (%s)", _watch->longestStallMs(),
        qPrintable(_watch->longestStallAt()));
    // Still signed in: only the sign-in answer was spared, and no answer may end the session.
    QVERIFY(ApiService::instance()->isAuthenticated());
    const QString shot = saveScreenshot(_shell.get(), QStringLiteral("chaos_workspace"));
    QVERIFY(!shot.isEmpty());
    _shell.reset();
    Clock::setFixed({});
    QVERIFY2(_proxy.state() == QProcess::Running,
        qPrintable(QStringLiteral("the proxy ended early (exit %1):\n%2")
                       .arg(_proxy.exitCode())
                       .arg(QString::fromUtf8(_proxy.readAllStandardError().right(4000)))));
}

QTEST_MAIN(ChaosTest)
#include "chaos_test.moc"
