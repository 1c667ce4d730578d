/*
 * On Unix, SIGINT and SIGTERM become a single byte written into one end of a socket pair. A
 * QSocketNotifier on the other end, owned by qApp, wakes the event loop, drains the byte and calls
 * QCoreApplication::quit(). On other platforms the function does nothing. It must be called after
 * the QCoreApplication exists.
 */
#include "core/shutdown_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavro::server {

#ifdef Q_OS_UNIX
namespace {

int s_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    // Only async-signal-safe work here: the event loop reads the byte.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_signalPipe[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals()
{
    // If the pair cannot be created, no handler is installed and both signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(s_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void quitOnTerminationSignals() { }
#endif

} // namespace tavro::server
