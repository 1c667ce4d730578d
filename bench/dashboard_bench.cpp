// Does the dashboard's self-test freeze the window? Signs in against the server named by
// TAVRO_API_BASE_URL, shows the workspace (every page built, the dashboard in front) and runs the
// event loop with a 2 ms probe timer: the longest gap between two probe ticks while a self-test
// runs is the longest the window could not draw a frame. With --floor it shows an empty window
// and measures the same gaps with no work at all.
//
// Prints one line: "<mode> longest_ms=<n> longest_selftest_ms=<n> selftests=<n> ticks=<n>".

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/diagnostics/hardware_runs.h"
#include "core/session/platform/secret_service_key.h"
#include "main/tavro_desktop_crm_app.h"
#include "main/work_pages.h"
#include "views/dashboard/dashboard_view.h"
#include "views/shell/desktop_shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <qcorotask.h>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const bool floor = application.arguments().contains(QStringLiteral("--floor"));
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
        ? qEnvironmentVariableIntValue("BENCH_SECONDS")
        : 40;

    tavro::SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    tavro::TavroDesktopCrmApp::applyTheme();
    std::unique_ptr<QWidget> window;
    if (floor) {
        window = std::make_unique<QWidget>();
    } else {
        const QString password = qEnvironmentVariable("CRM_SEED_PASSWORD");
        if (!QCoro::waitFor(tavro::ApiService::instance()->login(
                QStringLiteral("agent@tavro.test"), password))) {
            std::fprintf(stderr, "dashboard_bench: sign-in failed\n");
            return 2;
        }
        window = std::make_unique<tavro::DesktopShell>(tavro::createWorkPage);
    }
    // A self-test every 3 seconds instead of 15, so the window sees many of them: the program
    // clock is pinned and moved on by a refresh period every 3 seconds.
    tavro::Clock::setFixed(QDateTime::currentDateTime());
    QTimer clockHand;
    clockHand.setInterval(3000);
    QObject::connect(&clockHand, &QTimer::timeout, [] { tavro::Clock::advance(15000); });
    if (!floor)
        clockHand.start();
    window->resize(1280, 800);
    window->show();

    const tavro::HardwareRuns &runs = tavro::HardwareRuns::instance();
    qint64 longest = 0;
    qint64 longestSelfTest = 0;
    int ticks = 0;
    int selfTests = 0;
    bool wasTesting = false;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const bool testing = runs.isSelfTesting();
        if (last >= 0) {
            const qint64 gap = now - last;
            longest = std::max(longest, gap);
            // A gap that ends while a self-test runs, or ends the run, belongs to it.
            if (testing || wasTesting)
                longestSelfTest = std::max(longestSelfTest, gap);
        }
        if (testing && !wasTesting)
            ++selfTests;
        wasTesting = testing;
        last = now;
        ++ticks;
    });
    // The first second (window creation, first layout and polish) is start-up, not a frame.
    QTimer::singleShot(1000, &probe, [&] { probe.start(); });
    QTimer::singleShot(1000 + seconds * 1000, &application, &QApplication::quit);
    application.exec();

    std::printf("%s longest_ms=%lld longest_selftest_ms=%lld selftests=%d ticks=%d\n",
        floor ? "floor" : "dashboard", static_cast<long long>(longest),
        static_cast<long long>(longestSelfTest), selfTests, ticks);
    std::fflush(stdout);
    return 0;
}
