// The phone's shell as a desktop meets it over adb: how a command line is split into the commands
// that run (as mksh splits it), and what the phone's programs answer and do.
#include "phone/phone_state.h"
#include "phone/phone_storage.h"
#include "shell/phone_programs.h"
#include "shell/shell_interpreter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace phonesim;

// Registers the list of argument vectors so it can be a test-data column.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// A phone backed by a temporary folder that the shell shows as /sdcard. Members are built in
// declaration order, so the folder exists before the storage that uses it, and the storage before
// the shell.
struct Phone {
    QTemporaryDir dir;
    PhoneState state { PhoneIdentity {} };
    PhoneStorage storage { dir.path() };
    ShellInterpreter shell { storage };

    Phone()
    {
        // Set before any call, so a call changes state only through the shell commands and the
        // direct calls the tests make.
        state.setPickupDelayMs(-1);
        state.setRingTimeoutMs(-1);
        state.setRecordingsFolder(dir.filePath(QStringLiteral("Recordings/Call")));
        QDir(dir.path()).mkpath(QStringLiteral("Recordings/Call"));
        // This folder lets the quoted, single-quoted and escaped "Voice Recorder" rows list it
        // with exit 0. Without it, those rows would fail like the unquoted one.
        QDir(dir.path()).mkpath(QStringLiteral("Voice Recorder"));
        // Installs the programs into the shell, bound to this phone's state and storage; the rows
        // call them as getprop, am, ls and the like.
        installPhonePrograms(shell, state, storage);
    }

    // Writes a file under the storage folder and dates its modification time `ageSeconds` ago. The
    // flush comes first so no buffered write lands after the time is set.
    void file(const QString &path, const QByteArray &content, int ageSeconds = 0)
    {
        QFile f(dir.filePath(path));
        // A failed QVERIFY returns only from this helper, though the test is still marked failed.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.flush();
        f.setFileTime(
            QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }
};

} // namespace

class PhoneSimShellTest : public QObject {
    Q_OBJECT

private slots:
    void commandsThatRun_data();
    void commandsThatRun();
    void answers_data();
    void answers();
    void keys_data();
    void keys();
    void listing_data();
    void listing();
    void storageStaysInItsFolder();
};

// Each row has a command line, the argument vectors that ran in order (substitutions and nested
// commands included), the exit code, and the exact standard output and error.
void PhoneSimShellTest::commandsThatRun_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<QStringList>>("ran");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString intent = QStringLiteral("am start -a android.intent.action.CALL -d tel:");
    // The Starting line shows each character of the number as x: 13 x's for the 13 characters of
    // this number.
    QTest::newRow("call intent")
        << intent + "+919876543210"
        << QList<QStringList> { { "am", "start", "-a", "android.intent.action.CALL", "-d",
               "tel:+919876543210" } }
        << 0 << "Starting: Intent { act=android.intent.action.CALL dat=tel:xxxxxxxxxxxxx }\n"
        << "";
    // With no file to match, '*' and '#' stay in the word, and '#' in the middle of a word does
    // not start a comment.
    QTest::newRow("star and hash stay in the word (no file matches)")
        << "echo tel:*#06#" << QList<QStringList> { { "echo", "tel:*#06#" } } << 0 << "tel:*#06#\n"
        << "";
    QTest::newRow("double quotes keep the blank")
        << "ls -t \"/sdcard/Voice Recorder\""
        << QList<QStringList> { { "ls", "-t", "/sdcard/Voice Recorder" } } << 0 << ""
        << "";
    QTest::newRow("single quotes")
        << "ls -t '/sdcard/Voice Recorder'"
        << QList<QStringList> { { "ls", "-t", "/sdcard/Voice Recorder" } } << 0 << ""
        << "";
    QTest::newRow("escaped blank")
        << "ls -t /sdcard/Voice\\ Recorder"
        << QList<QStringList> { { "ls", "-t", "/sdcard/Voice Recorder" } } << 0 << ""
        << "";
    // Unquoted, the blank makes two paths; neither exists, so ls reports both and exits 1.
    QTest::newRow("unquoted blank splits")
        << "ls -t /sdcard/Voice Recorder"
        << QList<QStringList> { { "ls", "-t", "/sdcard/Voice", "Recorder" } } << 1 << ""
        << "ls: /sdcard/Voice: No such file or directory\nls: Recorder: No such file or "
           "directory\n";
    // A '#' at the start of a word comments out the rest, so the ';' and reboot never run.
    QTest::newRow("comment") << "echo a #; reboot" << QList<QStringList> { { "echo", "a" } } << 0
                             << "a\n"
                             << "";
    QTest::newRow("hash inside a word")
        << "echo a#b" << QList<QStringList> { { "echo", "a#b" } } << 0 << "a#b\n"
        << "";
    // Output from echo still appears. The line's exit code is that of its last command, and an
    // unknown program gives 127.
    QTest::newRow("semicolon") << "echo a;reboot"
                               << QList<QStringList> { { "echo", "a" }, { "reboot" } } << 127
                               << "a\n"
                               << "/system/bin/sh: reboot: inaccessible or not found\n";
    // The echo after && is skipped, so it is not in `ran`; the || branch runs because the one
    // before it failed.
    QTest::newRow("and, or") << "false && echo no || echo yes"
                             << QList<QStringList> { { "false" }, { "echo", "yes" } } << 0
                             << "yes\n"
                             << "";
    // A command sent to the background still runs and still adds its output in order.
    QTest::newRow("background runs too")
        << "echo a & echo b" << QList<QStringList> { { "echo", "a" }, { "echo", "b" } } << 0
        << "a\nb\n"
        << "";
    QTest::newRow("newline separates")
        << "echo a\necho b" << QList<QStringList> { { "echo", "a" }, { "echo", "b" } } << 0
        << "a\nb\n"
        << "";
    // The substitution runs first and is recorded first. Its unquoted output is split at the blank
    // into two words.
    QTest::newRow("substitution is split into words")
        << "echo $(getprop ro.product.model)"
        << QList<QStringList> { { "getprop", "ro.product.model" }, { "echo", "Pixel", "7" } } << 0
        << "Pixel 7\n"
        << "";
    QTest::newRow("quoted substitution is one word")
        << "echo \"`getprop ro.product.model`\""
        << QList<QStringList> { { "getprop", "ro.product.model" }, { "echo", "Pixel 7" } } << 0
        << "Pixel 7\n"
        << "";
    QTest::newRow("single quotes stop substitution")
        << "echo '$(reboot)' '`reboot`'"
        << QList<QStringList> { { "echo", "$(reboot)", "`reboot`" } } << 0 << "$(reboot) `reboot`\n"
        << "";
    // The assignment is not recorded as a command. ${y:-none} gives the default for an unset y,
    // ${#x} is the length 1, and $? is 0 after the assignment.
    QTest::newRow("parameters") << "x=1; echo $x ${x} \"$x\" ${y:-none} ${#x} $?"
                                << QList<QStringList> { { "echo", "1", "1", "1", "none", "1",
                                       "0" } }
                                << 0 << "1 1 1 none 1 0\n"
                                << "";
    // Each empty quoted word is a separate argument, so echo prints two blanks before x.
    QTest::newRow("empty quotes are a word")
        << "echo '' \"\" x" << QList<QStringList> { { "echo", "", "", "x" } } << 0 << "  x\n"
        << "";
    // Inside double quotes a backslash escapes '"' and '$', but before 'd' it is kept.
    QTest::newRow("escapes in double quotes")
        << "echo \"a\\\"b\\$c\\d\"" << QList<QStringList> { { "echo", "a\"b$c\\d" } } << 0
        << "a\"b$c\\d\n"
        << "";
    // Output of the subshell goes through the pipe, so cat prints both lines.
    QTest::newRow("subshell and pipe")
        << "( echo a; echo b ) | cat"
        << QList<QStringList> { { "echo", "a" }, { "echo", "b" }, { "cat" } } << 0 << "a\nb\n"
        << "";
    QTest::newRow("group") << "{ echo a; }" << QList<QStringList> { { "echo", "a" } } << 0 << "a\n"
                           << "";
    QTest::newRow("negation") << "! false" << QList<QStringList> { { "false" } } << 0 << ""
                              << "";
    // The first output is thrown away; 2>&1 has no error output to move here.
    QTest::newRow("output to nowhere")
        << "echo a >/dev/null; echo b 2>&1"
        << QList<QStringList> { { "echo", "a" }, { "echo", "b" } } << 0 << "b\n"
        << "";
    QTest::newRow("error joins output")
        << "ls /nothing 2>&1" << QList<QStringList> { { "ls", "/nothing" } } << 1
        << "ls: /nothing: No such file or directory\n"
        << "";
    // Only Recordings matches Rec* in the storage root, so the word becomes that path.
    QTest::newRow("file name matching")
        << "echo /sdcard/Rec*" << QList<QStringList> { { "echo", "/sdcard/Recordings" } } << 0
        << "/sdcard/Recordings\n"
        << "";
    QTest::newRow("quoted star does not match")
        << "echo \"/sdcard/Rec*\"" << QList<QStringList> { { "echo", "/sdcard/Rec*" } } << 0
        << "/sdcard/Rec*\n"
        << "";
    // Both the outer command and the command it runs are recorded, in that order.
    QTest::newRow("sh -c runs its text")
        << "sh -c 'echo hi'" << QList<QStringList> { { "sh", "-c", "echo hi" }, { "echo", "hi" } }
        << 0 << "hi\n"
        << "";
    QTest::newRow("eval runs its words")
        << "eval echo hi" << QList<QStringList> { { "eval", "echo", "hi" }, { "echo", "hi" } } << 0
        << "hi\n"
        << "";
    QTest::newRow("full program path")
        << "/system/bin/getprop ro.product.brand"
        << QList<QStringList> { { "/system/bin/getprop", "ro.product.brand" } } << 0 << "google\n"
        << "";
    // Only programs on the phone's path run; a path under storage is not found and gives 127.
    QTest::newRow("program outside the path")
        << "/sdcard/evil" << QList<QStringList> { { "/sdcard/evil" } } << 127 << ""
        << "/system/bin/sh: /sdcard/evil: inaccessible or not found\n";
    // exit stops the line with its code, so reboot never runs.
    QTest::newRow("exit stops the line")
        << "exit 3; reboot" << QList<QStringList> { { "exit", "3" } } << 3 << ""
        << "";
    // The redirection fails before echo starts, so nothing is recorded as run.
    QTest::newRow("read-only file system")
        << "echo x > /system/x" << QList<QStringList> {} << 1 << ""
        << "/system/bin/sh: cannot create /system/x: Read-only file system\n";
    // What the phone's shell does not take runs nothing at all.
    const QList<std::pair<const char *, const char *>> refused {
        { "if true; then reboot; fi", "syntax error: 'if' unexpected" },
        { "echo 'unclosed", "no closing quote" },
        { "echo a |", "syntax error: unexpected EOF" },
        { "; ls", "syntax error: ';' unexpected" },
        { "echo $((1+1))", "syntax error: '((' unexpected" },
        { "cat <<EOF", "syntax error: '<<' unexpected" },
        { "( echo a", "syntax error: missing ')'" },
        { "echo a )", "syntax error: ')' unexpected" },
        { "echo ${x", "syntax error: missing '}'" },
        { "( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( "
          "( "
          "( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( true",
            "syntax error: nested too deeply" },
    };
    for (const auto &[line, error] : refused) {
        QTest::addRow("refused: %s", line) << line << QList<QStringList> {} << 1 << ""
                                           << QStringLiteral("/system/bin/sh: %1\n").arg(error);
    }
    // The substitution is reported with its text, and nothing runs.
    QTest::newRow("bad substitution") << "echo ${x;y}" << QList<QStringList> {} << 1 << ""
                                      << "/system/bin/sh: ${x;y}: bad substitution\n";
}

// Each row runs in a fresh phone, so earlier rows leave no files, variables or call state behind.
void PhoneSimShellTest::commandsThatRun()
{
    QFETCH(QString, line);
    QFETCH(QList<QStringList>, ran);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Phone phone;
    const ShellResult result = phone.shell.run(line);
    QCOMPARE(result.ran, ran);
    QCOMPARE(QString::fromUtf8(result.err), err);
    QCOMPARE(QString::fromUtf8(result.out), out);
    QCOMPARE(result.exitCode, exitCode);
}

// `out` and `err` only need to be contained in the output. The call state and dialled number after
// the command are compared exactly.
void PhoneSimShellTest::answers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // contained in the output
    QTest::addColumn<QString>("err"); // contained in the error output
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("number");
    QTest::newRow("operator") << "getprop gsm.operator.alpha" << 0 << "Jio 4G\n"
                              << ""
                              << "idle"
                              << "";
    // An unknown property prints an empty line and still exits 0. Given a second argument, that
    // argument is printed instead.
    QTest::newRow("unknown property") << "getprop no.such.thing" << 0 << "\n"
                                      << ""
                                      << "idle"
                                      << "";
    QTest::newRow("property default") << "getprop no.such.thing fallback" << 0 << "fallback\n"
                                      << ""
                                      << "idle"
                                      << "";
    QTest::newRow("all properties") << "getprop" << 0 << "[ro.product.model]: [Pixel 7]\n"
                                    << ""
                                    << "idle"
                                    << "";
    QTest::newRow("battery") << "dumpsys battery" << 0 << "\n  level: 85\n"
                             << ""
                             << "idle"
                             << "";
    QTest::newRow("unknown service") << "dumpsys nothing" << 0 << ""
                                     << "Can't find service: nothing"
                                     << "idle"
                                     << "";
    // "%23" in the tel: data reaches the call as '#'.
    QTest::newRow("encoded hash reaches the call")
        << "am start -a android.intent.action.CALL -d tel:*123%23" << 0 << "Starting: Intent"
        << ""
        << "dialing"
        << "*123#";
    // A bare '#' ends the number, so "45" is dropped and "*123" is dialled.
    QTest::newRow("bare hash starts a fragment")
        << "am start -a android.intent.action.CALL -d tel:*123#45" << 0 << ""
        << ""
        << "dialing"
        << "*123";
    // A DIAL intent prints its Starting line but leaves the phone idle.
    QTest::newRow("dial intent only opens the dialer")
        << "am start -a android.intent.action.DIAL -d tel:123" << 0 << "Starting:"
        << ""
        << "idle"
        << "";
    QTest::newRow("nothing handles it") << "am start -a android.intent.action.VIEW -d http://x" << 0
                                        << "Error: Activity not started"
                                        << ""
                                        << "idle"
                                        << "";
    // Exit codes differ by program (255, 1, 20) and are compared exactly.
    QTest::newRow("unknown am option") << "am start -z" << 255 << ""
                                       << "Error: Unknown option: -z"
                                       << "idle"
                                       << "";
    QTest::newRow("unknown key") << "input keyevent KEYCODE_BOGUS" << 1 << ""
                                 << "Unknown keycode"
                                 << "idle"
                                 << "";
    QTest::newRow("unknown cmd service") << "cmd nothing" << 20 << ""
                                         << "Can't find service: nothing"
                                         << "idle"
                                         << "";
    QTest::newRow("unknown telecom command") << "telecom bogus" << 1 << ""
                                             << "unknown command"
                                             << "idle"
                                             << "";
    // With no call, this transaction still answers with a parcel and exit 0.
    QTest::newRow("end call transaction without a call")
        << "service call phone 5" << 0 << "Result: Parcel(00000000 00000000"
        << ""
        << "idle"
        << "";
    QTest::newRow("missing folder") << "ls -t \"/sdcard/Recordings/Nope\"" << 1 << ""
                                    << "ls: /sdcard/Recordings/Nope: No such file or directory\n"
                                    << "idle"
                                    << "";
    QTest::newRow("private folder") << "ls /data" << 1 << ""
                                    << "ls: /data: Permission denied"
                                    << "idle"
                                    << "";
    // A path that climbs out of storage with ".." is reported as not found.
    QTest::newRow("no way out of storage") << "cat /sdcard/../../../etc/passwd" << 1 << ""
                                           << "No such file or directory"
                                           << "idle"
                                           << "";
    QTest::newRow("no setting properties") << "setprop persist.x 1" << 1 << ""
                                           << "Failed to set property"
                                           << "idle"
                                           << "";
}

// QVERIFY2 prints the actual output when a substring is missing.
void PhoneSimShellTest::answers()
{
    QFETCH(QString, line);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, call);
    QFETCH(QString, number);
    Phone phone;
    const ShellResult result = phone.shell.run(line);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.out).contains(out), result.out.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(err), result.err.constData());
    QCOMPARE(phone.state.callText(), call);
    QCOMPARE(phone.state.number(), number);
}

void PhoneSimShellTest::keys_data()
{
    // The phone's call before, the keys pressed, the call after ("muted" and tones as well).
    QTest::addColumn<QString>("before");
    // Keys are given by name or by number, separated by blanks.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("tones");
    QTest::newRow("call key answers") << "ringing"
                                      << "KEYCODE_CALL"
                                      << "in_call" << false << "";
    QTest::newRow("call key in a call does nothing") << "in_call"
                                                     << "KEYCODE_CALL"
                                                     << "in_call" << false << "";
    // The same code 79 answers a ringing call and ends an active one.
    QTest::newRow("headset hook answers") << "ringing"
                                          << "79"
                                          << "in_call" << false << "";
    QTest::newRow("headset hook ends") << "in_call"
                                       << "79"
                                       << "idle" << false << "";
    QTest::newRow("end call key") << "dialing"
                                  << "6"
                                  << "idle" << false << "";
    QTest::newRow("pause holds") << "in_call"
                                 << "KEYCODE_MEDIA_PAUSE"
                                 << "held" << false << "";
    // A second pause resumes the held call.
    QTest::newRow("pause again resumes") << "in_call"
                                         << "KEYCODE_MEDIA_PAUSE KEYCODE_MEDIA_PAUSE"
                                         << "in_call" << false << "";
    QTest::newRow("mute toggles") << "in_call"
                                  << "KEYCODE_VOLUME_MUTE"
                                  << "in_call" << true << "";
    // Each 164 toggles mute, so two presses leave the phone unmuted.
    QTest::newRow("mute twice") << "in_call"
                                << "164 164"
                                << "in_call" << false << "";
    // Tones are recorded in order; the numeric code 16 gives '9'.
    QTest::newRow("digits are tones") << "in_call"
                                      << "KEYCODE_1 KEYCODE_POUND KEYCODE_STAR 16"
                                      << "in_call" << false << "1#*9";
    QTest::newRow("no tones before the answer") << "dialing"
                                                << "KEYCODE_1"
                                                << "dialing" << false << "";
    QTest::newRow("wake up changes nothing") << "ringing"
                                             << "224"
                                             << "ringing" << false << "";
    // One unknown key in the list means no key is pressed, not even the valid one before it.
    QTest::newRow("one bad key, no key pressed") << "in_call"
                                                 << "KEYCODE_1 NOPE"
                                                 << "in_call" << false << "";
}

void PhoneSimShellTest::keys()
{
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(bool, muted);
    QFETCH(QString, tones);
    Phone phone;
    // The starting state is reached by direct calls, not through the shell, so only the keyevent
    // line acts through the shell.
    if (before == u"ringing" || before == u"in_call")
        QVERIFY(phone.state.ring(QStringLiteral("+911"), QString()));
    if (before == u"in_call")
        QVERIFY(phone.state.answer(QStringLiteral("test")));
    if (before == u"dialing")
        QVERIFY(phone.state.dial(QStringLiteral("+911"), QStringLiteral("test")));
    // The shell result is not checked; only the call state, mute and tones after it are.
    phone.shell.run(QStringLiteral("input keyevent ") + keys);
    QCOMPARE(phone.state.callText(), after);
    QCOMPARE(phone.state.muted(), muted);
    QCOMPARE(phone.state.tones(), tones);
}

// The listing() fixture dates old, mid and new 300, 200 and 100 seconds back, so -t lists them
// newest first. The hidden file appears only with -a.
void PhoneSimShellTest::listing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("out");
    QTest::newRow("newest first") << "ls -t /sdcard/Recordings/Call"
                                  << "new.wav\nmid.m4a\nold.amr\n";
    QTest::newRow("by name") << "ls /sdcard/Recordings/Call"
                             << "mid.m4a\nnew.wav\nold.amr\n";
    QTest::newRow("reversed") << "ls -tr /sdcard/Recordings/Call"
                              << "old.amr\nmid.m4a\nnew.wav\n";
    QTest::newRow("hidden files with -a") << "ls -a /sdcard/Recordings/Call"
                                          << ".nomedia\nmid.m4a\nnew.wav\nold.amr\n";
    // A file named as the argument is printed as the path given.
    QTest::newRow("a file by itself") << "ls /sdcard/Recordings/Call/old.amr"
                                      << "/sdcard/Recordings/Call/old.amr\n";
    // The cd holds for the rest of the line, so the bare ls lists /sdcard/Recordings.
    QTest::newRow("relative to the folder") << "cd /sdcard/Recordings; ls"
                                            << "Call\n";
    // An empty expected output means the root listing is checked only for sdcard and system
    // entries.
    QTest::newRow("root") << "ls / | cat"
                          << "";
}

void PhoneSimShellTest::listing()
{
    QFETCH(QString, line);
    QFETCH(QString, out);
    Phone phone;
    phone.file(QStringLiteral("Recordings/Call/old.amr"), "o", 300);
    phone.file(QStringLiteral("Recordings/Call/mid.m4a"), "m", 200);
    phone.file(QStringLiteral("Recordings/Call/new.wav"), "n", 100);
    // Hidden and the newest of the four (50 s), it must still be absent from the -t and -tr
    // listings.
    phone.file(QStringLiteral("Recordings/Call/.nomedia"), "", 50);
    const ShellResult result = phone.shell.run(line);
    QCOMPARE(result.exitCode, 0);
    if (out.isEmpty())
        QVERIFY(result.out.contains("sdcard\n") && result.out.contains("system\n"));
    else
        QCOMPARE(QString::fromUtf8(result.out), out);
}

// Links inside storage that point outside it, one to a folder and one to a file, are neither
// listed nor readable. A ".." path outside storage gets no host path, and /sdcard itself cannot be
// removed.
void PhoneSimShellTest::storageStaysInItsFolder()
{
    Phone phone;
    QTemporaryDir outside;
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // A folder link: the shell must neither show "escape" nor reach the secret through it.
    QVERIFY(QFile::link(outside.path(), phone.dir.filePath(QStringLiteral("escape"))));
    // A file link with a recording's name, placed in the recordings folder, that points at the
    // secret outside.
    QVERIFY(QFile::link(
        secret.fileName(), phone.dir.filePath(QStringLiteral("Recordings/Call/x.wav"))));
    const ShellResult listing
        = phone.shell.run(QStringLiteral("ls /sdcard /sdcard/Recordings/Call"));
    QVERIFY(!listing.out.contains("escape"));
    QVERIFY(!listing.out.contains("x.wav"));
    QVERIFY(!phone.storage.read(QStringLiteral("/sdcard/escape/secret.txt")));
    QVERIFY(!phone.storage.read(QStringLiteral("/sdcard/Recordings/Call/x.wav")));
    QVERIFY(phone.storage.hostPath(QStringLiteral("/sdcard/../etc")).isEmpty());
    PhoneStorage::Error error = PhoneStorage::Error::None;
    // Removing the storage root is refused, and the folder it maps to still exists afterwards.
    QVERIFY(!phone.storage.remove(QStringLiteral("/sdcard"), true, &error));
    QVERIFY(QDir(phone.dir.path()).exists());
}

QTEST_GUILESS_MAIN(PhoneSimShellTest)
#include "phone_sim_shell_test.moc"
