// The telephony bridge against floors measured in the same run:
// - one AT command through the Linux back-end to a socat pty, against a raw open, configure, write,
//   settle and close of the same pty (the settle is the 60 ms the protocol gives the phone); <= 3x;
// - a full detectUsbDevice with a stand-in adb that answers at once, against the same three adb
//   runs back to back; <= 2x.
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "stand_in_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <qcoro/qcorotask.h>
#include <termios.h>
#include <unistd.h>

using namespace tavro;

namespace {

double medianMs(int runs, const std::function<bool()> &work, bool &ok)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The work runs every time; once a run fails, `ok` stays false for the rest of the series
        // and for any later series that shares it.
        ok = work() && ok;
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    // This is the median. For the default 15 runs it is the entry at index 7; for an even count it
    // is the upper of the two middle entries.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool rawWrite(const QByteArray &port, const QByteArray &bytes)
{
    // O_NONBLOCK keeps the open from waiting on modem lines, and O_NOCTTY keeps the pty from
    // becoming the controlling terminal.
    const int fd = ::open(port.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // This gives raw 8-bit 115200 baud with CLOCAL set, so that the floor does the same port setup
    // work as a real serial write.
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tcsetattr(fd, TCSANOW, &tio);
    // The write counts only if every byte went out in one call.
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    QThread::msleep(60);
    ::close(fd);
    return written;
}

void drain(int fd)
{
    char buffer[4096];
    // The reader is non-blocking, so the loop ends on the first empty read. This keeps the peer's
    // buffer from filling across runs.
    while (::read(fd, buffer, sizeof buffer) > 0) { }
}

int report(const char *name, double floor, double measured, double limit)
{
    // The return value is 0 or 1 so that main can OR it into the exit status.
    const double ratio = measured / floor;
    std::printf("%s: floor %.2f ms, bridge %.2f ms, ratio %.2f (limit %.2f) %s\n", name, floor,
        measured, ratio, limit, ratio <= limit ? "ok" : "TOO SLOW");
    return ratio <= limit ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The run count defaults to 15 and is never below 3. A non-numeric argument reads as 0 and
    // becomes 3.
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    testing::StandInTools tools;
    int status = 0;

    // AT command to a pty.
    {
        const QString port = tools.root() + QStringLiteral("/ttyBench");
        const QString peer = tools.root() + QStringLiteral("/ttyBenchPeer");
        QProcess socat;
        // socat joins two linked ptys: the bridge writes to `port`, and the bench reads what
        // arrives at `peer`.
        socat.start(
            QStandardPaths::findExecutable(QStringLiteral("socat"), { QStringLiteral("/usr/bin") }),
            { QStringLiteral("pty,raw,echo=0,link=") + port,
                QStringLiteral("pty,raw,echo=0,link=") + peer });
        // This waits up to 500 × 10 ms = 5 s for both links to appear.
        for (int i = 0; i < 500 && !(QFile::exists(port) && QFile::exists(peer)); ++i)
            QThread::msleep(10);
        // `hold` keeps a descriptor open on the port through all runs, so that the close at the
        // end of each write is never the last one.
        const int hold
            = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const int reader
            = ::open(QFile::encodeName(peer).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (hold < 0 || reader < 0) {
            std::printf("at_command: no socat pty available\n");
            return 1;
        }
        PosixTools posix;
        // The back-end looks only at this one pty, not at the system's serial ports.
        posix.setSystemSerialPorts(false);
        posix.setExtraSerialPorts({ port });
        const QByteArray command = "ATD+919876543210;";
        bool ok = true;
        const double floor = medianMs(
            runs,
            [&] {
                // The floor sends the command with a trailing carriage return.
                const bool written = rawWrite(QFile::encodeName(port), command + '\r');
                drain(reader);
                return written;
            },
            ok);
        const double measured = medianMs(
            runs,
            [&] {
                const bool written
                    = QCoro::waitFor(posix.writeAtCommand(QString::fromLatin1(command)));
                drain(reader);
                return written;
            },
            ok);
        status |= report("at_command", floor, measured, 3.0);
        if (!ok) {
            std::printf("at_command: a write did not reach the pty\n");
            status = 1;
        }
        ::close(hold);
        ::close(reader);
        socat.kill();
        socat.waitForFinished();
    }

    // detectUsbDevice with an adb that answers at once.
    {
        // Each rule answers a call whose arguments contain the given text with that exit code and
        // output.
        const QString adb = tools.install(QStringLiteral("adb"));
        tools.rule(QStringLiteral("adb"), QStringLiteral("devices -l"), 0,
            "List of devices attached\nR58M12 device usb:1-1 product:x model:SM_G973F device:x\n");
        tools.rule(QStringLiteral("adb"), QStringLiteral("dumpsys battery"), 0, "  level: 85\n");
        tools.rule(QStringLiteral("adb"), QStringLiteral("gsm.operator.alpha"), 0, "Jio\n");
        qunsetenv("ANDROID_HOME");
        QDir().mkpath(tools.root() + QStringLiteral("/home"));
        qputenv("HOME", (tools.root() + QStringLiteral("/home")).toUtf8());
        qunsetenv("STANDIN_LOG");
        LocalHardwareService &service = LocalHardwareService::instance();
        service.setBackend(std::make_shared<PosixTools>());
        // The adb path is resolved before timing, so neither series includes the lookup.
        QCoro::waitFor(service.getAdbPath());

        // These are the same three adb calls the header comment gives for detectUsbDevice, run
        // here with no parsing.
        const QList<QStringList> commands { { "devices", "-l" },
            { "-s", "R58M12", "shell", "dumpsys", "battery" },
            { "-s", "R58M12", "shell", "getprop", "gsm.operator.alpha" } };
        bool ok = true;
        const double floor = medianMs(
            runs,
            [&] {
                bool all = true;
                for (const QStringList &arguments : commands) {
                    QProcess process;
                    process.start(adb, arguments);
                    // A call counts only if it finished and exited 0. `&& all` comes last, so the
                    // other calls still run after a failure.
                    all = process.waitForFinished() && process.exitCode() == 0 && all;
                    process.readAll();
                }
                return all;
            },
            ok);
        const double measured = medianMs(
            runs,
            [&] {
                const auto phone = QCoro::waitFor(service.detectUsbDevice());
                // Detection counts only if it parsed the model and turned `level: 85` into "85%".
                return phone && phone->name() == u"SM_G973F" && phone->battery() == u"85%";
            },
            ok);
        status |= report("detect_usb", floor, measured, 2.0);
        if (!ok) {
            std::printf("detect_usb: the detection did not find the stand-in phone\n");
            status = 1;
        }
    }
    // The status is nonzero if any ratio went over its limit or any run failed.
    return status;
}
