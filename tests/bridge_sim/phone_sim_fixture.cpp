/*
 * Runs phone-sim as a child process for a test, inside a temporary folder with its own HOME, SDK
 * path and adb server port. start() sets the environment, launches the process and waits for its
 * ready file. When that file names an adb serial, start() also starts a private adb server and
 * connects to it. Tests then drive the phone through the control socket and read the commands it
 * received from its JSON-lines log. The environment changes are process-wide: the constructor
 * records the old values and the destructor restores them after stopping adb and the phone.
 */
#include "phone_sim_fixture.h"

#include "control/control_channel.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace tavro::testing {

namespace {

// Every variable start() sets or clears. The constructor saves those already set so the destructor
// can restore them.
const QList<QByteArray> kVariables { "HOME", "ANDROID_HOME", "ANDROID_ADB_SERVER_PORT",
    "TAVRO_EXTRA_SERIAL_PORTS", "ADB_VENDOR_KEYS" };

// Port 0 makes the system choose a free port. The probe closes when it goes out of scope, leaving
// that number for the adb server to bind afterwards.
QByteArray freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QByteArray::number(probe.serverPort());
}

// Handles pending events for at most ms, then sleeps ms, so each polling round takes at least ms.
void pause(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QThread::msleep(ms);
}

} // namespace

PhoneSimFixture::PhoneSimFixture(QStringList arguments) : _arguments(std::move(arguments))
{
    for (const QByteArray &name : kVariables) {
        if (qEnvironmentVariableIsSet(name.constData()))
            _savedEnvironment.insert(name, qgetenv(name.constData()));
    }
}

PhoneSimFixture::~PhoneSimFixture()
{
    // Only a server this fixture started is killed. A start that returned before reaching adb
    // makes no kill-server call.
    if (_serverStarted)
        adb({ QStringLiteral("kill-server") });
    // Asks the phone to terminate, and kills it if it has not finished within 5 s.
    if (_phone.state() != QProcess::NotRunning) {
        _phone.terminate();
        if (!_phone.waitForFinished(5000))
            _phone.kill();
        _phone.waitForFinished(5000);
    }
    // Variables that were unset before the fixture are unset again rather than left at the
    // fixture's values.
    for (const QByteArray &name : kVariables) {
        if (_savedEnvironment.contains(name))
            qputenv(name.constData(), _savedEnvironment.value(name));
        else
            qunsetenv(name.constData());
    }
}

// Only the two listed folders are searched, not PATH. An empty result makes every adb() call
// return -1.
QString PhoneSimFixture::adbProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("adb"),
        { QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/android-sdk/platform-tools") });
}

bool PhoneSimFixture::start(QString *error)
{
    // error must not be null, since every failure path writes to it.
    if (!_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // A home of its own: the adb server keeps its keys there, and no SDK adb is found in it.
    const QString home = _dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("ANDROID_HOME", QFile::encodeName(_dir.filePath(QStringLiteral("no-sdk"))));
    qunsetenv("ADB_VENDOR_KEYS");
    // A port of its own keeps this adb server apart from any other server on the machine.
    _adbPort = freePort();
    qputenv("ANDROID_ADB_SERVER_PORT", _adbPort);
    // The same pty link path is passed below to phone-sim as --pty-link.
    qputenv("TAVRO_EXTRA_SERIAL_PORTS", QFile::encodeName(ptyLink()));

    const QString ready = _dir.filePath(QStringLiteral("ready.json"));
    // The constructor's arguments are appended after these, after the fixed options.
    QStringList arguments { QStringLiteral("--storage"), storage(), QStringLiteral("--pty-link"),
        ptyLink(), QStringLiteral("--control"), _dir.filePath(QStringLiteral("control.sock")),
        QStringLiteral("--command-log"), _dir.filePath(QStringLiteral("commands.jsonl")),
        QStringLiteral("--ready-file"), ready, QStringLiteral("--pickup-ms"), QStringLiteral("-1"),
        QStringLiteral("--ring-timeout-ms"), QStringLiteral("-1") };
    arguments += _arguments;
    _phone.setProgram(QStringLiteral(PHONE_SIM_PROGRAM));
    _phone.setArguments(arguments);
    // stderr goes to the test's own output, while stdout is kept in phone-sim.out in the folder.
    _phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _phone.setStandardOutputFile(_dir.filePath(QStringLiteral("phone-sim.out")));
    _phone.start();
    if (!_phone.waitForStarted(10000)) {
        *error = QStringLiteral("phone-sim did not start: ") + _phone.errorString();
        return false;
    }
    // The ready file is polled for up to 20 s. A phone-sim that exits first ends the wait at once.
    const QDeadlineTimer deadline(20000);
    while (!QFile::exists(ready)) {
        if (deadline.hasExpired() || _phone.state() == QProcess::NotRunning) {
            *error = QStringLiteral("phone-sim did not get ready");
            return false;
        }
        pause(10);
    }
    QFile file(ready);
    file.open(QIODevice::ReadOnly);
    const QJsonObject endpoints = QJsonDocument::fromJson(file.readAll()).object();
    // A key missing from the ready file leaves the matching string empty.
    _serial = endpoints.value(QStringLiteral("adbSerial")).toString();
    _recordings = endpoints.value(QStringLiteral("recordings")).toString();

    // With no adb serial, no adb server is started, so _serverStarted stays false and the
    // destructor skips kill-server.
    if (_serial.isEmpty())
        return true;
    if (adb({ QStringLiteral("start-server") }) != 0) {
        *error = QStringLiteral("the adb server did not start");
        return false;
    }
    _serverStarted = true;
    QByteArray out;
    // The exit code of connect is not checked; waiting for the device state decides. Its output is
    // kept only for the error message.
    adb({ QStringLiteral("connect"), _serial }, &out);
    if (!waitForAdbState(QStringLiteral("device"), 20000)) {
        *error = QStringLiteral("adb does not list the phone: ") + QString::fromUtf8(out);
        return false;
    }
    return true;
}

std::shared_ptr<PosixTools> PhoneSimFixture::attachBridge() const
{
    auto posix = std::make_shared<PosixTools>();
    posix->setSystemSerialPorts(false);
    // No USB device of this machine may stand in for the phone when adb does not see it.
    posix->setSysfsRoot(_dir.filePath(QStringLiteral("no-sysfs")));
    // The backend goes on the process-wide singleton, and the destructor does not remove it. The
    // returned pointer lets the test adjust it further.
    LocalHardwareService::instance().setBackend(posix);
    return posix;
}

// Output and errors are merged. An adb that runs past 60 s, fails to start or crashes gives -1,
// and out is filled only when it finished.
int PhoneSimFixture::adb(const QStringList &arguments, QByteArray *out) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(adbProgram(), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Lists devices every 50 ms until the line made of the serial, a tab and the state appears. An
// empty state instead waits for the serial to vanish from the listing.
bool PhoneSimFixture::waitForAdbState(const QString &state, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString wanted = _serial + u'\t' + state;
    while (!deadline.hasExpired()) {
        QByteArray out;
        adb({ QStringLiteral("devices") }, &out);
        const QString listing = QString::fromUtf8(out);
        if (state.isEmpty() ? !listing.contains(_serial) : listing.contains(wanted))
            return true;
        pause(50);
    }
    return false;
}

bool PhoneSimFixture::reconnect(int timeoutMs) const
{
    // The server would find the phone again by itself within about ten seconds.
    adb({ QStringLiteral("disconnect"), _serial });
    adb({ QStringLiteral("connect"), _serial });
    return waitForAdbState(QStringLiteral("device"), timeoutMs);
}

QJsonObject PhoneSimFixture::control(const QJsonObject &request) const
{
    // Each call sends one request over the control socket in the fixture folder and returns the
    // reply.
    return phonesim::controlReply(_dir.filePath(QStringLiteral("control.sock")), request);
}

QJsonObject PhoneSimFixture::state() const
{
    // A reply without a state object gives an empty one, so call() then reads an empty string.
    return control({ { QStringLiteral("command"), QStringLiteral("state") } })
        .value(QStringLiteral("state"))
        .toObject();
}

QString PhoneSimFixture::call() const
{
    return state().value(QStringLiteral("call")).toString();
}

bool PhoneSimFixture::waitForCall(const QString &wanted, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (call() == wanted)
            return true;
        pause(10);
    }
    return false;
}

// Reads the whole log on each call and skips blank lines. A line that is not a JSON object still
// counts, as an empty entry. since is an index into the entries, so passing an earlier
// log().size() returns only newer ones. A since past the end, or a missing log file, gives an
// empty list.
QList<QJsonObject> PhoneSimFixture::log(qsizetype since) const
{
    QList<QJsonObject> entries;
    QFile file(_dir.filePath(QStringLiteral("commands.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    }
    return entries.mid(qMin(since, entries.size()));
}

// Keeps the line text of entries received over the shell from index since onward. atLines does the
// same for AT.
QStringList PhoneSimFixture::shellLines(qsizetype since) const
{
    QStringList lines;
    for (const QJsonObject &entry : log(since)) {
        if (entry.value(QStringLiteral("via")).toString() == u"shell")
            lines.append(entry.value(QStringLiteral("line")).toString());
    }
    return lines;
}

QStringList PhoneSimFixture::atLines(qsizetype since) const
{
    QStringList lines;
    for (const QJsonObject &entry : log(since)) {
        if (entry.value(QStringLiteral("via")).toString() == u"at")
            lines.append(entry.value(QStringLiteral("line")).toString());
    }
    return lines;
}

} // namespace tavro::testing
