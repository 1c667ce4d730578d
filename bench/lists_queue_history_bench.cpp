// The queue and history pages with long lists: each page loads N entries from a local HTTP
// responder, then the first screen is drawn again from the handed-over list (model reset, layout,
// paint) and the list is scrolled screen by screen. The 50-entry page measured in the same run is
// the floor the 10,000-entry page is compared with.
//
// Prints per page and size: "<page> n=<N> first_ms=<x> max_frame_ms=<x> rss_kb=<n>".

#include "bench_probe.h"
#include "canned_responder.h"
#include "core/api/api_service.h"
#include "main/tavro_desktop_crm_app.h"
#include "views/history/history_list_model.h"
#include "views/history/history_view.h"
#include "views/queue/queue_list_model.h"
#include "views/queue/queue_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

namespace {

// Builds `count` queue entries, each with id i+1 and a nested lead; the phone's index is
// zero-padded to five digits, so i=7 gives "+442079400007", and the company is null for every i
// divisible by 3.
QList<QJsonObject> queueEntries(int count)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i) {
        out.append(QJsonObject { { "id", i + 1 },
            { "lead",
                QJsonObject { { "id", i + 1 }, { "first_name", QStringLiteral("Lead%1").arg(i) },
                    { "last_name", "Sample" },
                    { "phone", QStringLiteral("+4420794%1").arg(i, 5, 10, QLatin1Char('0')) },
                    { "company",
                        i % 3 ? QJsonValue(QStringLiteral("Company %1").arg(i)) : QJsonValue() },
                    { "status", "new" }, { "lead_score", 50 } } } });
    }
    return out;
}

// Builds `count` call-history items; dispositions cycle every six items, and duration is
// (i*37)%900, so i=30 gives 1110%900 = 210 seconds.
QList<QJsonObject> historyItems(int count)
{
    static const char *dispositions[] = { "interested", "callback_requested", "busy", "no_answer",
        "not_interested", "wrong_number" };
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i) {
        QJsonObject item { { "id", i + 1 }, { "lead_id", i + 1 },
            { "lead_name", QStringLiteral("Lead%1 Sample").arg(i) },
            { "lead_phone", QStringLiteral("+4420794%1").arg(i, 5, 10, QLatin1Char('0')) },
            { "source", "direct_mobile_relay" }, { "disposition", dispositions[i % 6] },
            { "duration_seconds", (i * 37) % 900 },
            { "notes",
                i % 4 ? QStringLiteral("Discussed the offer in detail; wants a follow-up with "
                                       "pricing for %1 seats next week.")
                            .arg(i % 50)
                      : QString() },
            { "has_recording", i % 3 == 0 } };
        // The same i%3==0 test sets has_recording above, so the flag and the nested recording
        // object always agree.
        if (i % 3 == 0)
            item.insert("recording",
                QJsonObject { { "id", i + 1 }, { "stream_url", "/rec" },
                    { "ai_summary", "Customer is interested and asked for a quote." },
                    { "ai_objections", QJsonArray { "Price", "Timing" } },
                    { "transcript_text", "Agent: Hello. Customer: Hi, tell me more." } });
        out.append(item);
    }
    return out;
}

// Wraps `data` in the success envelope that the responder serves for a route.
QByteArray envelope(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } })
        .toJson(QJsonDocument::Compact);
}

QJsonArray arrayOf(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &o : list)
        array.append(o);
    return array;
}

// Milliseconds and kilobytes for one page at one size; firstMs is the best of five redraws and
// maxFrameMs the worst of 80 scroll steps.
struct Result {
    double firstMs = 0;
    double maxFrameMs = 0;
    long rssKb = 0;
};

// `make` builds the page, `listOf` finds its item view, and `reset` hands the already loaded data
// to the page's model again, so the timed redraw excludes the network and JSON reading.
template<class Page, class Reset>
Result measure(QAbstractItemView *(*listOf)(Page *), Reset reset, const char *loadedSignalName,
    Page *(*make)())
{
    Q_UNUSED(loadedSignalName);
    Result result;
    // The resident size before the page exists; rssKb is the growth from here to the end of
    // scrolling, while the page is still alive.
    const long before = tavro::host::residentKb();
    Page *page = make();
    page->resize(1280, 800);
    page->show();
    QAbstractItemView *list = listOf(page);
    QElapsedTimer wait;
    wait.start();
    // Waits for the page's own load through the responder to fill the model, giving up after 20
    // seconds; polling the row count stands in for the loaded signal, whose name goes unused.
    while (list->model()->rowCount() == 0 && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // One untimed render, so the first timed run does not pay for painting the page for the first
    // time.
    page->grab();
    // The first screen, drawn again from the list the page was handed: best of five.
    result.firstMs = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        reset(page);
        // What the event loop does next: lays out the rows of the first screen (the first batch).
        list->doItemsLayout();
        page->grab();
        result.firstMs = std::min(result.firstMs, timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    // Scrolling a screen at a time, and a wheel step at a time.
    QScrollBar *bar = list->verticalScrollBar();
    for (int step = 0; step < 80; ++step) {
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        // Even steps move a page and odd steps a single step, starting with a page at step 0, so
        // the 80 steps are 40 of each.
        bar->setValue(bar->value() + (step % 2 ? bar->singleStep() : bar->pageStep()));
        list->viewport()->grab();
        result.maxFrameMs = std::max(result.maxFrameMs, timer.nsecsElapsed() / 1e6);
        // 16000000 ns is 16 ms; with BENCH_TRACE set, each slower step is printed with its
        // position.
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && timer.nsecsElapsed() > 16000000)
            std::printf("slow step %d value %d max %d: %.1f\n", step, bar->value(), bar->maximum(),
                timer.nsecsElapsed() / 1e6);
    }
    result.rssKb = tavro::host::residentKb() - before;
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        std::printf("top row %d, bar %d of %d\n", list->indexAt(QPoint(5, 5)).row(), bar->value(),
            bar->maximum());
    delete page;
    // Lets deferred deletions and pending events run before the next page is built, so they do not
    // land in its timing.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application is constructed, so it is in the environment from start-up on.
    qputenv("TAVRO_TEST_MODE", "1");
    QApplication application(argc, argv);
    tavro::TavroDesktopCrmApp::applyTheme();
    CannedResponder responder;
    // Port 0 lets the system pick a free port, which is then written into the base URL.
    if (!responder.listen(QHostAddress::LocalHost, 0))
        return 1;
    tavro::ApiService *api = tavro::ApiService::instance();
    api->baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(responder.serverPort());
    api->token = QStringLiteral("bench-token");

    // BENCH_ROUNDS is used only when positive, and never below 2; unset or zero gives 4 rounds.
    const int rounds = qMax(2,
        qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("BENCH_ROUNDS")
            : 4);
    QList<int> counts;
    for (int round = 0; round < rounds; ++round)
        counts << 50 << 10000;
    for (const int count : counts) {
        const QList<QJsonObject> queue = queueEntries(count);
        // The page reads its entries once when they arrive; the first screen is drawn from them.
        const QList<tavro::QueueEntry> entries = tavro::QueueEntry::listFromJson(queue);
        const QList<QJsonObject> history = historyItems(count);
        // The routes are replaced for each size before the pages are built, so each page's own
        // load receives exactly `count` entries.
        responder.route("/dialer/queue")
            = envelope(QJsonObject { { "items", arrayOf(queue) }, { "total", count } });
        responder.route("/calls/history") = envelope(QJsonObject { { "items", arrayOf(history) },
            { "total", count }, { "current_page", 1 }, { "last_page", 1 } });

        const Result q = measure<tavro::QueueView>(
            [](tavro::QueueView *p) -> QAbstractItemView * {
                return p->findChild<QListView *>(QStringLiteral("queueList"));
            },
            [&entries](tavro::QueueView *p) {
                auto *list = p->findChild<QListView *>(QStringLiteral("queueList"));
                // The view's model is cast to QueueListModel to set the pre-parsed entries
                // directly.
                static_cast<tavro::QueueListModel *>(list->model())->setEntries(entries);
            },
            "queueLoaded", [] { return new tavro::QueueView; });
        std::printf("queue n=%d first_ms=%.3f max_frame_ms=%.3f rss_kb=%ld\n", count, q.firstMs,
            q.maxFrameMs, q.rssKb);
        const Result h = measure<tavro::HistoryView>(
            [](tavro::HistoryView *p) -> QAbstractItemView * { return p->list(); },
            [&history](tavro::HistoryView *p) { p->model()->setItems(history); }, "historyLoaded",
            [] { return new tavro::HistoryView; });
        std::printf("history n=%d first_ms=%.3f max_frame_ms=%.3f rss_kb=%ld\n", count, h.firstMs,
            h.maxFrameMs, h.rssKb);
        // Flushed after each size so the lines appear as they are measured when stdout is a pipe.
        std::fflush(stdout);
    }
    return 0;
}
