// The active call dialog against crm-server (TAVRO_API_BASE_URL): the time to its first painted
// frame against an empty overlay dialog of the same size, scripts and templates already cached,
// measured in alternating rounds, each keeping its median; then resident memory growth over ten
// minutes' worth of 800 ms status polls (750), the program clock pinned and moved 800 ms every
// 20 ms, after a first run of the same length has brought the heap to its working size.
//
// Prints "first_frame dialog_us=<n> empty_us=<n> ratio=<x>" and
// "polling polls=<n> rss_start_kb=<n> rss_end_kb=<n> growth_kb=<n>".

#include "bench_probe.h"
#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/calls/call_session.h"
#include "core/session/platform/secret_service_key.h"
#include "main/tavro_desktop_crm_app.h"
#include "views/calls/active_call_dialog.h"
#include "widgets/card.h"
#include "widgets/overlay_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <qcorotask.h>

using namespace tavro;

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Microseconds from construction to the first frame painted into an image.
QSize s_cardSize;

qint64 firstFrame(QWidget *host, bool dialog, const LeadModel &lead, qint64 callId)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<CallSession> session;
    if (dialog)
        session = std::make_unique<CallSession>(lead, callId, std::nullopt);
    OverlayDialog *shown
        = dialog ? new ActiveCallDialog(session.get(), host) : new OverlayDialog(host, 640);
    // The floor is an empty card of the dialog's own size: the dimmed window, the card and its
    // shadow cost the same in both.
    if (!dialog && s_cardSize.isValid())
        shown->card()->setFixedSize(s_cardSize);
    if (qEnvironmentVariableIsSet("BENCH_SPLIT"))
        std::fprintf(
            stderr, "%s built %lld us\n", dialog ? "dialog" : "empty", clock.nsecsElapsed() / 1000);
    shown->open();
    if (qEnvironmentVariableIsSet("BENCH_SPLIT"))
        std::fprintf(stderr, "%s opened %lld us\n", dialog ? "dialog" : "empty",
            clock.nsecsElapsed() / 1000);
    const QImage frame = host->grab().toImage();
    if (dialog)
        s_cardSize = shown->card()->size();
    const qint64 us = clock.nsecsElapsed() / 1000;
    shown->done(0);
    delete shown;
    if (session)
        session->close();
    return frame.isNull() ? -1 : us;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    TavroDesktopCrmApp::applyTheme();
    ApiService *api = ApiService::instance();
    if (!QCoro::waitFor(api->login(
            QStringLiteral("agent@tavro.test"), qEnvironmentVariable("CRM_SEED_PASSWORD")))) {
        std::fprintf(
            stderr, "call_dialog_bench: sign-in failed against %s\n", qPrintable(api->baseUrl));
        return 2;
    }
    const std::optional<qint64> callId = QCoro::waitFor(
        api->initiateCall(QStringLiteral("+14155550123"), QStringLiteral("android_app_sim")));
    if (!callId) {
        std::fprintf(stderr, "call_dialog_bench: the call could not be registered\n");
        return 2;
    }
    QCoro::waitFor(api->fetchCallScripts());
    QCoro::waitFor(api->fetchMessageTemplates());
    LeadModel::Details details;
    details.company = QStringLiteral("Acme Foods");
    const LeadModel lead(31, QStringLiteral("Maya"), QStringLiteral("+14155550123"),
        QStringLiteral("contacted"), 80, details);

    QWidget host;
    host.resize(1280, 900);
    host.show();
    wait(300);
    // Warm both paths (fonts, style sheets), then alternate.
    firstFrame(&host, false, lead, *callId);
    firstFrame(&host, true, lead, *callId);
    QList<qint64> empty, dialog;
    for (int round = 0; round < 15; ++round) {
        empty << firstFrame(&host, false, lead, *callId);
        dialog << firstFrame(&host, true, lead, *callId);
        application.processEvents();
    }
    const qint64 e = median(empty), d = median(dialog);
    std::printf("first_frame dialog_us=%lld empty_us=%lld ratio=%.2f\n", qint64(d), qint64(e),
        double(d) / double(qMax<qint64>(1, e)));
    std::fflush(stdout);

    // Ten minutes of 800 ms polls is 750 polls; moving the clock every 20 ms runs them in 15 s.
    Clock::setFixed(QDateTime::currentDateTime());
    CallSession session(lead, *callId, std::nullopt);
    auto *call = new ActiveCallDialog(&session, &host);
    session.begin();
    call->open();
    int polls = 0;
    QTimer clockHand;
    clockHand.setInterval(20);
    QObject::connect(&clockHand, &QTimer::timeout, [&] {
        Clock::advance(800);
        ++polls;
    });
    clockHand.start();
    // The heap reaches its working size over a first run of the same length.
    QElapsedTimer warmClock;
    warmClock.start();
    while (polls < 750 && warmClock.elapsed() < 120000)
        wait(100);
    const int pollsBefore = polls;
    const long rssStart = host::residentKb();
    QElapsedTimer pollClock;
    pollClock.start();
    while (polls - pollsBefore < 750 && pollClock.elapsed() < 120000)
        wait(100);
    const long rssEnd = host::residentKb();
    std::printf(
        "poll_period_ms=%.1f\n", double(pollClock.elapsed()) / qMax(1, polls - pollsBefore));
    std::printf("polling polls=%d rss_start_kb=%ld rss_end_kb=%ld growth_kb=%ld\n",
        polls - pollsBefore, rssStart, rssEnd, rssEnd - rssStart);
    std::fflush(stdout);
    clockHand.stop();
    call->done(0);
    delete call;
    session.close();
    return 0;
}
