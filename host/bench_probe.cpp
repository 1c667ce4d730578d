/*
 * Once TAVRO_BENCH_PROBE is set, polls the window every 5 ms, prints the resident set size when
 * the window is first visible and again when a widget with the named object shows, then quits the
 * application; the size is read from /proc/self/status.
 */
#include "bench_probe.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace tavro::host {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void installBenchProbe(QWidget *window)
{
    const QByteArray target = qgetenv("TAVRO_BENCH_PROBE");
    if (target.isEmpty())
        return;
    auto *poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, target] {
        // Function-local static, so one flag serves every probe the process installs.
        static bool framed = false;
        if (!framed && window->isVisible()) {
            framed = true;
            std::printf("first-frame %ld\n", residentKb());
            std::fflush(stdout);
            if (target == "first-frame") {
                QApplication::quit();
                return;
            }
        }
        if (!framed)
            return;
        for (QWidget *w : window->findChildren<QWidget *>(QString::fromUtf8(target))) {
            if (w->isVisible()) {
                poll->stop();
                std::printf("ready %ld\n", residentKb());
                std::fflush(stdout);
                QApplication::quit();
                return;
            }
        }
    });
    poll->start();
}

} // namespace tavro::host
