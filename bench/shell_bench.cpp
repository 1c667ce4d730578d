// Idle cost of the signed-in workspace: signs in against the server named by TAVRO_API_BASE_URL,
// shows the shell with every timer running, lets it settle, then measures its own CPU time and
// resident memory over the measuring window. With --floor it shows an empty window of the same
// size instead, the floor the shell is compared with.
//
// Prints one line: "<mode> cpu_ms=<n> cpu_pct=<x> rss_start_kb=<n> rss_end_kb=<n> growth_kb=<n>
// refreshes=<n>".

#include "bench_probe.h"
#include "core/api/api_service.h"
#include "core/session/platform/secret_service_key.h"
#include "main/tavro_desktop_crm_app.h"
#include "main/work_pages.h"
#include "views/shell/desktop_shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <qcorotask.h>
#include <sys/resource.h>

namespace {

double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) {
        return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const bool floor = args.contains(QStringLiteral("--floor"));
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
        ? qEnvironmentVariableIntValue("BENCH_SECONDS")
        : 60;
    const int settleMs = 8000;

    tavro::SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    tavro::TavroDesktopCrmApp::applyTheme();
    std::unique_ptr<QWidget> window;
    int refreshes = 0;
    if (floor) {
        window = std::make_unique<QWidget>();
    } else {
        const QString password = qEnvironmentVariable("CRM_SEED_PASSWORD");
        const bool signedIn = QCoro::waitFor(
            tavro::ApiService::instance()->login(QStringLiteral("agent@tavro.test"), password));
        if (!signedIn) {
            std::fprintf(stderr, "shell_bench: sign-in failed against %s\n",
                qPrintable(tavro::ApiService::instance()->baseUrl));
            return 2;
        }
        auto shell = std::make_unique<tavro::DesktopShell>(tavro::createWorkPage);
        QObject::connect(shell.get(), &tavro::DesktopShell::hardwareChecked, [&] { ++refreshes; });
        window = std::move(shell);
    }
    window->resize(1280, 800);
    window->show();

    // Start-up work (first refresh, loads, style polish, the heap reaching its working size) is
    // not idle time.
    wait(settleMs);
    const int refreshesBefore = refreshes;
    const long rssStart = tavro::host::residentKb();
    const double cpuStart = cpuMs();
    QElapsedTimer clock;
    clock.start();
    wait(seconds * 1000);
    const double cpu = cpuMs() - cpuStart;
    const double wall = double(clock.elapsed());
    const long rssEnd = tavro::host::residentKb();

    std::printf("%s cpu_ms=%.0f cpu_pct=%.3f rss_start_kb=%ld rss_end_kb=%ld growth_kb=%ld "
                "refreshes=%d\n",
        floor ? "floor" : "shell", cpu, 100.0 * cpu / wall, rssStart, rssEnd, rssEnd - rssStart,
        refreshes - refreshesBefore);
    std::fflush(stdout);
    return 0;
}
