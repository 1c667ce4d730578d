// What the largest answers cost the window, each against a floor measured in the same run in
// alternating rounds (medians):
//   call_dialog  the active call dialog's first frame for a lead with a 1 MB name (in the header
//                and, through the pitch script, in a wrapping label) against the same dialog for a
//                short name;
//   history      the call history's first screen with 1 MB notes in every row against the same
//                page with short notes (the page handed over again: reset, layout, paint);
//   workspace    the workspace's first frame once signed in against the frame of the shell with no
//                pages built (the sidebar beside an empty page area).
//
// Prints "<measure> big_us=<n> floor_us=<n> ratio=<x>" per measure.

#include "bench_probe.h"
#include "canned_responder.h"
#include "core/api/api_service.h"
#include "core/calls/call_session.h"
#include "main/tavro_desktop_crm_app.h"
#include "main/work_pages.h"
#include "views/calls/active_call_dialog.h"
#include "views/history/history_list_model.h"
#include "views/history/history_view.h"
#include "views/shell/desktop_shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tavro;

namespace {

const QString kMegabyte = [] {
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    QString out;
    while (out.size() < 1024 * 1024)
        out += words;
    return out;
}();

QByteArray historyPage(int rows, const QString &notes)
{
    QJsonArray items;
    for (int i = 0; i < rows; ++i)
        items.append(QJsonObject { { "id", i + 1 }, { "lead_id", i + 1 },
            { "lead_name", QStringLiteral("Lead%1 Sample").arg(i) },
            { "lead_phone", QStringLiteral("+442079400%1").arg(i, 3, 10, QLatin1Char('0')) },
            { "disposition", "interested" }, { "duration_seconds", 42 }, { "notes", notes } });
    return QJsonDocument(QJsonObject { { "status", "success" },
                             { "data",
                                 QJsonObject { { "items", items }, { "total", rows },
                                     { "current_page", 1 }, { "last_page", 1 } } } })
        .toJson(QJsonDocument::Compact);
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void settle(int turns = 5)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

void report(const char *name, const QList<qint64> &big, const QList<qint64> &floor)
{
    const qint64 b = median(big), f = median(floor);
    std::printf("%s big_us=%lld floor_us=%lld ratio=%.2f\n", name, qint64(b), qint64(f),
        double(b) / double(qMax<qint64>(1, f)));
    std::fflush(stdout);
}

// Microseconds from building the dialog to its first frame painted into an image.
qint64 callDialogFrame(QWidget *host, const LeadModel &lead)
{
    QElapsedTimer clock;
    clock.start();
    CallSession session(lead, 0, std::nullopt);
    auto *dialog = new ActiveCallDialog(&session, host);
    dialog->open();
    const QImage frame = host->grab().toImage();
    const qint64 us = clock.nsecsElapsed() / 1000;
    dialog->done(0);
    delete dialog;
    settle();
    return frame.isNull() ? -1 : us;
}

// Microseconds to draw the page's first screen again from the page it holds.
qint64 historyFrame(HistoryView *page)
{
    QElapsedTimer clock;
    clock.start();
    page->model()->setItems(page->model()->items());
    page->list()->doItemsLayout();
    const QImage frame = page->grab().toImage();
    return frame.isNull() ? -1 : clock.nsecsElapsed() / 1000;
}

std::unique_ptr<HistoryView> loadedHistory(CannedResponder &responder, const QString &notes)
{
    responder.route("/calls/history") = historyPage(12, notes);
    auto page = std::make_unique<HistoryView>();
    page->resize(1280, 800);
    page->show();
    QElapsedTimer wait;
    wait.start();
    while (page->model()->rowCount() == 0 && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
    page->grab();
    return page;
}

// Microseconds from building the workspace (or the shell's frame alone) to its first frame.
qint64 workspaceFrame(bool pages)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QWidget> window;
    if (pages)
        window = std::make_unique<DesktopShell>(createWorkPage);
    else
        window = std::make_unique<DesktopShell>([](int) -> QWidget * { return nullptr; });
    window->resize(1280, 800);
    window->show();
    const QImage frame = window->grab().toImage();
    const qint64 us = clock.nsecsElapsed() / 1000;
    window.reset();
    settle(20);
    return frame.isNull() ? -1 : us;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("TAVRO_TEST_MODE", "1");
    QApplication application(argc, argv);
    TavroDesktopCrmApp::applyTheme();
    CannedResponder responder;
    responder.route("/calls/history") = "{\"status\":\"success\",\"data\":{\"items\":[]}}";
    if (!responder.listen(QHostAddress::LocalHost, 0))
        return 1;
    ApiService *api = ApiService::instance();
    api->baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(responder.serverPort());
    api->token = QStringLiteral("bench-token");
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    // The pitch script puts the lead's name in the dialog's wrapping label.
    api->scripts = { QJsonObject { { "name", "Intro" },
        { "greeting", "Hi {name}, this is {agent_name} from Tavro about {company}." } } };
    const int rounds = qMax(3, qEnvironmentVariableIntValue("BENCH_ROUNDS"));

    // The call dialog.
    {
        QWidget host;
        host.resize(1280, 900);
        host.show();
        settle();
        LeadModel::Details details;
        details.company = QStringLiteral("Acme Foods");
        const LeadModel small(31, QStringLiteral("Maya"), QStringLiteral("+14155550123"),
            QStringLiteral("contacted"), 80, details);
        const LeadModel big(31, kMegabyte, QStringLiteral("+14155550123"),
            QStringLiteral("contacted"), 80, details);
        callDialogFrame(&host, small);
        callDialogFrame(&host, big);
        QList<qint64> floor, large;
        for (int round = 0; round < rounds * 3; ++round) {
            floor << callDialogFrame(&host, small);
            large << callDialogFrame(&host, big);
        }
        report("call_dialog", large, floor);
    }

    // The history page.
    {
        const QString shortNotes
            = QStringLiteral("Discussed pricing; wants a follow-up next week.");
        const std::unique_ptr<HistoryView> smallPage = loadedHistory(responder, shortNotes);
        const std::unique_ptr<HistoryView> bigPage = loadedHistory(responder, kMegabyte);
        if (smallPage->model()->rowCount() != 12 || bigPage->model()->rowCount() != 12) {
            std::fprintf(stderr, "big_answers_bench: the history pages did not load\n");
            return 2;
        }
        QList<qint64> floor, large;
        for (int round = 0; round < rounds * 3; ++round) {
            floor << historyFrame(smallPage.get());
            large << historyFrame(bigPage.get());
        }
        report("history", large, floor);
    }

    // The workspace after sign-in.
    {
        workspaceFrame(false);
        workspaceFrame(true);
        QList<qint64> floor, large;
        for (int round = 0; round < rounds; ++round) {
            floor << workspaceFrame(false);
            large << workspaceFrame(true);
        }
        report("workspace", large, floor);
    }
    return 0;
}
