// Recording sync over adb (a stand-in adb that lists, and pulls by writing the file it is told to):
// folder order, digit matching, results, and that no name from the phone writes outside the
// recordings folder.

#include "bridge_test_support.h"
#include "core/base/debug_log.h"
#include "core/bridge/bridge_parsers.h"
#include "core/bridge/platform/posix_tools.h"
#include "stand_in_tools.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::testing;

namespace {

// Shortcut to the process-wide LocalHardwareService. Every test shares this one instance, so init
// installs a backend and an api on it and cleanup sets both back to nullptr.
LocalHardwareService &service()
{
    return LocalHardwareService::instance();
}

// This is `adb devices` output with a header and one tab-separated serial in the "device" state.
// phoneAttached uses it, and so does the "adb fails" row, which pairs it with exit code 1.
const QByteArray kListed = "List of devices attached\nR58M12\tdevice\n";

// Builds the command text that a rule is keyed on for listing one phone folder newest first, with
// the folder in double quotes. For example, "/sdcard/Recordings/Call" gives `ls -t
// "/sdcard/Recordings/Call"`.
QString listMatch(const QString &folder)
{
    return QStringLiteral("ls -t \"%1\"").arg(folder);
}

// Every file and link under `root` with its content, links shown by their target.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and System are included so dot files, links and special entries are counted too.
    // Subdirectories walks the whole tree below root.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Links are checked before isFile because QFileInfo::isFile follows a link. A link to a
        // file would otherwise be read through and recorded with its target's bytes.
        if (info.isSymLink()) {
            tree.insert(path, "link:" + info.symLinkTarget().toUtf8());
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            tree.insert(path, file.readAll());
        } else {
            // Directories and any other entry are stored as "dir". A folder that is added or
            // removed still changes the map, even though it has no content to compare.
            tree.insert(path, "dir");
        }
    }
    return tree;
}

} // namespace

// Tests syncRecordingsFromUsb end to end. Each test gets a fresh StandInTools root with TMPDIR
// pointed inside it, so everything the sync writes lands where snapshot and lstat can inspect it.
class BridgeRecordingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noAdb();
    void phoneNotListed_data();
    void phoneNotListed();
    void searchOrder_data();
    void searchOrder();
    void pulledAndUploaded_data();
    void pulledAndUploaded();
    void failedPull_data();
    void failedPull();
    void hostileNamesStayInTheFolder_data();
    void hostileNamesStayInTheFolder();
    void plantedLinkIsNotFollowed();
    void recordingsStayPrivate();
    void aFolderOfAnotherAccountIsNotUsed_data();
    void aFolderOfAnotherAccountIsNotUsed();

private:
    // Makes `adb devices` exit 0 with one ready device. A test needs this before the sync will go
    // on to search folders; phoneNotListed shows it stops after the device list otherwise.
    void phoneAttached()
    {
        _tools->rule(QStringLiteral("adb"), QStringLiteral("devices"), 0, kListed);
    }

    // Owns the tool directory and its call records. Reset last in cleanup, after the service has
    // let go of the backend.
    std::unique_ptr<StandInTools> _tools;
    // Records what the service asks to upload. Its uploadAnswer and uploadQueued fields choose
    // what the upload reports back.
    std::shared_ptr<RecordingBridgeApi> _api;
    // TMPDIR as it was before init, or null when it was unset. This lets cleanup tell "unset"
    // apart from "set to empty".
    QByteArray _tmp;
    QByteArray _runtime;
    // The recordings folder the service reports. The test compares it once in init and then uses
    // it as the expected parent of every pulled file.
    QString _folder;
};

// Test mode is switched off so the service runs adb through the tools instead of returning the
// fixed results that test mode gives.
void BridgeRecordingsTest::init()
{
    qunsetenv(LocalHardwareService::kTestModeVariable);
    _tools = std::make_unique<StandInTools>();
    // Only adb is installed; noAdb deletes it again to reach the not-found branch.
    _tools->install(QStringLiteral("adb"));
    _tmp = qgetenv("TMPDIR");
    // TMPDIR is redirected into the tool root so the per-account recordings folder is created
    // inside the test's own tree.
    QDir().mkpath(_tools->root() + QStringLiteral("/tmp"));
    qputenv("TMPDIR", (_tools->root() + QStringLiteral("/tmp")).toUtf8());
    // ANDROID_HOME is cleared so the host's value does not carry into the adb lookup of the test.
    qunsetenv("ANDROID_HOME");
    _runtime = qgetenv("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR unset, the comparison below expects the folder under TMPDIR. For euid
    // 1000 that is root/tmp/tavro-1000/Ferrow/recordings.
    qunsetenv("XDG_RUNTIME_DIR");
    _folder = LocalHardwareService::recordingsFolder();
    // Not the shared temporary folder itself: a folder of this account inside it.
    QCOMPARE(_folder,
        _tools->root() + QStringLiteral("/tmp/tavro-%1/Ferrow/recordings").arg(::geteuid()));
    _api = std::make_shared<RecordingBridgeApi>();
    // A PosixTools backend plus the recording api are installed on the shared service; cleanup
    // clears both.
    service().setBackend(std::make_shared<PosixTools>());
    service().setApi(_api);
    // Earlier tests' log lines are dropped so each test sees only its own debug output.
    clearRecentDebugLines();
}

void BridgeRecordingsTest::cleanup()
{
    service().setApi(nullptr);
    service().setBackend(nullptr);
    // TMPDIR is restored, or removed again if it was unset before init.
    if (_tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", _tmp);
    // XDG_RUNTIME_DIR is only put back when it had a value; init already left an unset one unset.
    if (!_runtime.isNull())
        qputenv("XDG_RUNTIME_DIR", _runtime);
    _tools.reset();
}

void BridgeRecordingsTest::noAdb()
{
    // Deleting the adb binary makes the tool lookup fail, so the sync returns the not-found
    // message. The id 5 and number "123" play no part in that result.
    QFile::remove(_tools->binDir() + QStringLiteral("/adb"));
    const QVariantMap result
        = QCoro::waitFor(service().syncRecordingsFromUsb(5, QStringLiteral("123")));
    QCOMPARE(result,
        (QVariantMap { { "success", false },
            { "message", "Android ADB bridge tool not found on workstation." } }));
}

void BridgeRecordingsTest::phoneNotListed_data()
{
    // Each row is one way the device list yields no usable phone. An empty list, a phone in the
    // unauthorized state, and adb exiting 1 with an otherwise good list all count. The last case
    // means the exit code is checked and not just the listing text.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("devices");
    QTest::newRow("header only") << 0 << QByteArray("List of devices attached\n\n");
    QTest::newRow("unauthorized") << 0
                                  << QByteArray("List of devices attached\nR58M12\tunauthorized\n");
    QTest::newRow("adb fails") << 1 << kListed;
}

void BridgeRecordingsTest::phoneNotListed()
{
    QFETCH(int, exitCode);
    QFETCH(QByteArray, devices);
    _tools->rule(QStringLiteral("adb"), QStringLiteral("devices"), exitCode, devices);
    const QVariantMap result = QCoro::waitFor(service().syncRecordingsFromUsb());
    QCOMPARE(result,
        (QVariantMap { { "success", false },
            { "message",
                "No USB debugging required. Call recordings are automatically "
                "uploaded directly by the Mobile App over the air." } }));
    // Exactly one adb call, `devices`, shows that no folder listing or pull is tried once no phone
    // is listed.
    QCOMPARE(_tools->calls(QStringLiteral("adb")).size(), 1);
    QCOMPARE(
        _tools->calls(QStringLiteral("adb")).first().argumentTexts(), QStringList { "devices" });
}

void BridgeRecordingsTest::searchOrder_data()
{
    QTest::addColumn<QString>("phone"); // "-": none given
    QTest::addColumn<QStringList>("listings"); // per folder; "!" exits 1
    QTest::addColumn<QString>("remote"); // empty: none found
    // The number of `ls` calls expected. The digit rows stop at the folder holding the match, 1 or
    // 4. The other rows reach 7, where the search runs through the whole folder list.
    QTest::addColumn<int>("listed");

    // The number "+91 98765-43210" reduces to the digits 919876543210. These pick the second line
    // over the newest first line, and the search ends after the first folder. The CRLF line ends
    // are also split correctly.
    QTest::newRow("digits beat the newest call file")
        << "+91 98765-43210"
        << QStringList { "call_20240101_newest.m4a\r\nCall_919876543210_older.m4a\r\n" }
        << "/sdcard/Recordings/Call/Call_919876543210_older.m4a" << 1;
    // The first folder fails and the second yields rec_0001.mp3. That file is chosen although a
    // later folder holds call_newest.m4a, and all 7 folders are still listed.
    QTest::newRow("no digits: earliest folder wins over newer files later")
        << "-" << QStringList { "!", "voice.m4a\nrec_0001.mp3\n", "call_newest.m4a\n" }
        << "/sdcard/Recordings/rec_0001.mp3" << 7;
    QTest::newRow("digits in a later folder")
        << "9876543210" << QStringList { "call_x.m4a\n", "", "", "9876543210_in.AMR\n" }
        << "/sdcard/Voice Recorder/9876543210_in.AMR" << 4;
    QTest::newRow("upper-case extension")
        << "-" << QStringList { "CALL_REC.M4A\n" } << "/sdcard/Recordings/Call/CALL_REC.M4A" << 7;
    QTest::newRow("nothing found")
        << "555" << QStringList { "notes.txt\n", "!", "voice.m4a\n" } << "" << 7;
}

void BridgeRecordingsTest::searchOrder()
{
    QFETCH(QString, phone);
    QFETCH(QStringList, listings);
    QFETCH(QString, remote);
    QFETCH(int, listed);
    phoneAttached();
    const QStringList folders = bridge::recordingFolders();
    // Row entries map to folders by index in bridge::recordingFolders order. "!" becomes exit 1
    // with a missing-folder error, so the search must move past a folder it cannot read.
    for (qsizetype i = 0; i < listings.size(); ++i) {
        if (listings.at(i) == u"!")
            _tools->rule(QStringLiteral("adb"), listMatch(folders.at(i)), 1, {},
                "ls: No such file or directory");
        else
            _tools->rule(
                QStringLiteral("adb"), listMatch(folders.at(i)), 0, listings.at(i).toUtf8());
    }
    // A broader `ls -t` rule exiting 1 covers the folders the row gives no listing for.
    _tools->rule(QStringLiteral("adb"), QStringLiteral("ls -t"), 1);
    // The pull rule writes "audio" to the local path the command names, so a chosen file really
    // appears on disk.
    _tools->pullRule(QStringLiteral("pull"), 0, "audio");

    const std::optional<QString> number
        = phone == u"-" ? std::nullopt : std::optional<QString>(phone);
    const QVariantMap result
        = QCoro::waitFor(service().syncRecordingsFromUsb(std::nullopt, number));

    QList<QStringList> lsCalls;
    for (const StandInCall &call : _tools->calls(QStringLiteral("adb"))) {
        // Listings go through `adb shell`, so argument 0 is "shell" and argument 1 is "ls".
        // Filtering on argument 1 drops the devices and pull calls.
        if (call.arguments.value(1) == "ls")
            lsCalls.append(call.argumentTexts());
    }
    QCOMPARE(lsCalls.size(), listed);
    // Listings must happen in recordingFolders order, one per folder, each folder in double
    // quotes.
    for (qsizetype i = 0; i < lsCalls.size(); ++i)
        QCOMPARE(lsCalls.at(i), (QStringList { "shell", "ls", "-t", u'"' + folders.at(i) + u'"' }));

    if (remote.isEmpty()) {
        QCOMPARE(result,
            (QVariantMap { { "success", false },
                { "message", "No recent call recording found in phone storage." } }));
        return;
    }
    QCOMPARE(result.value("success"), QVariant(true));
    QCOMPARE(result.value("remotePath").toString(), remote);
    // The local name is the remote path's last segment. For example,
    // "/sdcard/Recordings/rec_0001.mp3" becomes _folder + "/rec_0001.mp3".
    const QString local = _folder + u'/' + remote.section(u'/', -1);
    QCOMPARE(result.value("filePath").toString(), local);
    // The pull is the last adb call and takes the remote path first, then the local path.
    QCOMPARE(_tools->calls(QStringLiteral("adb")).last().argumentTexts(),
        (QStringList { "pull", remote, local }));
}

void BridgeRecordingsTest::pulledAndUploaded_data()
{
    // Here -1 stands for no call attempt id and becomes std::nullopt below.
    QTest::addColumn<int>("callAttemptId"); // -1: none
    QTest::addColumn<bool>("uploadAnswer");
    QTest::addColumn<bool>("uploaded");
    // When true, the api reports the upload as waiting rather than done; `uploaded` is then still
    // true.
    QTest::addColumn<bool>("queued");
    QTest::newRow("uploaded") << 57 << true << true << false;
    QTest::newRow("upload waits in the outbox") << 57 << true << true << true;
    QTest::newRow("upload refused") << 57 << false << false << false;
    // With id 0 and with no id, no upload is made and `uploaded` is false even though the api
    // would accept one.
    QTest::newRow("id 0") << 0 << true << false << false;
    QTest::newRow("no id") << -1 << true << false << false;
}

void BridgeRecordingsTest::pulledAndUploaded()
{
    QFETCH(int, callAttemptId);
    QFETCH(bool, uploadAnswer);
    QFETCH(bool, uploaded);
    QFETCH(bool, queued);
    phoneAttached();
    _tools->rule(QStringLiteral("adb"), listMatch(QStringLiteral("/sdcard/Recordings/Call")), 0,
        "call_1.m4a\n");
    _tools->pullRule(QStringLiteral("pull"), 0, "RIFF-audio");
    _api->uploadAnswer = uploadAnswer;
    _api->uploadQueued = queued;
    const std::optional<qint64> id
        = callAttemptId < 0 ? std::nullopt : std::optional<qint64>(callAttemptId);
    const QVariantMap result = QCoro::waitFor(service().syncRecordingsFromUsb(id, std::nullopt));
    const QString local = _folder + QStringLiteral("/call_1.m4a");
    // The message is chosen by queued first, then uploaded, else the downloaded text naming the
    // file. For the "upload refused" row, that gives "✓ Recording downloaded to PC (call_1.m4a)".
    QVariantMap expected { { "success", true },
        { "message",
            queued ? QStringLiteral(
                "✓ Recording pulled from phone — will upload when the server answers")
                : uploaded ? QStringLiteral("✓ Recording pulled from phone & uploaded to server!")
                           : QStringLiteral("✓ Recording downloaded to PC (call_1.m4a)") },
        { "filePath", local }, { "remotePath", "/sdcard/Recordings/Call/call_1.m4a" },
        { "uploaded", uploaded } };
    // The "queued" key appears only when the upload waits; otherwise the map has no such key at
    // all.
    if (queued)
        expected.insert("queued", true);
    QCOMPARE(result, expected);
    QFile pulled(local);
    QVERIFY(pulled.open(QIODevice::ReadOnly));
    // The bytes written by the pull rule show the reported filePath is the very file adb was told
    // to write.
    QCOMPARE(pulled.readAll(), QByteArray("RIFF-audio"));
    // Only ids of 1 or more lead to exactly one upload, made with that id and the local path.
    if (callAttemptId >= 1)
        QCOMPARE(_api->uploads, (QList<QPair<qint64, QString>> { { callAttemptId, local } }));
    else
        QVERIFY(_api->uploads.isEmpty());
}

void BridgeRecordingsTest::failedPull_data()
{
    // The three rows are exit 1 with no file, exit 0 with no file, and a partial file with exit 1.
    // All must fail, so neither the exit code alone nor a file's presence alone counts as success.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("writes");
    QTest::newRow("adb error") << 1 << false;
    QTest::newRow("exit 0, no file") << 0 << false;
    QTest::newRow("file written, exit 1") << 1 << true;
}

void BridgeRecordingsTest::failedPull()
{
    QFETCH(int, exitCode);
    QFETCH(bool, writes);
    phoneAttached();
    _tools->rule(QStringLiteral("adb"), listMatch(QStringLiteral("/sdcard/Recordings/Call")), 0,
        "call_1.m4a\n");
    const QByteArray error
        = "adb: error: failed to copy '/sdcard/Recordings/Call/call_1.m4a': Permission denied\n";
    // pullRule writes "partial" to the target before returning the exit code, while a plain rule
    // writes nothing.
    if (writes)
        _tools->pullRule(QStringLiteral("pull"), exitCode, "partial", error);
    else
        _tools->rule(QStringLiteral("adb"), QStringLiteral("pull"), exitCode, {}, error);
    const QVariantMap result
        = QCoro::waitFor(service().syncRecordingsFromUsb(9, QStringLiteral("1")));
    // The message is the fixed prefix followed by adb's stderr verbatim, trailing newline
    // included.
    QCOMPARE(result,
        (QVariantMap { { "success", false },
            { "message",
                QStringLiteral("Failed to pull audio from phone: ")
                    + QString::fromUtf8(error) } }));
    // No upload happens although id 9 was given, since nothing was pulled.
    QVERIFY(_api->uploads.isEmpty());
}

void BridgeRecordingsTest::hostileNamesStayInTheFolder_data()
{
    // Each name is returned by the phone listing as the newest call file. The rows cover parent
    // steps, absolute paths, Windows separators, drives and UNC paths, reserved device names, a
    // colon, wildcards, control and tab characters, home and variable syntax, a leading dash,
    // trailing dots and spaces, and an over-long name.
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../call_x.m4a";
    QTest::newRow("grandparent") << "../../call_x.m4a";
    QTest::newRow("deep parent") << "call/../../../../../../call_x.m4a";
    QTest::newRow("absolute") << "/etc/call_x.m4a";
    QTest::newRow("windows drive") << "C:\\evil_call.m4a";
    QTest::newRow("windows parent") << "..\\..\\call_x.m4a";
    QTest::newRow("unc") << "\\\\server\\share\\call.m4a";
    QTest::newRow("only dots and ext") << "...m4a";
    QTest::newRow("dot dot ext") << "../.m4a";
    // This name is 5 + 300 + 4 = 309 characters, above the 200-character limit checked on the
    // stored name.
    QTest::newRow("300 characters") << "call_" + QString(300, u'x') + ".m4a";
    QTest::newRow("trailing dot") << "call..m4a.";
    QTest::newRow("trailing dots before ext") << "rec. .m4a";
    QTest::newRow("reserved") << "CON.m4a";
    QTest::newRow("reserved com") << "com1.call.M4A";
    QTest::newRow("stream") << "call:hidden.m4a";
    QTest::newRow("wildcards") << "call*?<>|\".m4a";
    QTest::newRow("tab") << "call\tx.m4a";
    QTest::newRow("home") << "~/call.m4a";
    QTest::newRow("variable") << "$HOME/call.m4a";
    QTest::newRow("percent") << "%TEMP%\\call.m4a";
    QTest::newRow("leading dash") << "-call.m4a";
    QTest::newRow("sibling prefix") << "../recordings-evil/call.m4a";
    QTest::newRow("sibling prefix windows") << "..\\recordings-evil\\call.m4a";
    QTest::newRow("control characters") << QString::fromUtf8("call\x01\x1f\x7f.m4a");
}

void BridgeRecordingsTest::hostileNamesStayInTheFolder()
{
    QFETCH(QString, name);
    phoneAttached();
    _tools->rule(QStringLiteral("adb"), listMatch(QStringLiteral("/sdcard/Recordings/Call")), 0,
        (name + u'\n').toUtf8());
    _tools->pullRule(QStringLiteral("pull"), 0, "audio");
    // This is the parent of the recordings folder, which the sync may create along with the
    // recordings folder itself.
    const QString ferrow = QFileInfo(_folder).path();
    QDir().mkpath(ferrow + QStringLiteral("/recordings-evil"));
    const QMap<QString, QByteArray> before = snapshot(_tools->root());

    const QVariantMap result
        = QCoro::waitFor(service().syncRecordingsFromUsb(std::nullopt, QStringLiteral("0")));

    QMap<QString, QByteArray> after = snapshot(_tools->root());
    // Only the recordings folder may change, and only by plain files directly inside it.
    for (auto it = after.begin(); it != after.end();) {
        if (it.key().startsWith(_folder + u'/')) {
            QCOMPARE(QFileInfo(it.key()).absolutePath(), _folder);
            QVERIFY(QFileInfo(it.key()).isFile());
            it = after.erase(it);
        } else {
            ++it;
        }
    }
    // The recordings folder, its parent and calls.log are dropped from both snapshots. Everything
    // else under the root must be byte for byte unchanged.
    after.remove(_folder);
    after.remove(_tools->root() + QStringLiteral("/calls.log"));
    QMap<QString, QByteArray> unchanged = before;
    unchanged.remove(_tools->root() + QStringLiteral("/calls.log"));
    unchanged.remove(_folder);
    unchanged.remove(ferrow);
    after.remove(ferrow);
    QCOMPARE(after, unchanged);

    // Failing is acceptable for these names. When the sync succeeds, the stored name must be
    // usable and the pull must have targeted exactly the reported path.
    if (result.value("success").toBool()) {
        const QString local = result.value("filePath").toString();
        QCOMPARE(QFileInfo(local).absolutePath(), _folder);
        QVERIFY(QFileInfo(local).isFile());
        QCOMPARE(_tools->calls(QStringLiteral("adb")).last().lastArgument(), local);
        const QString fileName = QFileInfo(local).fileName();
        QVERIFY(fileName != u"." && fileName != u".." && !fileName.isEmpty());
        QVERIFY(fileName.size() <= 200);
        QVERIFY(!fileName.endsWith(u'.') && !fileName.endsWith(u' '));
    }
}

// A link planted at the destination name points to a file outside the folder. After the pull, the
// outside file keeps its bytes and the destination is a regular file, not a link.
void BridgeRecordingsTest::plantedLinkIsNotFollowed()
{
    phoneAttached();
    _tools->rule(QStringLiteral("adb"), listMatch(QStringLiteral("/sdcard/Recordings/Call")), 0,
        "call_1.m4a\n");
    _tools->pullRule(QStringLiteral("pull"), 0, "phone audio");
    const QString outside = _tools->root() + QStringLiteral("/precious.txt");
    QFile precious(outside);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    QVERIFY(QDir().mkpath(_folder));
    QVERIFY(QFile::link(outside, _folder + QStringLiteral("/call_1.m4a")));

    const QVariantMap result
        = QCoro::waitFor(service().syncRecordingsFromUsb(std::nullopt, std::nullopt));
    QCOMPARE(result.value("success"), QVariant(true));
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("keep me"));
    const QFileInfo local(_folder + QStringLiteral("/call_1.m4a"));
    QVERIFY(!local.isSymLink());
    QVERIFY(local.isFile());
}

void BridgeRecordingsTest::recordingsStayPrivate()
{
    phoneAttached();
    _tools->rule(QStringLiteral("adb"), listMatch(QStringLiteral("/sdcard/Recordings/Call")), 0,
        "call_1.m4a\n");
    _tools->pullRule(QStringLiteral("pull"), 0, "RIFF-audio");
    const QVariantMap result = QCoro::waitFor(service().syncRecordingsFromUsb(0, std::nullopt));
    QCOMPARE(result.value("success"), QVariant(true));
    // The lstat result is masked to its permission bits, and a failed lstat returns -1 so a
    // missing path fails the comparison.
    const auto mode = [](const QString &path) {
        struct stat info { };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777)
                                                                        : -1;
    };
    const QString perUser = _tools->root() + QStringLiteral("/tmp/tavro-%1").arg(::geteuid());
    // The per-account folder, Ferrow and recordings must each be owner-only (0700), and the pulled
    // file 0600.
    for (const QString &folder : { perUser, perUser + QStringLiteral("/Ferrow"), _folder })
        QCOMPARE(mode(folder), 0700);
    QCOMPARE(mode(_folder + QStringLiteral("/call_1.m4a")), 0600);
}

void BridgeRecordingsTest::aFolderOfAnotherAccountIsNotUsed_data()
{
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("used");
    QTest::newRow("another account made it first") << true << false;
    QTest::newRow("ours but opened up: closed again") << false << true;
}

// A pre-made per-account folder is opened to 0777. If it is ours, the sync closes it to 0700 and
// goes on. If another account owns it, the sync refuses before pulling and creates nothing inside
// it.
void BridgeRecordingsTest::aFolderOfAnotherAccountIsNotUsed()
{
    QFETCH(bool, otherOwner);
    QFETCH(bool, used);
    // Changing a folder's owner needs root, so that row is skipped for other accounts.
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a folder to another account needs root");
    const QString perUser = _tools->root() + QStringLiteral("/tmp/tavro-%1").arg(::geteuid());
    QVERIFY(QDir().mkpath(perUser));
    const QByteArray native = QFile::encodeName(perUser);
    QCOMPARE(::chmod(native.constData(), 0777), 0);
    if (otherOwner)
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    phoneAttached();
    _tools->rule(QStringLiteral("adb"), listMatch(QStringLiteral("/sdcard/Recordings/Call")), 0,
        "call_1.m4a\n");
    _tools->pullRule(QStringLiteral("pull"), 0, "RIFF-audio");
    const QVariantMap result = QCoro::waitFor(service().syncRecordingsFromUsb(0, std::nullopt));
    QCOMPARE(result.value("success").toBool(), used);
    // The first argument of the last adb call shows whether the pull was reached.
    const bool pulled = _tools->calls(QStringLiteral("adb")).last().argumentTexts().value(0)
        == QLatin1String("pull");
    QCOMPARE(pulled, used);
    struct stat info { };
    QCOMPARE(::lstat(native.constData(), &info), 0);
    if (used) {
        QCOMPARE(int(info.st_mode & 0777), 0700);
    } else {
        QCOMPARE(result.value("message").toString(),
            QStringLiteral("USB sync error: %1 belongs to another account").arg(perUser));
        QVERIFY(!QFileInfo::exists(perUser + QStringLiteral("/Ferrow")));
        ::chown(native.constData(), ::geteuid(), ::getegid()); // so the fixture can remove it
    }
}

QTEST_GUILESS_MAIN(BridgeRecordingsTest)
#include "bridge_recordings_test.moc"
