// phone-sim against floors measured in the same run:
// - detectUsbDevice through Debian's adb, against the same three adb runs ("devices -l", then
//   "-s <serial> shell true" twice) in which the phone does nothing; <= 1.5x;
// - an AT command written to phone-sim's hands-free pty and read until its final "OK", against a
//   write and read-back of the same bytes through a pty whose other end only echoes; <= 2x.
#include "core/bridge/local_hardware_service.h"
#include "phone_sim_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <qcoro/qcorotask.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace tavro;

namespace {

struct Medians {
    double floor = 0;
    double measured = 0;
};

// The floor and the measured work take turns, so a change of machine load weighs on both alike;
// the medians of each, in milliseconds.
Medians alternating(int runs, const std::function<bool()> &floorWork,
    const std::function<bool()> &measuredWork, bool &ok)
{
    std::vector<double> floors;
    std::vector<double> measured;
    for (int i = 0; i < runs; ++i) {
        for (const bool isFloor : { true, false }) {
            QElapsedTimer timer;
            timer.start();
            ok = (isFloor ? floorWork() : measuredWork()) && ok;
            (isFloor ? floors : measured).push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(floors.begin(), floors.end());
    std::sort(measured.begin(), measured.end());
    return { floors[floors.size() / 2], measured[measured.size() / 2] };
}

bool within(const char *name, const Medians &medians, double limit)
{
    const double ratio = medians.measured / medians.floor;
    std::printf("%s: floor %.3f ms, phone-sim %.3f ms, ratio %.2f (limit %.2f) %s\n", name,
        medians.floor, medians.measured, ratio, limit, ratio <= limit ? "ok" : "TOO SLOW");
    return ratio <= limit;
}

void makeRaw(int fd)
{
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

// Writes `command` and reads until `until` has arrived (or a second has passed).
bool roundTrip(int fd, const QByteArray &command, const QByteArray &until)
{
    if (::write(fd, command.constData(), size_t(command.size())) != command.size())
        return false;
    QByteArray got;
    QElapsedTimer limit;
    limit.start();
    while (!got.contains(until)) {
        pollfd p { fd, POLLIN, 0 };
        if (limit.elapsed() > 1000 || ::poll(&p, 1, 1000) <= 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        got.append(buffer, n);
    }
    return true;
}

// The floor's far end: a process that sends back every byte it reads.
pid_t startEcho(int *desktopSide)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    makeRaw(slave);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(slave);
        char buffer[512];
        while (true) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                ::_exit(0);
            if (::write(master, buffer, size_t(n)) != n)
                ::_exit(1);
        }
    }
    ::close(master);
    *desktopSide = slave;
    return child;
}

} // namespace

int main(int argc, char **argv)
{
    // Forked before Qt starts any thread.
    int echoSide = -1;
    const pid_t echo = startEcho(&echoSide);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    if (echo < 0) {
        std::printf("phone_sim: no pseudo-terminal for the floor\n");
        return 1;
    }
    testing::PhoneSimFixture phone;
    QString error;
    if (!phone.start(&error)) {
        std::printf("phone_sim: %s\n", qPrintable(error));
        return 1;
    }
    int status = 0;

    {
        phone.attachBridge();
        LocalHardwareService &service = LocalHardwareService::instance();
        const QString adb = *QCoro::waitFor(service.getAdbPath());
        const QList<QStringList> floorRuns { { "devices", "-l" },
            { "-s", phone.serial(), "shell", "true" }, { "-s", phone.serial(), "shell", "true" } };
        bool ok = true;
        const auto floorWork = [&] {
            bool all = true;
            for (const QStringList &arguments : floorRuns) {
                QProcess process;
                process.start(adb, arguments);
                all = process.waitForFinished() && process.exitCode() == 0 && all;
                process.readAll();
            }
            return all;
        };
        const auto detection = [&] {
            const auto found = QCoro::waitFor(service.detectUsbDevice());
            return found && found->name() == u"Pixel_7" && found->battery() == u"85%";
        };
        if (!within("detect_usb_phone_sim", alternating(runs * 3, floorWork, detection, ok), 1.5))
            status = 1;
        if (!ok) {
            std::printf("detect_usb_phone_sim: a run did not find the phone\n");
            status = 1;
        }
        service.setBackend({});
    }

    {
        const int modem = ::open(QFile::encodeName(phone.ptyLink()).constData(), O_RDWR | O_NOCTTY);
        if (modem < 0) {
            std::printf("at_round_trip: cannot open %s\n", qPrintable(phone.ptyLink()));
            return 1;
        }
        makeRaw(modem);
        tcflush(modem, TCIFLUSH);
        const QByteArray command = "AT+CLCC\r";
        bool ok = true;
        const auto echoed = [&] {
            return roundTrip(echoSide, command, command);
        };
        const auto answered = [&] {
            return roundTrip(modem, command, "OK\r\n");
        };
        if (!within("at_round_trip", alternating(runs * 60, echoed, answered, ok), 2.0))
            status = 1;
        if (!ok) {
            std::printf("at_round_trip: a command got no answer\n");
            status = 1;
        }
        ::close(modem);
    }
    ::close(echoSide);
    ::kill(echo, SIGTERM);
    ::waitpid(echo, nullptr, 0);
    return status;
}
