// Long lists on the messages screen and the notification centre. The services are filled from a
// scripted server inside this process, then signed out so the screens' own loads stay off the
// clock. "First screen" is building the page, showing it and painting it once; each measure keeps
// the best of a few rounds. Scroll frames move the list by a screenful at a time across its whole
// length and paint at once; the worst frame counts.
//
// Times are the CPU time of the UI thread, so other load on a shared machine does not count as
// frame time; BENCH_WALL=1 measures wall-clock time instead.
//
// Prints one line per measure and "feeds_screens_bench: PASS" or "FAIL".

#include "core/api/api_service.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/session/platform/secret_service_key.h"
#include "main/tavro_desktop_crm_app.h"
#include "scripted_http_server.h"
#include "widgets/lazy_row_view.h"
#include "views/messages/messages_view.h"
#include "views/notifications/notification_center_view.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <qcorotask.h>

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr int kRounds = 5;

// Milliseconds on the measuring clock.
class Stopwatch {
public:
    Stopwatch() : _wall(qEnvironmentVariableIsSet("BENCH_WALL")), _start(now()) { }
    double elapsedMs() const { return now() - _start; }

private:
    double now() const
    {
        timespec time {};
        clock_gettime(_wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &time);
        return time.tv_sec * 1000.0 + time.tv_nsec / 1e6;
    }
    bool _wall;
    double _start;
};
bool g_ok = true;

QByteArray historyRow(int thread, int message, const QByteArray &body)
{
    return R"({"id":)" + QByteArray::number(thread * 100000 + message) + R"(,"thread_id":)"
        + QByteArray::number(thread) + R"(,"phone_number":"+4477009)"
        + QByteArray::number(10000 + thread) + R"(","contact_name":"Contact )"
        + QByteArray::number(thread) + R"(","body":")" + body + R"(","direction":")"
        + (message % 2 ? "inbound" : "outbound")
        + R"(","status":"delivered","channel":"sms","created_at":"2026-03-05T09:)"
        + QByteArray::number(10 + message % 50) + R"(:00"})";
}

QByteArray history(int threads, int messagesEach, const QByteArray &body)
{
    QByteArrayList rows;
    for (int t = 0; t < threads; ++t) {
        for (int m = 0; m < messagesEach; ++m)
            rows << historyRow(t, m,
                body.isEmpty() ? "Message " + QByteArray::number(m) + " with a few words to wrap"
                               : body);
    }
    return R"({"status":"success","data":{"items":[)" + rows.join(',') + "]}}";
}

QByteArray callbacks(int count)
{
    QByteArrayList rows;
    for (int i = 0; i < count; ++i) {
        rows << R"({"id":)" + QByteArray::number(i + 1) + R"(,"lead_id":)"
                + QByteArray::number(i + 1) + R"(,"title":"Callback )" + QByteArray::number(i)
                + R"(","notes":"Dialed +447700900123 earlier","scheduled_at":"2026-03-05T10:00:00","status":"pending",)"
                + R"("lead":{"id":)" + QByteArray::number(i + 1)
                + R"(,"first_name":"Lead","last_name":")" + QByteArray::number(i)
                + R"(","phone":"+447700900123"}})";
    }
    return R"({"status":"success","data":{"scheduled_calls":[)" + rows.join(',') + "]}}";
}

// Signs in, lets the services load what the server holds now, then signs out.
bool fill(ScriptedHttpServer &server, const QByteArray &smsHistory, const QByteArray &calls)
{
    server.route("GET", "/api/v1/companion/sms/history", ScriptedResponse::json(200, smsHistory));
    server.route("GET", "/api/v1/scheduler/scheduled-calls", ScriptedResponse::json(200, calls));
    ApiService *api = ApiService::instance();
    api->token = QStringLiteral("bench-token");
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
    QCoro::waitFor(MessagingService::instance()->loadRealConversations());
    QCoro::waitFor(NotificationService::instance()->loadRealNotifications());
    QCoreApplication::processEvents();
    api->token.reset();
    return true;
}

double firstScreenMs(const std::function<QWidget *()> &make)
{
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const Stopwatch timer;
        std::unique_ptr<QWidget> page(make());
        page->resize(1280, 800);
        page->show();
        QCoreApplication::processEvents();
        page->repaint();
        best = qMin(best, timer.elapsedMs());
        page.reset();
        QCoreApplication::processEvents();
    }
    return best;
}

// The worst frame while the list moves a screenful at a time (as Page Down does) from top to
// bottom and back. A scroll repaints the list, not the page around it.
double worstScrollMs(QAbstractScrollArea *list)
{
    QScrollBar *bar = list->verticalScrollBar();
    const int page_ = qMax(1, list->viewport()->height());
    const int maximum = bar->maximum();
    const int steps = qBound(1, maximum / page_, 400);
    const int stride = qMax(1, maximum / steps);
    list->viewport()->repaint();
    double worst = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i <= steps; ++i) {
            const Stopwatch timer;
            bar->setValue(pass == 0 ? i * stride : maximum - i * stride);
            QCoreApplication::processEvents();
            // What the running event loop does between frames: rows scrolled away are deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            list->viewport()->repaint();
            const double ms = timer.elapsedMs();
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE") && ms > 16)
                std::printf("  slow frame: pass %d step %d of %d, %.2f ms\n", pass, i, steps, ms);
            worst = qMax(worst, ms);
        }
    }
    return worst;
}

void report(const char *what, double value, double floor, double limit, bool ratio)
{
    const bool ok = ratio ? value <= floor * limit : value <= limit;
    g_ok = g_ok && ok;
    if (ratio)
        std::printf("%-34s %8.2f ms  floor %8.2f ms  ratio %.2f (limit < %.1f)  %s\n", what, value,
            floor, value / qMax(0.001, floor), limit, ok ? "ok" : "OVER");
    else
        std::printf("%-34s %8.2f ms  floor %8.2f ms  (limit %.0f ms)  %s\n", what, value, floor,
            limit, ok ? "ok" : "OVER");
}

double emptyFrameMs()
{
    QWidget empty;
    empty.resize(1280, 800);
    empty.show();
    QCoreApplication::processEvents();
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const Stopwatch timer;
        empty.repaint();
        best = qMin(best, timer.elapsedMs());
    }
    return best;
}

struct Measure {
    double first = 0;
    double scroll = 0;
};

Measure messages(
    ScriptedHttpServer &server, int threads, int messagesEach, const QByteArray &body = {})
{
    fill(server, history(threads, messagesEach, body), callbacks(0));
    Measure measure;
    measure.first = firstScreenMs([] { return new MessagesView; });
    MessagesView page;
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();
    measure.scroll = worstScrollMs(messagesEach > 1 ? page.messageList() : page.threadList());
    return measure;
}

Measure feed(ScriptedHttpServer &server, int entries)
{
    fill(server, history(0, 0, {}), callbacks(entries));
    Measure measure;
    measure.first = firstScreenMs([] { return new NotificationCenterView; });
    NotificationCenterView page;
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();
    measure.scroll = worstScrollMs(page.feedList());
    return measure;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    TavroDesktopCrmApp::applyTheme();
    ScriptedHttpServer server;
    if (!server.listen())
        return 2;
    server.route("GET", "/api/v1/leads",
        ScriptedResponse::json(200, R"({"status":"success","data":{"data":[]}})"));
    server.route("GET", "/api/v1/calls/history",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"items":[],"total":0,"current_page":1,"last_page":1}})"));
    ApiService::instance()->baseUrl = server.baseUrl();

    // Warm-up: fonts, style sheets and icons are loaded once per process, not per screen.
    messages(server, 5, 2);
    feed(server, 5);

    const double frameFloor = emptyFrameMs();
    const Measure threadsSmall = messages(server, 50, 1);
    const Measure threadsLarge = messages(server, 10000, 1);
    const Measure talkSmall = messages(server, 1, 50);
    const Measure talkLarge = messages(server, 1, 2000);
    const Measure huge = messages(
        server, 1, 1, QByteArray(100 * 1024, 'w').replace(QByteArray(8, 'w'), "wwwwwww "));
    const Measure feedSmall = feed(server, 50);
    const Measure feedLarge = feed(server, 10000);

    report("threads 10000 first screen", threadsLarge.first, threadsSmall.first, 2.0, true);
    report("threads 10000 worst scroll frame", threadsLarge.scroll, frameFloor, 16, false);
    report("conversation 2000 first screen", talkLarge.first, talkSmall.first, 2.0, true);
    report("conversation 2000 worst scroll frame", talkLarge.scroll, frameFloor, 16, false);
    report("message 100 KB first screen", huge.first, talkSmall.first, 50, false);
    report("message 100 KB worst scroll frame", huge.scroll, frameFloor, 50, false);
    report("feed 10000 first screen", feedLarge.first, feedSmall.first, 2.0, true);
    report("feed 10000 worst scroll frame", feedLarge.scroll, frameFloor, 16, false);
    std::printf("feeds_screens_bench: %s\n", g_ok ? "PASS" : "FAIL");
    return g_ok ? 0 : 1;
}
