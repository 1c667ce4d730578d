// phone-sim: a simulated Android phone for demos and tests. Without a command it runs the phone;
// with one it tells a running phone what to do through its control socket.
#include "control/control_channel.h"
#include "simulated_phone.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace phonesim;

namespace {

// Self-pipe: the signal handler only writes a byte to the write end, and a QSocketNotifier on the
// read end quits the event loop from ordinary code.
int signalPipe[2] = { -1, -1 };

// Runs in signal context and does nothing but one write; its result is discarded.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Per-user socket name in XDG_RUNTIME_DIR, or in the temporary folder when that variable is unset
// or names a missing folder. For example, user id 1000 gives phone-sim-1000.sock. Both modes
// compute the same default, so a controller finds a running phone without --control.
QString defaultControlPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("phone-sim-%1.sock").arg(::getuid()));
}

// Flushes after each line so a parent reading stdout through a pipe sees it at once.
void printLine(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Prints to stderr with the program name and returns exit status 1, so callers can write return
// fail(...).
int fail(const QString &message)
{
    std::fprintf(stderr, "phone-sim: %s\n", qPrintable(message));
    return 1;
}

// Builds the JSON request from the positional words. Only ring, usb and battery take arguments and
// are checked here; any other word is sent with just its command name.
std::optional<QJsonObject> controlRequest(const QStringList &words, QString *error)
{
    const QString command = words.value(0);
    QJsonObject request { { QStringLiteral("command"), command } };
    if (command == u"ring") {
        if (words.size() < 2) {
            *error = QStringLiteral("ring needs a number: phone-sim ring +919876543210 [name]");
            return std::nullopt;
        }
        // Everything after the number is joined into the caller name, so "ring +9198 Front Desk"
        // gives the name "Front Desk". Without words after the number, the name is an empty
        // string.
        request.insert(QStringLiteral("number"), words.at(1));
        request.insert(QStringLiteral("name"), words.mid(2).join(u' '));
    } else if (command == u"usb") {
        const QString state = words.value(1);
        if (state != u"on" && state != u"off") {
            *error = QStringLiteral("usb needs on or off");
            return std::nullopt;
        }
        request.insert(QStringLiteral("linked"), state == u"on");
    } else if (command == u"battery") {
        // toInt fails on text such as "full", which gives the error; the parsed value goes into
        // level unchanged.
        bool ok = false;
        const int level = words.value(1).toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("battery needs a level from 0 to 100");
            return std::nullopt;
        }
        request.insert(QStringLiteral("level"), level);
    }
    return request;
}

// The first line of a secret's file; secrets never come on the command line, where every user of
// the machine could read them.
std::optional<QString> firstLine(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    // Reads at most 4096 bytes of the first line and trims whitespace, so the file's trailing
    // newline is not part of the secret.
    const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
    if (line.isEmpty()) {
        *error = QStringLiteral("%1 is empty").arg(path);
        return std::nullopt;
    }
    return line;
}

bool readCompanionOptions(const QString &server, const QString &email, const QString &passwordFile,
    const QString &tokenFile, CompanionOptions *options, QString *error)
{
    const QUrl url(server, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
        || url.host().isEmpty()) {
        *error = QStringLiteral("--companion needs the server's http(s)://host:port");
        return false;
    }
    options->server = url;
    // A token file takes precedence; when it is given, e-mail and password are neither read nor
    // checked.
    if (!tokenFile.isEmpty()) {
        const auto token = firstLine(tokenFile, error);
        if (!token)
            return false;
        options->token = *token;
        return true;
    }
    if (email.isEmpty()) {
        *error = QStringLiteral("--companion needs --companion-email or --companion-token-file");
        return false;
    }
    options->email = email;
    // The password file wins over the PHONE_SIM_COMPANION_PASSWORD variable. An unset or empty
    // variable leaves the password empty, which fails below.
    if (!passwordFile.isEmpty()) {
        const auto password = firstLine(passwordFile, error);
        if (!password)
            return false;
        options->password = *password;
    } else {
        options->password = qEnvironmentVariable("PHONE_SIM_COMPANION_PASSWORD");
    }
    if (options->password.isEmpty()) {
        *error = QStringLiteral("--companion-email needs --companion-password-file or "
                                "PHONE_SIM_COMPANION_PASSWORD");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Positional words choose the mode: with any, one control request is sent and the program
    // exits; without, the phone runs until it is told to quit.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("phone-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated Android phone: an adb device on a loopback port, a hands-free modem on a "
        "pseudo-terminal, optionally the companion app linked to crm-server (--companion), and a "
        "control socket.\n\n"
        "Run the phone:  phone-sim [options]\n"
        "Control it:     phone-sim [--control PATH] state | ring NUMBER [NAME] | answer | pickup "
        "|\n"
        "                hangup | end | usb on|off | battery LEVEL | quit\n"
        "(answer: the phone's user takes a ringing call; pickup: the far end takes an outgoing\n"
        "one; hangup: the far end hangs up; end: the phone's user hangs up)"));
    parser.addHelpOption();
    const QCommandLineOption control(QStringLiteral("control"),
        QStringLiteral("Control socket (default %1).").arg(defaultControlPath()),
        QStringLiteral("path"), defaultControlPath());
    const QCommandLineOption adbPort(QStringLiteral("adb-port"),
        QStringLiteral("Loopback port of the adb device; 0 picks a free one (default)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption noAdb(
        QStringLiteral("no-adb"), QStringLiteral("No USB debugging link."));
    const QCommandLineOption ptyLink(QStringLiteral("pty-link"),
        QStringLiteral("Symbolic link made to the hands-free pseudo-terminal."),
        QStringLiteral("path"));
    const QCommandLineOption noPty(
        QStringLiteral("no-hands-free"), QStringLiteral("No hands-free link."));
    const QCommandLineOption storage(QStringLiteral("storage"),
        QStringLiteral("Host folder that is the phone's /sdcard (default: a temporary folder)."),
        QStringLiteral("folder"));
    const QCommandLineOption recordings(QStringLiteral("recordings"),
        QStringLiteral("Phone folder of call recordings (default /sdcard/Recordings/Call)."),
        QStringLiteral("path"), QStringLiteral("/sdcard/Recordings/Call"));
    const QCommandLineOption commandLog(QStringLiteral("command-log"),
        QStringLiteral("File that gets one JSON line per command the phone received."),
        QStringLiteral("file"));
    const QCommandLineOption readyFile(QStringLiteral("ready-file"),
        QStringLiteral("File written (JSON) once every link is up."), QStringLiteral("file"));
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Phone model."),
        QStringLiteral("name"), QStringLiteral("Pixel 7"));
    const QCommandLineOption manufacturer(QStringLiteral("manufacturer"),
        QStringLiteral("Phone maker."), QStringLiteral("name"), QStringLiteral("Google"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial number."),
        QStringLiteral("text"), QStringLiteral("SIM0PHONE0001"));
    const QCommandLineOption carrier(QStringLiteral("carrier"),
        QStringLiteral("Operator of SIM 1 (empty: no SIM)."), QStringLiteral("name"),
        QStringLiteral("Jio 4G"));
    const QCommandLineOption secondCarrier(QStringLiteral("second-carrier"),
        QStringLiteral("Operator of SIM 2 (default: no second SIM)."), QStringLiteral("name"));
    const QCommandLineOption simSlot(QStringLiteral("sim-slot"),
        QStringLiteral("SIM slot calls use, 1 or 2."), QStringLiteral("slot"), QStringLiteral("1"));
    const QCommandLineOption ownNumber(QStringLiteral("own-number"),
        QStringLiteral("The phone's own number."), QStringLiteral("number"),
        QStringLiteral("+919800000001"));
    const QCommandLineOption battery(QStringLiteral("battery"),
        QStringLiteral("Battery level at start, 0-100."), QStringLiteral("percent"),
        QStringLiteral("85"));
    const QCommandLineOption pickup(QStringLiteral("pickup-ms"),
        QStringLiteral("The far end answers an outgoing call after this long; negative: only on "
                       "\"pickup\" (default 1500)."),
        QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption ringTimeout(QStringLiteral("ring-timeout-ms"),
        QStringLiteral("An unanswered incoming call stops ringing after this long; negative: never "
                       "(default 30000)."),
        QStringLiteral("ms"), QStringLiteral("30000"));
    const QCommandLineOption companionServer(QStringLiteral("companion"),
        QStringLiteral(
            "crm-server to link to as the agent's companion phone (http(s)://host:port)."),
        QStringLiteral("url"));
    const QCommandLineOption companionEmail(QStringLiteral("companion-email"),
        QStringLiteral("The agent's e-mail address; the password comes from "
                       "--companion-password-file or PHONE_SIM_COMPANION_PASSWORD."),
        QStringLiteral("address"));
    const QCommandLineOption companionPasswordFile(QStringLiteral("companion-password-file"),
        QStringLiteral("File whose first line is the agent's password."), QStringLiteral("file"));
    const QCommandLineOption companionTokenFile(QStringLiteral("companion-token-file"),
        QStringLiteral("File whose first line is a bearer token of the agent (instead of e-mail "
                       "and password)."),
        QStringLiteral("file"));
    const QCommandLineOption companionDevice(QStringLiteral("companion-device-id"),
        QStringLiteral("The name the desktop shows for the phone (default: the model)."),
        QStringLiteral("name"));
    parser.addOptions({ control, adbPort, noAdb, ptyLink, noPty, storage, recordings, commandLog,
        readyFile, model, manufacturer, serial, carrier, secondCarrier, simSlot, ownNumber, battery,
        pickup, ringTimeout, companionServer, companionEmail, companionPasswordFile,
        companionTokenFile, companionDevice });
    parser.addPositionalArgument(QStringLiteral("command"),
        QStringLiteral("A control command for a running phone-sim (see above)."),
        QStringLiteral("[command]"));
    parser.process(app);

    const QStringList words = parser.positionalArguments();
    if (!words.isEmpty()) {
        QString error;
        const std::optional<QJsonObject> request = controlRequest(words, &error);
        if (!request)
            return fail(error);
        const std::optional<QJsonObject> reply
            = sendControl(QFileInfo(parser.value(control)).absoluteFilePath(), *request, &error);
        if (!reply)
            return fail(error);
        // The reply is printed as indented JSON, and the exit status is 0 only when its ok field
        // is true, so scripts can test the outcome.
        printLine(
            QString::fromUtf8(QJsonDocument(*reply).toJson(QJsonDocument::Indented)).trimmed());
        return reply->value(QStringLiteral("ok")).toBool() ? 0 : 1;
    }

    SimulatedPhoneOptions options;
    options.identity.model = parser.value(model);
    options.identity.manufacturer = parser.value(manufacturer);
    options.identity.serial = parser.value(serial);
    options.identity.carrier = parser.value(carrier);
    options.identity.secondCarrier = parser.value(secondCarrier);
    // Any value other than "2" selects slot 1.
    options.identity.simSlot = parser.value(simSlot) == u"2" ? 2 : 1;
    options.identity.ownNumber = parser.value(ownNumber);
    bool ok = false;
    // Battery must parse and lie within 0-100; for example, 101 or "full" ends the program with an
    // error.
    options.battery = parser.value(battery).toInt(&ok);
    if (!ok || options.battery < 0 || options.battery > 100)
        return fail(QStringLiteral("--battery needs a level from 0 to 100"));
    // Values above 65535 fail before the narrowing to quint16; 0 passes and, per the option's
    // help, lets a free port be picked.
    const uint port = parser.value(adbPort).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--adb-port needs a port number"));
    options.adbPort = quint16(port);
    options.adb = !parser.isSet(noAdb);
    options.handsFree = !parser.isSet(noPty);
    options.ptyLink = parser.value(ptyLink);
    options.controlPath = QFileInfo(parser.value(control)).absoluteFilePath();
    options.commandLog = parser.value(commandLog);
    options.recordingsFolder = parser.value(recordings);
    // These two are not checked: text that does not parse becomes 0, because toInt returns 0 on
    // failure.
    options.pickupDelayMs = parser.value(pickup).toInt();
    options.ringTimeoutMs = parser.value(ringTimeout).toInt();
    // Companion options are read only with --companion, and the device id then falls back to the
    // model name.
    if (parser.isSet(companionServer)) {
        QString error;
        if (!readCompanionOptions(parser.value(companionServer), parser.value(companionEmail),
                parser.value(companionPasswordFile), parser.value(companionTokenFile),
                &options.companion, &error))
            return fail(error);
        options.companion.deviceId = parser.isSet(companionDevice) ? parser.value(companionDevice)
                                                                   : options.identity.model;
    }
    // The temporary folder exists until main returns, which covers the whole event loop, and is
    // deleted with its contents then. It is created even when --storage is given.
    QTemporaryDir temporaryStorage;
    options.storage = parser.isSet(storage) ? parser.value(storage) : temporaryStorage.path();

    SimulatedPhone phone(options);
    QString error;
    // A start failure ends the program before any signal handling or output.
    if (!phone.start(&error))
        return fail(error);

    // If the pipe cannot be created, SIGINT and SIGTERM keep their default action of ending the
    // process.
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    // Queued, so quit runs from the event loop after the code that emitted quitRequested has
    // returned.
    QObject::connect(&phone, &SimulatedPhone::quitRequested, &app, &QCoreApplication::quit,
        Qt::QueuedConnection);

    const QJsonObject endpoints = phone.endpoints();
    // Only keys present in endpoints are printed, so a link turned off with --no-adb or
    // --no-hands-free prints no line of its own.
    if (endpoints.contains(QStringLiteral("adbSerial")))
        printLine(QStringLiteral("phone-sim: adb device %1 (adb connect %1)")
                      .arg(endpoints.value(QStringLiteral("adbSerial")).toString()));
    if (endpoints.contains(QStringLiteral("pty")))
        printLine(
            QStringLiteral("phone-sim: hands-free port %1%2")
                .arg(endpoints.value(QStringLiteral("pty")).toString(),
                    options.ptyLink.isEmpty() ? QString()
                                              : QStringLiteral(" (link %1)").arg(options.ptyLink)));
    printLine(QStringLiteral("phone-sim: control socket %1").arg(options.controlPath));
    printLine(QStringLiteral("phone-sim: shared storage %1").arg(options.storage));
    if (parser.isSet(readyFile)) {
        // QSaveFile writes to a temporary file and renames it on commit, so a watcher never sees a
        // half-written ready file. It is written after every start-up line is printed, just before
        // the event loop starts.
        QSaveFile ready(parser.value(readyFile));
        if (!ready.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1").arg(parser.value(readyFile)));
        ready.write(QJsonDocument(endpoints).toJson(QJsonDocument::Compact) + '\n');
        if (!ready.commit())
            return fail(QStringLiteral("cannot write %1").arg(parser.value(readyFile)));
    }
    // Runs until quit comes from a signal or from quitRequested; its return value becomes the exit
    // status.
    return app.exec();
}
