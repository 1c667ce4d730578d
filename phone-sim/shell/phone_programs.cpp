/*
 * Imitates Android shell programs for a ShellInterpreter. Each program gets a ProgramCall (argv,
 * working directory, standard input, output and error buffers), writes Android-style text into the
 * buffers and returns an exit status. The telephony programs read PhoneState and some of them
 * drive it (dial, answer, hang up, hold, tones), passing a label that names the route. The file
 * programs go through PhoneStorage with paths resolved against call.cwd. installPhonePrograms
 * captures raw pointers to the phone and the storage, so both must outlive the shell's use of
 * these programs.
 */
#include "shell/phone_programs.h"

#include "phone/phone_state.h"
#include "phone/phone_storage.h"
#include "shell/shell_interpreter.h"

#include <QMap>
#include <QUrl>
#include <algorithm>

namespace phonesim {

namespace {

// The route label passed to dial when am starts a CALL intent.
const QString kDialVia = QStringLiteral("adb intent");

// Output is only appended, as UTF-8, to the buffer the caller put in call.out; printError does the
// same with call.err.
void print(ProgramCall &call, const QString &text)
{
    call.out->append(text.toUtf8());
}

void printError(ProgramCall &call, const QString &text)
{
    call.err->append(text.toUtf8());
}

// Built fresh on each call from the identity. The first SIM is always listed: an empty carrier
// gives an empty operator and ABSENT. A second entry is added only when secondCarrier is set, so
// carriers "A" and "B" give "A,B", "READY,READY" and a SIM count of 2, while a single SIM still
// counts 1.
QMap<QString, QString> properties(const PhoneState &phone)
{
    const PhoneIdentity &id = phone.identity();
    QStringList carriers { id.carrier };
    QStringList simStates { id.carrier.isEmpty() ? QStringLiteral("ABSENT")
                                                 : QStringLiteral("READY") };
    if (!id.secondCarrier.isEmpty()) {
        carriers.append(id.secondCarrier);
        simStates.append(QStringLiteral("READY"));
    }
    const QString operators = carriers.join(u',');
    return {
        { QStringLiteral("gsm.network.type"), QStringLiteral("LTE") },
        { QStringLiteral("gsm.operator.alpha"), operators },
        { QStringLiteral("gsm.sim.operator.alpha"), operators },
        { QStringLiteral("gsm.sim.state"), simStates.join(u',') },
        { QStringLiteral("persist.sys.timezone"), QStringLiteral("Asia/Kolkata") },
        { QStringLiteral("ro.boot.serialno"), id.serial },
        { QStringLiteral("ro.build.fingerprint"),
            QStringLiteral("%1/%2/%3:%4/TQ3A.230805.001/10316531:user/release-keys")
                .arg(id.manufacturer.toLower(), id.product, id.device, id.androidRelease) },
        { QStringLiteral("ro.build.type"), QStringLiteral("user") },
        { QStringLiteral("ro.build.version.release"), id.androidRelease },
        { QStringLiteral("ro.build.version.sdk"), id.sdk },
        { QStringLiteral("ro.product.brand"), id.manufacturer.toLower() },
        { QStringLiteral("ro.product.device"), id.device },
        { QStringLiteral("ro.product.manufacturer"), id.manufacturer },
        { QStringLiteral("ro.product.model"), id.model },
        { QStringLiteral("ro.product.name"), id.product },
        { QStringLiteral("ro.serialno"), id.serial },
        { QStringLiteral("ro.telephony.sim.count"), QString::number(carriers.size()) },
        { QStringLiteral("sys.boot_completed"), QStringLiteral("1") },
    };
}

int getprop(ProgramCall &call, const PhoneState &phone)
{
    const QMap<QString, QString> props = properties(phone);
    if (call.argv.size() == 1) {
        for (auto it = props.cbegin(); it != props.cend(); ++it)
            print(call, QStringLiteral("[%1]: [%2]\n").arg(it.key(), it.value()));
        return 0;
    }
    // Any option (text starting with "-") or more than two arguments gives usage and status 1.
    if (call.argv.size() > 3 || call.argv.at(1).startsWith(u'-')) {
        printError(call, QStringLiteral("usage: getprop [-TZ] [NAME [DEFAULT]]\n"));
        return 1;
    }
    print(call, props.value(call.argv.at(1), call.argv.value(2)) + u'\n');
    return 0;
}

// Idle maps to 0, Ringing to 1, and every other state (dialing, active, held) to 2.
int telephonyCallState(const PhoneState &phone)
{
    switch (phone.call()) {
    case PhoneState::Call::Idle:
        return 0;
    case PhoneState::Call::Ringing:
        return 1;
    default:
        return 2;
    }
}

// No service or "-l" lists the eight names. Three services produce reports, the other listed ones
// print nothing, and an unknown name prints an error to stderr, all with status 0.
int dumpsys(ProgramCall &call, const PhoneState &phone)
{
    static const QStringList services { "activity", "battery", "bluetooth_manager", "package",
        "phone", "telecom", "telephony.registry", "window" };
    const QString service = call.argv.value(1);
    if (service.isEmpty() || service == u"-l") {
        print(call, QStringLiteral("Currently running services:\n"));
        for (const QString &name : services)
            print(call, QStringLiteral("  ") + name + u'\n');
        return 0;
    }
    if (service == u"battery") {
        // The charge counter is level × 43000 (80 gives 3440000). The status field is 5 with USB
        // at level 100 or more, 2 with USB below that, and 3 without USB.
        const bool usb = phone.usbLinked();
        print(call,
            QStringLiteral("Current Battery Service state:\n"
                           "  AC powered: false\n"
                           "  USB powered: %1\n"
                           "  Wireless powered: false\n"
                           "  Max charging current: 500000\n"
                           "  Max charging voltage: 5000000\n"
                           "  Charge counter: %2\n"
                           "  status: %3\n"
                           "  health: 2\n"
                           "  present: true\n"
                           "  level: %4\n"
                           "  scale: 100\n"
                           "  voltage: 4123\n"
                           "  temperature: 285\n"
                           "  technology: Li-ion\n")
                .arg(usb ? u"true" : u"false")
                .arg(phone.battery() * 43000)
                .arg(usb ? (phone.battery() >= 100 ? 5 : 2) : 3)
                .arg(phone.battery()));
        return 0;
    }
    if (service == u"telephony.registry") {
        // Phone Id is the zero-based slot (slot 2 gives 1). The operator name comes from the
        // carrier of the active slot, and the incoming number is only shown while ringing.
        const PhoneIdentity &id = phone.identity();
        print(call,
            QStringLiteral(
                "last known state:\n"
                "  Phone Id=%1\n"
                "  mCallState=%2\n"
                "  mRingingCallState=%3\n"
                "  mForegroundCallState=%4\n"
                "  mCallIncomingNumber=%5\n"
                "  mServiceState={mVoiceRegState=0(IN_SERVICE), mDataRegState=0(IN_SERVICE), "
                "mOperatorAlphaLong=%6, mOperatorAlphaShort=%6}\n"
                "  mCallForwarding=false\n"
                "  mDataConnectionState=2\n")
                .arg(id.simSlot - 1)
                .arg(telephonyCallState(phone))
                .arg(phone.call() == PhoneState::Call::Ringing ? 5 : 0)
                .arg(phone.call() == PhoneState::Call::Active       ? 1
                        : phone.call() == PhoneState::Call::Held    ? 2
                        : phone.call() == PhoneState::Call::Dialing ? 3
                                                                    : 0)
                .arg(phone.call() == PhoneState::Call::Ringing ? phone.number() : QString(),
                    id.simSlot == 2 ? id.secondCarrier : id.carrier));
        return 0;
    }
    // At most one call line is printed, always with id TC@1; an idle phone shows only the headers.
    if (service == u"telecom") {
        print(call, QStringLiteral("CallsManager:\n  mCalls:\n"));
        if (phone.call() != PhoneState::Call::Idle) {
            print(call,
                QStringLiteral("    Call id=TC@1, state=%1, direction=%2, muted=%3\n")
                    .arg(phone.callText().toUpper(),
                        phone.incoming() ? QStringLiteral("INCOMING") : QStringLiteral("OUTGOING"),
                        phone.muted() ? QStringLiteral("true") : QStringLiteral("false")));
        }
        return 0;
    }
    if (services.contains(service))
        return 0;
    printError(call, QStringLiteral("Can't find service: %1\n").arg(service));
    return 0;
}

// "tel:" data as Android reads it: the part before any "#" (a URI fragment), percent-decoded.
QString telNumber(const QString &data)
{
    // The first four characters are dropped unread, so callers must already have checked the
    // "tel:" prefix. For example, "tel:%2B1234#5" gives "+1234".
    QString specific = data.mid(4);
    const qsizetype fragment = specific.indexOf(u'#');
    if (fragment >= 0)
        specific.truncate(fragment);
    return QUrl::fromPercentEncoding(specific.toUtf8());
}

// Only "start" is supported: no subcommand prints help with status 0, and any other prints an
// error with status 255.
int am(ProgramCall &call, PhoneState &phone)
{
    const QString command = call.argv.value(1);
    if (command != u"start") {
        printError(call,
            command.isEmpty()
                ? QStringLiteral("Activity manager (activity) commands:\n  help\n  start\n")
                : QStringLiteral("Unknown command: %1\n").arg(command));
        return command.isEmpty() ? 0 : 255;
    }
    // Options in withValue take the next argument, but only -a, -d, -t and -n are kept. The
    // withTwoValues options skip two arguments, and flags are ignored. An option missing its
    // values falls through to the unknown-option error, and a bare argument becomes the data, with
    // the last one winning.
    static const QStringList withValue { "-a", "-d", "-t", "-n", "-c", "-f", "-p", "--user", "-D",
        "--start-profiler", "-P", "--sampling", "--display", "--windowingMode", "--activityType" };
    static const QStringList withTwoValues { "-e", "--es", "--ei", "--ez", "--el", "--ef", "--eu",
        "--ecn", "--esa", "--eia" };
    static const QStringList flags { "-W", "-S", "-R", "--activity-clear-task",
        "--activity-new-task", "--activity-single-top", "--activity-no-history",
        "--activity-clear-top", "--receiver-foreground", "--track-allocation" };
    QString action;
    QString data;
    QString type;
    QString component;
    for (qsizetype i = 2; i < call.argv.size(); ++i) {
        const QString &option = call.argv.at(i);
        if (withValue.contains(option) && i + 1 < call.argv.size()) {
            const QString &value = call.argv.at(++i);
            if (option == u"-a")
                action = value;
            else if (option == u"-d")
                data = value;
            else if (option == u"-t")
                type = value;
            else if (option == u"-n")
                component = value;
        } else if (withTwoValues.contains(option) && i + 2 < call.argv.size()) {
            i += 2;
        } else if (flags.contains(option)) {
            continue;
        } else if (option.startsWith(u'-')) {
            printError(call, QStringLiteral("Error: Unknown option: %1\n").arg(option));
            return 255;
        } else {
            data = option;
        }
    }
    QStringList description;
    if (!action.isEmpty())
        description << QStringLiteral("act=") + action;
    // The number's length stays visible but not its digits: "tel:12345" is shown as "tel:xxxxx".
    if (!data.isEmpty()) {
        // Phone numbers are shown the way Android's logs hide them.
        const bool tel = data.startsWith(QLatin1String("tel:"));
        description << QStringLiteral("dat=")
                + (tel ? QStringLiteral("tel:") + QString(data.size() - 4, u'x') : data);
    }
    if (!type.isEmpty())
        description << QStringLiteral("typ=") + type;
    if (!component.isEmpty())
        description << QStringLiteral("cmp=") + component;
    const QString intent = QStringLiteral("Intent { %1 }").arg(description.join(u' '));
    print(call, QStringLiteral("Starting: ") + intent + u'\n');

    // CALL with tel: data dials the decoded number, and DIAL with tel: data succeeds without
    // dialing. A component without an action also succeeds. Everything else prints the
    // unresolved-intent error, yet every path after the Starting line returns 0.
    const bool callAction = action == u"android.intent.action.CALL";
    const bool dialAction = action == u"android.intent.action.DIAL";
    if ((callAction || dialAction) && data.startsWith(QLatin1String("tel:"))) {
        if (callAction)
            phone.dial(telNumber(data), kDialVia);
        return 0;
    }
    if (!component.isEmpty() && action.isEmpty())
        return 0;
    print(call,
        QStringLiteral(
            "Error: Activity not started, unable to resolve Intent { %1 flg=0x10000000 }\n")
            .arg(description.join(u' ')));
    return 0;
}

// The route label carries the code, e.g. "adb key 79". Codes not handled here are ignored.
void pressKey(PhoneState &phone, int code)
{
    const QString via = QStringLiteral("adb key %1").arg(code);
    const PhoneState::Call state = phone.call();
    switch (code) {
    case 5: // CALL
        if (state == PhoneState::Call::Ringing)
            phone.answer(via);
        break;
    case 6: // ENDCALL
        // ENDCALL calls hangUp in every state, unlike CALL, which only acts while ringing.
        phone.hangUp(via);
        break;
    case 79: // HEADSETHOOK
        if (state == PhoneState::Call::Ringing)
            phone.answer(via);
        else
            phone.hangUp(via);
        break;
    case 85: // MEDIA_PLAY_PAUSE
    case 126: // MEDIA_PLAY
    case 127: // MEDIA_PAUSE: the desktop's hold key
        // While active, play/pause and pause put the call on hold but play does not; while held,
        // all three resume it.
        if (state == PhoneState::Call::Active && code != 126)
            phone.hold(via);
        else if (state == PhoneState::Call::Held)
            phone.resume(via);
        break;
    case 91: // MUTE
    case 164: // VOLUME_MUTE
        phone.setMuted(!phone.muted(), via);
        break;
    default:
        // Codes 7–16 are the digit keys in order, so 10 sends '3'.
        if (code >= 7 && code <= 16)
            phone.sendTone(QChar(u'0' + (code - 7)), via);
        else if (code == 17)
            phone.sendTone(u'*', via);
        else if (code == 18)
            phone.sendTone(u'#', via);
        break;
    }
}

// An optional leading input source is dropped. Apart from keyevent, the other listed commands are
// accepted and do nothing.
int input(ProgramCall &call, PhoneState &phone)
{
    QStringList words = call.argv.mid(1);
    static const QStringList sources { "keyboard", "mouse", "joystick", "touchnavigation",
        "touchpad", "trackball", "dpad", "stylus", "gamepad", "touchscreen" };
    if (!words.isEmpty() && sources.contains(words.front()))
        words.removeFirst();
    const QString command = words.value(0);
    if (command == u"keyevent") {
        QStringList keys = words.mid(1);
        while (
            !keys.isEmpty() && (keys.front() == u"--longpress" || keys.front() == u"--doubletap"))
            keys.removeFirst();
        if (keys.isEmpty()) {
            printError(call, QStringLiteral("Error: Invalid arguments for command: keyevent\n"));
            return 1;
        }
        // Every key is resolved before any is pressed, so "input keyevent 5 FOO" presses nothing
        // and returns 1.
        QList<int> codes;
        for (const QString &key : keys) {
            const int code = androidKeyCode(key);
            if (code < 0) {
                printError(call, QStringLiteral("Error: Unknown keycode: %1\n").arg(key));
                return 1;
            }
            codes.append(code);
        }
        for (const int code : codes)
            pressKey(phone, code);
        return 0;
    }
    static const QStringList others { "text", "tap", "swipe", "draganddrop", "press", "roll",
        "motionevent" };
    if (others.contains(command))
        return 0;
    printError(call,
        command.isEmpty() ? QStringLiteral("Usage: input [<source>] <command> [<arg>...]\n")
                          : QStringLiteral("Error: Unknown command: %1\n").arg(command));
    return 1;
}

// first is the index of the subcommand: 1 when run as "telecom X" and 2 when reached through "cmd
// telecom X".
int telecom(ProgramCall &call, PhoneState &phone, qsizetype first)
{
    const QString command = call.argv.value(first);
    if (command == u"accept-ringing-call") {
        phone.answer(QStringLiteral("adb telecom"));
        return 0;
    }
    if (command == u"end-call") {
        phone.hangUp(QStringLiteral("adb telecom"));
        return 0;
    }
    if (command == u"get-default-dialer" || command == u"get-system-dialer") {
        print(call, QStringLiteral("com.google.android.dialer\n"));
        return 0;
    }
    printError(call,
        command.isEmpty() ? QStringLiteral("usage: telecom [subcommand] [options]\n")
                          : QStringLiteral("Error: unknown command '%1'\n").arg(command));
    return 1;
}

// A missing or unknown service gives status 20; only telecom is passed on.
int cmd(ProgramCall &call, PhoneState &phone)
{
    const QString service = call.argv.value(1);
    if (service == u"-l") {
        print(call,
            QStringLiteral("Currently running services:\n  activity\n  battery\n  phone\n"
                           "  telecom\n  telephony.registry\n"));
        return 0;
    }
    if (service == u"telecom")
        return telecom(call, phone, 2);
    if (service.isEmpty()) {
        printError(
            call, QStringLiteral("cmd: No service specified; use -l to list all services\n"));
        return 20;
    }
    printError(call, QStringLiteral("cmd: Can't find service: %1\n").arg(service));
    return 20;
}

// "service call" needs a service and a code, or it falls through to usage with status 1. Services
// other than phone are reported missing with status 0.
int service(ProgramCall &call, PhoneState &phone)
{
    const QString command = call.argv.value(1);
    if (command == u"list") {
        print(call,
            QStringLiteral("Found 3 services:\n"
                           "0\tphone: [com.android.internal.telephony.ITelephony]\n"
                           "1\ttelecom: [com.android.internal.telecom.ITelecomService]\n"
                           "2\tbattery: []\n"));
        return 0;
    }
    if (command == u"check") {
        const QString name = call.argv.value(2);
        const bool found = name == u"phone" || name == u"telecom" || name == u"battery";
        print(call, QStringLiteral("Service %1: %2\n").arg(name, found ? u"found" : u"not found"));
        return 0;
    }
    if (command == u"call" && call.argv.size() >= 4) {
        const QString name = call.argv.at(2);
        if (name != u"phone") {
            print(call, QStringLiteral("service: Service %1 does not exist\n").arg(name));
            return 0;
        }
        // Transaction 5 of the telephony interface ends the call on the phones this targets.
        if (call.argv.at(3) == u"5") {
            // The reply's final digit is 1 only when hangUp reports that it ended a call; other
            // phone codes get an empty parcel.
            const bool ended = phone.hangUp(QStringLiteral("adb service call"));
            print(call,
                QStringLiteral("Result: Parcel(00000000 0000000%1   '........')\n")
                    .arg(ended ? 1 : 0));
            return 0;
        }
        print(call, QStringLiteral("Result: Parcel(00000000    '....')\n"));
        return 0;
    }
    printError(call,
        QStringLiteral("Usage: service [-h|-?]\n       service list\n"
                       "       service check SERVICE\n"
                       "       service call SERVICE CODE [i32 N | i64 N | s16 STR] ...\n"));
    return 1;
}

// Permissions, owner and group are fixed strings chosen only by the entry's kind, and the size is
// right-aligned in 8 columns.
QString longListing(const PhoneStorage::Entry &entry)
{
    const QString kind
        = entry.directory ? QStringLiteral("drwxrws--x") : QStringLiteral("-rw-rw----");
    return QStringLiteral("%1 2 u0_a153 media_rw %2 %3 %4")
        .arg(kind)
        .arg(entry.size, 8)
        .arg(entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")), entry.name);
}

// "--" ends option parsing, and a lone "-" counts as a path. An unknown flag letter stops with
// status 1 before anything is listed. Some accepted letters change nothing.
int ls(ProgramCall &call, PhoneStorage &storage)
{
    bool all = false;
    bool almostAll = false;
    bool longForm = false;
    bool byTime = false;
    bool reverse = false;
    bool directoryItself = false;
    QStringList paths;
    bool options = true;
    for (const QString &argument : call.argv.mid(1)) {
        if (options && argument == u"--") {
            options = false;
        } else if (options && argument.size() > 1 && argument.startsWith(u'-')) {
            for (const QChar flag : argument.mid(1)) {
                switch (flag.unicode()) {
                case u'a':
                    all = true;
                    break;
                case u'A':
                    almostAll = true;
                    break;
                case u'l':
                    longForm = true;
                    break;
                case u't':
                    byTime = true;
                    break;
                case u'r':
                    reverse = true;
                    break;
                case u'd':
                    directoryItself = true;
                    break;
                case u'1':
                case u'C':
                case u'h':
                case u'n':
                case u's':
                    break;
                default:
                    printError(call,
                        QStringLiteral("ls: Unknown option '%1' (see \"ls --help\")\n").arg(flag));
                    return 1;
                }
            }
        } else {
            paths.append(argument);
        }
    }
    if (paths.isEmpty())
        paths.append(QStringLiteral("."));

    // Sorts by name, or newest first with -t and ties broken by name. The stable sort keeps equal
    // entries in storage order, and -r reverses the finished order.
    const auto order = [&](QList<PhoneStorage::Entry> &entries) {
        std::stable_sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) {
            if (byTime && a.modified != b.modified)
                return a.modified > b.modified;
            return a.name < b.name;
        });
        if (reverse)
            std::reverse(entries.begin(), entries.end());
    };
    const auto show = [&](const PhoneStorage::Entry &entry) {
        print(call, (longForm ? longListing(entry) : entry.name) + u'\n');
    };

    int status = 0;
    QList<PhoneStorage::Entry> files;
    QList<std::pair<QString, QList<PhoneStorage::Entry>>> folders;
    for (const QString &path : paths) {
        const QString absolute = PhoneStorage::absolutePath(path, call.cwd);
        PhoneStorage::Error error = PhoneStorage::Error::None;
        // A path that fails stat or list prints an error, sets status 1, and the remaining paths
        // still run.
        std::optional<PhoneStorage::Entry> entry = storage.stat(absolute, &error);
        if (!entry) {
            printError(
                call, QStringLiteral("ls: %1: %2\n").arg(path, PhoneStorage::errorText(error)));
            status = 1;
            continue;
        }
        // Non-directories, and directories given with -d, are shown under the path as typed and
        // printed together before any directory's contents.
        if (!entry->directory || directoryItself) {
            entry->name = path;
            files.append(*entry);
            continue;
        }
        std::optional<QList<PhoneStorage::Entry>> entries = storage.list(absolute, &error);
        if (!entries) {
            printError(
                call, QStringLiteral("ls: %1: %2\n").arg(path, PhoneStorage::errorText(error)));
            status = 1;
            continue;
        }
        QList<PhoneStorage::Entry> shown;
        for (const PhoneStorage::Entry &child : *entries) {
            // -a and -A are handled alike here: both show names that start with ".".
            if (child.name.startsWith(u'.') && !all && !almostAll)
                continue;
            shown.append(child);
        }
        order(shown);
        folders.append({ path, shown });
    }
    order(files);
    for (const PhoneStorage::Entry &file : files)
        show(file);
    // Headers appear only when more than one path was given. A blank line precedes each header
    // except when nothing was printed before it, so "ls a.txt dir" prints "a.txt", a blank line,
    // "dir:", then its children.
    const bool headers = paths.size() > 1;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (headers) {
            if (i > 0 || !files.isEmpty())
                print(call, QStringLiteral("\n"));
            print(call, folders.at(i).first + QStringLiteral(":\n"));
        }
        for (const PhoneStorage::Entry &child : folders.at(i).second)
            show(child);
    }
    return status;
}

// With no arguments, copies standard input. Otherwise files are appended in order, and an
// unreadable one prints an error, sets status 1 and does not stop the rest.
int cat(ProgramCall &call, PhoneStorage &storage)
{
    if (call.argv.size() == 1) {
        call.out->append(call.input);
        return 0;
    }
    int status = 0;
    for (const QString &path : call.argv.mid(1)) {
        PhoneStorage::Error error = PhoneStorage::Error::None;
        const std::optional<QByteArray> content
            = storage.read(PhoneStorage::absolutePath(path, call.cwd), &error);
        if (!content) {
            printError(
                call, QStringLiteral("cat: %1: %2\n").arg(path, PhoneStorage::errorText(error)));
            status = 1;
            continue;
        }
        call.out->append(*content);
    }
    return status;
}

int rm(ProgramCall &call, PhoneStorage &storage)
{
    bool recursive = false;
    bool force = false;
    QStringList paths;
    // Any argument that starts with "-" and contains r or R turns on recursion, and f turns on
    // force. Flags apply to every path wherever they appear.
    for (const QString &argument : call.argv.mid(1)) {
        if (argument.startsWith(u'-') && argument.size() > 1) {
            recursive = recursive || argument.contains(u'r') || argument.contains(u'R');
            force = force || argument.contains(u'f');
        } else {
            paths.append(argument);
        }
    }
    int status = 0;
    for (const QString &path : paths) {
        PhoneStorage::Error error = PhoneStorage::Error::None;
        if (!storage.remove(PhoneStorage::absolutePath(path, call.cwd), recursive, &error)) {
            // Force only hides NotFound; other failures are still reported.
            if (force && error == PhoneStorage::Error::NotFound)
                continue;
            printError(
                call, QStringLiteral("rm: %1: %2\n").arg(path, PhoneStorage::errorText(error)));
            status = 1;
        }
    }
    return status;
}

} // namespace

// Returns -1 for anything unknown. A number from 0 to 300 is taken as is ("79" gives 79), and any
// other number gives -1.
int androidKeyCode(const QString &key)
{
    static const QMap<QString, int> names {
        { "KEYCODE_HOME", 3 },
        { "KEYCODE_BACK", 4 },
        { "KEYCODE_CALL", 5 },
        { "KEYCODE_ENDCALL", 6 },
        { "KEYCODE_STAR", 17 },
        { "KEYCODE_POUND", 18 },
        { "KEYCODE_VOLUME_UP", 24 },
        { "KEYCODE_VOLUME_DOWN", 25 },
        { "KEYCODE_POWER", 26 },
        { "KEYCODE_HEADSETHOOK", 79 },
        { "KEYCODE_MENU", 82 },
        { "KEYCODE_MEDIA_PLAY_PAUSE", 85 },
        { "KEYCODE_MUTE", 91 },
        { "KEYCODE_MEDIA_PLAY", 126 },
        { "KEYCODE_MEDIA_PAUSE", 127 },
        { "KEYCODE_VOLUME_MUTE", 164 },
        { "KEYCODE_SLEEP", 223 },
        { "KEYCODE_WAKEUP", 224 },
    };
    bool numeric = false;
    const int number = key.toInt(&numeric);
    if (numeric)
        return number >= 0 && number <= 300 ? number : -1;
    // "KEYCODE_0" to "KEYCODE_9" map to 7–16, so "KEYCODE_5" gives 12.
    if (key.size() == 9 && key.startsWith(QLatin1String("KEYCODE_")) && key.at(8).isDigit()
        && key.at(8).unicode() < 128)
        return 7 + (key.at(8).unicode() - u'0');
    // Names work with or without the prefix but are case-sensitive: "CALL" gives 5 and "call"
    // gives -1.
    const QString name
        = key.startsWith(QLatin1String("KEYCODE_")) ? key : QStringLiteral("KEYCODE_") + key;
    return names.value(name, -1);
}

void installPhonePrograms(ShellInterpreter &shell, PhoneState &phone, PhoneStorage &storage)
{
    // Raw pointers are captured by value, so no lambda owns the phone or the storage.
    PhoneState *p = &phone;
    PhoneStorage *s = &storage;
    shell.addProgram(
        QStringLiteral("getprop"), [p](ProgramCall &call) { return getprop(call, *p); });
    // Setting a property always fails with status 1.
    shell.addProgram(QStringLiteral("setprop"), [](ProgramCall &call) {
        printError(call,
            QStringLiteral("Failed to set property '%1' to '%2'.\nSee dmesg for error reason.\n")
                .arg(call.argv.value(1), call.argv.value(2)));
        return 1;
    });
    shell.addProgram(
        QStringLiteral("dumpsys"), [p](ProgramCall &call) { return dumpsys(call, *p); });
    shell.addProgram(QStringLiteral("am"), [p](ProgramCall &call) { return am(call, *p); });
    shell.addProgram(QStringLiteral("input"), [p](ProgramCall &call) { return input(call, *p); });
    shell.addProgram(
        QStringLiteral("telecom"), [p](ProgramCall &call) { return telecom(call, *p, 1); });
    shell.addProgram(QStringLiteral("cmd"), [p](ProgramCall &call) { return cmd(call, *p); });
    shell.addProgram(
        QStringLiteral("service"), [p](ProgramCall &call) { return service(call, *p); });
    shell.addProgram(QStringLiteral("ls"), [s](ProgramCall &call) { return ls(call, *s); });
    shell.addProgram(QStringLiteral("cat"), [s](ProgramCall &call) { return cat(call, *s); });
    shell.addProgram(QStringLiteral("rm"), [s](ProgramCall &call) { return rm(call, *s); });
    shell.addProgram(QStringLiteral("id"), [](ProgramCall &call) {
        print(call,
            QStringLiteral("uid=2000(shell) gid=2000(shell) groups=2000(shell),1004(input),"
                           "1007(log),1011(adb),1015(sdcard_rw),1028(sdcard_r),3003(inet) "
                           "context=u:r:shell:s0\n"));
        return 0;
    });
    shell.addProgram(QStringLiteral("whoami"), [](ProgramCall &call) {
        print(call, QStringLiteral("shell\n"));
        return 0;
    });
}

} // namespace phonesim
