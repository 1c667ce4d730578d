// The call history against the real crm-server and its demo calls (recordings, analysis, notes),
// against scripted pages for the display rules and for entries of every wrong shape, and against
// a phone behind stand-in or real adb and the open-file dialog for the recording syncs and uploads.

#include "core/bridge/bridge_parsers.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "crm_server_process.h"
#include "engine_api.h"
#include "main/dialog_file_picker.h"
#include "queue_probe.h"
#include "scripted_http_server.h"
#include "stand_in_tools.h"
#include "views/history/disposition_colour.h"
#include "views/history/history_list_model.h"
#include "views/history/history_notes_dialog.h"
#include "views/history/history_row_delegate.h"
#include "views/history/history_view.h"
#include "views/navigation/local_file_opener.h"
#include "widgets/busy_button.h"
#include "widgets/load_failed_panel.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTreeView>

using namespace tavro;
using namespace tavro::test;

namespace {

// Records what the page asks the engine's URL opener.
class RecordingOpener : public engine::UrlOpenerPlugin {
public:
    // What canLaunch answers. Tests leave it true and flip `opens` to false when they need an
    // opener that agrees to open a URL and then fails to launch it.
    bool canOpen = true;
    bool opens = true;
    // Every URL is appended in call order, including refused ones. The playback case compares the
    // two lists to prove that each launched URL was checked with canLaunch first.
    QList<QUrl> asked, launched;
    // Records the URL before answering, so a refused URL still shows up in `asked` even though it
    // never reaches `launched`.
    bool canLaunch(const QUrl &url) override
    {
        asked.append(url);
        return canOpen;
    }
    // Records the URL and reports `opens` as the outcome. A false result is what drives the page
    // to its "Recording ready at: " toast.
    bool launch(const QUrl &url) override
    {
        launched.append(url);
        return opens;
    }
};

using Action = HistoryRowDelegate::Action;

// Recomputes the delegate's layout for one row from the list's current visual rect. The part rects
// are therefore in viewport coordinates and can be clicked directly. They change whenever the list
// scrolls, so callers scroll first and only then ask again.
HistoryRowDelegate::Layout layoutOf(HistoryView *view, int row)
{
    // Takes the row's index from the view's own model, so the layout always uses the entry that
    // the list is drawing.
    const QModelIndex index = view->model()->index(row);
    const QRect rect = view->list()->visualRect(index);
    return HistoryRowDelegate::layoutFor(view->model()->entry(row), *view->model(), rect.topLeft(),
        rect.width(), view->list()->font());
}

// Returns the first part of the row's layout that carries `action`. std::nullopt means the row
// draws no such button, and tests use has_value() to check which buttons a row offers.
std::optional<HistoryRowDelegate::Part> partOf(HistoryView *view, int row, Action action)
{
    for (const auto &part : layoutOf(view, row).parts) {
        if (part.action == action)
            return part;
    }
    return std::nullopt;
}

// How the workstation reaches the phone in a sync case.
enum class PhoneLink {
    TestMode, // the bridge's test mode: fixed answers, no tool runs
    NoAdb, // no adb anywhere
    StandIn, // the stand-in adb answers by the case's rules
    RealAdb, // Debian's adb on a private server port, with no phone plugged in
};

// A device list with one line whose state is "device". The "phone not authorised" case shows that
// a line in any other state does not count as a phone.
const QByteArray kDeviceListed = "List of devices attached\nR58M12\tdevice usb:1-1 model:Pixel_8\n";
// Only the header line of adb's device list: adb runs, but no phone is attached.
const QByteArray kNoDevice = "List of devices attached\n\n";
// The toast that every no-usable-phone path ends in: an empty device list, an unauthorised device,
// or the system adb with nothing plugged in.
const QString kNoPhoneMessage = QStringLiteral(
    "No USB debugging required. Call recordings are automatically uploaded directly by the Mobile "
    "App over the air.");
// The exact window title that the open-file dialog must carry when the agent attaches an audio
// file.
const QString kAudioDialogTitle
    = QStringLiteral("Select Call Recording File (Samsung, Android, or PC Audio)");

// The bridge with test mode off for the life of one case: the Linux back-end, stand-in tools alone
// on PATH, pulled recordings and adb's own files under a folder of the case. Puts test mode, the
// default back-end and the environment back when destroyed.
class PhoneBridge {
public:
    // Saves TMPDIR and XDG_RUNTIME_DIR before anything changes them. qgetenv gives a null array
    // for an unset variable, which lets the destructor tell "unset" apart from "set but empty".
    PhoneBridge() : _oldTmp(qgetenv("TMPDIR")), _oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        // With test mode off, the bridge looks for and runs real tools. ANDROID_HOME is cleared so
        // that only the tools on PATH are found, unless realAdb() sets it again.
        qunsetenv("TAVRO_TEST_MODE");
        qunsetenv("ANDROID_HOME");
        // Clears the runtime folder and points TMPDIR at a folder under the tools root, so that
        // files adb writes for itself stay inside this case's folder.
        qunsetenv("XDG_RUNTIME_DIR");
        QDir().mkpath(_tools.root() + QStringLiteral("/tmp"));
        qputenv("TMPDIR", (_tools.root() + QStringLiteral("/tmp")).toUtf8());
        // A Linux back-end whose sysfs root is the tools folder and whose system serial ports are
        // switched off, so that no device of the machine running the test is seen.
        auto backend = std::make_shared<PosixTools>();
        backend->setSysfsRoot(_tools.root());
        backend->setSystemSerialPorts(false);
        LocalHardwareService::instance().setBackend(backend);
        LocalHardwareService::instance().setApi(nullptr);
    }
    // The adb server is killed first, while ANDROID_ADB_SERVER_PORT still names this case's
    // private port. Unsetting the port first would make kill-server talk to the machine's default
    // adb server instead.
    ~PhoneBridge()
    {
        if (!_realAdb.isEmpty())
            QProcess::execute(_realAdb, { QStringLiteral("kill-server") });
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        qunsetenv("ANDROID_HOME");
        restore("TMPDIR", _oldTmp);
        restore("XDG_RUNTIME_DIR", _oldRuntime);
        // Puts test mode and the default back-end back, so the next case starts with the bridge's
        // fixed answers again.
        qputenv("TAVRO_TEST_MODE", "1");
        LocalHardwareService::instance().setBackend(createDefaultHardwareBackend());
    }

    testing::StandInTools &tools() { return _tools; }

    // A phone on the stand-in adb: `devices` answers `deviceList` after `delayMs`, the newest-first
    // listing of the first recordings folder is `listing`, every other folder is empty, and a pull
    // writes `audio` (or fails with `pullError`).
    void standInPhone(const QByteArray &deviceList, const QByteArray &listing,
        const QByteArray &audio, const QByteArray &pullError = {}, int delayMs = 0)
    {
        // Installs adb into the tools folder that PATH points at. The more specific rules come
        // first, and the "*" rule at the end answers every other adb command with exit code 0 and
        // no output, which is how every other recordings folder lists as empty.
        _tools.install(QStringLiteral("adb"));
        // Only the `devices` query is delayed. That delay keeps the sync button busy long enough
        // for the scanning state to be checked and photographed.
        _tools.rule(QStringLiteral("adb"), QStringLiteral("devices"), 0, deviceList, {}, delayMs);
        _tools.rule(
            QStringLiteral("adb"), QStringLiteral("ls -t \"/sdcard/Recordings/Call\""), 0, listing);
        // A pull exits with 1 and prints `pullError` when one is given. Otherwise it exits with 0
        // and writes `audio` as the pulled file.
        _tools.pullRule(QStringLiteral("pull"), pullError.isEmpty() ? 0 : 1, audio, pullError);
        _tools.rule(QStringLiteral("adb"), QStringLiteral("*"), 0);
    }

    // Debian's adb found through ANDROID_HOME, on a port of its own so that no adb server of the
    // machine is used or stopped. False when it is not installed.
    bool realAdb()
    {
        // Looks only in the two listed folders and never on PATH, which during a case holds only
        // the tools installed by StandInTools.
        const QString adb = QStandardPaths::findExecutable(QStringLiteral("adb"),
            { QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/android-sdk/platform-tools") });
        if (adb.isEmpty())
            return false;
        // Port 0 lets the system pick a free local port. The listener is closed straight away so
        // that adb's server can bind that port itself.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(probe.serverPort()));
        probe.close();
        const QString home = _tools.root() + QStringLiteral("/sdk");
        QDir().mkpath(home + QStringLiteral("/platform-tools"));
        // The symlink puts adb where the bridge looks for it under ANDROID_HOME. If the link
        // cannot be made, the method returns false and the case is skipped.
        if (!QFile::link(adb, home + QStringLiteral("/platform-tools/adb")))
            return false;
        qputenv("ANDROID_HOME", home.toUtf8());
        // Remembering the path is what makes the destructor run kill-server for this case's
        // private adb server.
        _realAdb = adb;
        return true;
    }

    // Counts recorded adb runs whose space-joined arguments contain the given text. For example,
    // "ls -t" matches each folder listing once, and "devices" matches each device query.
    int adbCalls(const QString &argumentsContain) const
    {
        int count = 0;
        for (const testing::StandInCall &call : _tools.calls(QStringLiteral("adb")))
            count += call.argumentTexts().join(u' ').contains(argumentsContain);
        return count;
    }

private:
    // A null value means the variable was unset when the bridge was built, so it is removed rather
    // than set to an empty string.
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    testing::StandInTools _tools;
    QByteArray _oldTmp, _oldRuntime;
    QString _realAdb;
};

// Pixels of the button, away from its border and its spinner, that differ clearly from its
// background: the label it draws. A busy button that shows only its spinner has none.
int labelInk(BusyButton *button)
{
    // Renders the button off-screen into an image. Only the widget's own drawing is sampled, never
    // what lies behind its window.
    const QImage image = button->grab().toImage();
    // The spinner's rect is grown by 2 pixels on each side so that its soft edge is not counted as
    // label ink. When no spinner is showing, the empty rect contains no pixel and nothing is
    // skipped.
    const QRect spinner = button->spinner()->isVisible()
        ? button->spinner()->geometry().adjusted(-2, -2, 2, 2)
        : QRect();
    // The background is sampled 6 pixels from the left edge, half-way down: just inside the
    // 5-pixel margin the loops skip, and on the same row as the label, which is taken not to reach
    // that far left.
    const QColor background = image.pixelColor(6, image.height() / 2);
    int ink = 0;
    // The 5-pixel margin on every side keeps the border and its rounding out of the count.
    for (int y = 5; y < image.height() - 5; ++y) {
        for (int x = 5; x < image.width() - 5; ++x) {
            if (spinner.contains(x, y))
                continue;
            const QColor colour = image.pixelColor(x, y);
            // A pixel is ink when the summed channel differences from the background exceed 150.
            // For a background of (0,0,200), a pixel of (200,200,200) gives 200+200+0 = 400 and
            // counts; a pixel of (50,50,200) gives 100 and does not.
            ink += qAbs(colour.red() - background.red()) + qAbs(colour.green() - background.green())
                    + qAbs(colour.blue() - background.blue())
                > 150;
        }
    }
    return ink;
}

// The call id, file name and bytes of a recording upload.
struct UploadedRecording {
    QString callId;
    QString fileName;
    QByteArray bytes;
};

// Walks the multipart parts of an upload request and keeps the call id and the audio file's name
// and bytes. A missing part leaves its field empty, and a repeated part name overwrites the
// earlier value.
UploadedRecording uploadedRecording(const RecordedRequest &upload)
{
    UploadedRecording found;
    for (const MultipartPart &part : upload.multipartParts()) {
        if (part.name == "call_attempt_id")
            found.callId = QString::fromUtf8(part.data);
        if (part.name == "audio_file") {
            found.fileName = QString::fromUtf8(part.fileName);
            found.bytes = part.data;
        }
    }
    return found;
}

// Returns the first visible file dialog among the top-level windows, or null. Cases use it both to
// drive the dialog and to prove that no dialog opened.
QFileDialog *openFileDialog()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Wraps the items in the success envelope of a single page: total is the number of items, and the
// page is page 1 of 1.
QByteArray historyPage(const QJsonArray &items)
{
    const QJsonObject data { { "items", items }, { "total", items.size() }, { "current_page", 1 },
        { "last_page", 1 } };
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } }).toJson();
}

} // namespace

// Lets PhoneLink be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(PhoneLink)

class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each case: installs a fresh opener and signs in, either to the scripted server
    // or to the real crm-server, depending on scriptedCase().
    void init();
    void cleanup();

    // crm-server
    void showsTheServersCalls();
    void playbackOpensTheDownloadedFileThroughTheEngine();
    void playbackWithoutAnOpenerSaysWhereTheFileIs();
    void analysisBusyStateIsPerEntry();
    void editedNotesAreSavedAndShown();
    void callFromHistoryOpensTheCallDialog();

    // scripted
    void durationFormat_data();
    void durationFormat();
    void dispositionRules();
    void entriesOfWrongShapeRenderDefaults();
    void entryWithoutPhoneCannotBeCalled();

    // scripted, with the phone and the file dialog
    void syncAllScansThePhoneThenReloads_data();
    void syncAllScansThePhoneThenReloads();
    void autoPullForOneCall_data();
    void autoPullForOneCall();
    void attachAudioFile_data();
    void attachAudioFile();

private:
    void openPage();
    bool scriptedCase() const;
    void openSyncPage();
    // Clicks the row's "Attach Rec" and then `item` in the menu it opens.
    void chooseFromAttachMenu(int row, const QString &item, const QString &screenshot);
    void usePhone(PhoneLink link);
    int historyRequests() const;
    QList<RecordedRequest> uploads() const;
    // After an attach action: its toast, and whether the page reloaded to offer the recording in
    // place of "Attach Rec".
    void expectAttachOutcome(const QString &message, bool green, bool reloads, int historyBefore,
        QSignalSpy &loaded, int toastWaitMs);
    int rowWithRecording(bool withSummary) const;
    void scriptPage(const QJsonArray &items);

    // The application-data folder for the whole process, prepared once in initTestCase.
    QTemporaryDir _appData;
    std::unique_ptr<CrmServerProcess> _server;
    // Serves every scripted case. Its routes are reset in init(), so no route carries over from
    // one case to the next.
    ScriptedHttpServer _scripted;
    std::unique_ptr<HistoryView> _view;
    // Owned by the test, not by the page. cleanup() clears the provider before deleting the
    // opener, so the page is never handed a pointer to a deleted opener.
    RecordingOpener *_opener = nullptr;
    // Only set for links other than TestMode. Resetting it restores the environment and the
    // default back-end.
    std::unique_ptr<PhoneBridge> _phone;
};

void HistoryTest::initTestCase()
{
    // Prepares the process-wide widget test setup with `_appData` as its data folder before any
    // server starts.
    QVERIFY(prepareWidgetTestProcess(_appData));
    _server = std::make_unique<CrmServerProcess>();
    // On a failed start, the server's own output becomes the failure message.
    QVERIFY2(_server->start(), _server->output().constData());
    QVERIFY(_scripted.listen());
}

void HistoryTest::init()
{
    // A fresh opener per case, so that the asked and launched lists start empty. The provider
    // returns whatever `_opener` holds when it is called.
    _opener = new RecordingOpener;
    LocalFileOpener::setProvider([this]() -> engine::UrlOpenerPlugin * { return _opener; });
    // Scripted cases sign in through a scripted login route that answers with token "tok". Every
    // other case signs in to the real server with its demo password.
    if (scriptedCase()) {
        _scripted.reset();
        _scripted.route("POST", "/api/v1/auth/login",
            ScriptedResponse::json(
                200, R"({"status":"success","data":{"token":"tok","user":{"name":"Amira"}}})"));
        QVERIFY(signInFresh(_scripted.baseUrl(), "agent@tavro.test", "secret-pass"));
    } else {
        QVERIFY(
            signInFresh(_server->baseUrl(), "agent@tavro.test", CrmServerProcess::demoPassword()));
    }
}

bool HistoryTest::scriptedCase() const
{
    // The names must match the slot names exactly. A new scripted case missing from this list
    // would sign in to the real server instead. Data-driven cases match too, since
    // currentTestFunction() returns the name without the data tag.
    static const QByteArrayList scripted { "durationFormat", "dispositionRules",
        "entriesOfWrongShapeRenderDefaults", "entryWithoutPhoneCannotBeCalled",
        "syncAllScansThePhoneThenReloads", "autoPullForOneCall", "attachAudioFile" };
    return scripted.contains(QByteArray(QTest::currentTestFunction()));
}

void HistoryTest::cleanup()
{
    // The order is deliberate. First an open call dialog is closed and a waiting file dialog is
    // rejected. Then the page is destroyed, and only after that the picker, the phone bridge and
    // the opener are removed.
    if (_view && openCallDialog(_view.get()))
        closeCallDialog(_view.get(), false);
    // A picker still waiting for its dialog gets its answer before the page goes.
    if (QFileDialog *dialog = openFileDialog())
        dialog->reject();
    _view.reset();
    FilePicker::setCurrent(nullptr);
    // Dropping the bridge after the page means the page never sees the default back-end or test
    // mode coming back while it still exists.
    _phone.reset();
    LocalFileOpener::setProvider({});
    delete _opener;
    _opener = nullptr;
    // Waits for late requests to the scripted server to finish, so that they are not counted in
    // the next case.
    _scripted.waitUntilQuiet();
}

void HistoryTest::openPage()
{
    // The spy exists before the page is shown, because loading may start on show. The `count() >
    // 0` check covers a load that already finished during showActive.
    _view = std::make_unique<HistoryView>();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    QVERIFY(showActive(_view.get()));
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    settle();
}

// Finds the first row whose recording is playable (flag, id and stream URL all present) and whose
// summary matches `withSummary`. With `withSummary` true and a summary "x", `isEmpty()` is false,
// which differs from true, so the row is chosen. Returns -1 when no row fits.
int HistoryTest::rowWithRecording(bool withSummary) const
{
    for (int row = 0; row < _view->model()->rowCount(); ++row) {
        const HistoryEntry &entry = _view->model()->entry(row);
        if (entry.hasRecording && entry.recordingId && !entry.streamUrl.isEmpty()
            && entry.aiSummary.isEmpty() != withSummary)
            return row;
    }
    return -1;
}

// Sets the answer for the history GET route. openSyncPage() calls it a second time to change what
// a later reload receives.
void HistoryTest::scriptPage(const QJsonArray &items)
{
    _scripted.route(
        "GET", "/api/v1/calls/history", ScriptedResponse::json(200, historyPage(items)));
}

void HistoryTest::showsTheServersCalls()
{
    openPage();
    QVERIFY(_view->total() > 0);
    // The summary line must use the model's total and last page, with "Page 1" because openPage
    // loads the first page.
    QCOMPARE(_view->summaryLabel()->text(),
        QStringLiteral("%1 total calls logged • Page 1 of %2")
            .arg(_view->total())
            .arg(_view->lastPage()));
    QVERIFY(_view->model()->rowCount() > 0);
    QVERIFY(rowWithRecording(true) >= 0);
    for (int row = 0; row < _view->model()->rowCount(); ++row) {
        const HistoryEntry &entry = _view->model()->entry(row);
        const auto attach = partOf(_view.get(), row, Action::AttachRec);
        const auto play = partOf(_view.get(), row, Action::Play);
        // Per row, "Attach Rec" and "Play" exclude each other, and hasRecording alone decides
        // which one is drawn.
        QCOMPARE(attach.has_value(), !entry.hasRecording);
        QCOMPARE(play.has_value(), entry.hasRecording);
        // What the row draws on its title lines.
        const HistoryRowDelegate::Layout layout = layoutOf(_view.get(), row);
        QCOMPARE(layout.titleShown, entry.leadName);
        // When the call was placed, and how it was carried in words, not as the server's key.
        QVERIFY(entry.calledAt.has_value());
        // The subtitle, compared after withoutIsolates, is the masked number, the local short date
        // and the source label, joined by " • ".
        QCOMPARE(withoutIsolates(layout.subtitleShown),
            LeadModel::maskNumber(entry.leadPhone) + QStringLiteral(" • ")
                + QLocale().toString(entry.calledAt->toLocalTime(), QLocale::ShortFormat)
                + QStringLiteral(" • Source: ") + entry.sourceLabel());
        // An underscore would mean that a raw source key such as direct_mobile_relay reached the
        // screen.
        QVERIFY2(
            !layout.subtitleShown.contains(QLatin1Char('_')), qPrintable(layout.subtitleShown));
        // The accessible text names the lead but must never read out the unmasked phone number.
        const QString text = _view->model()->index(row).data(Qt::AccessibleTextRole).toString();
        QVERIFY(text.contains(entry.leadName));
        if (!entry.leadPhone.isEmpty())
            QVERIFY2(!text.contains(entry.leadPhone), qPrintable(text));
    }
    // saveScreenshot returns the saved path, and an empty path counts as a failure.
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_list")).isEmpty());
}

void HistoryTest::playbackOpensTheDownloadedFileThroughTheEngine()
{
    openPage();
    const int row = rowWithRecording(true);
    QVERIFY(row >= 0);
    const HistoryEntry entry = _view->model()->entry(row);
    // Checked before scrolling only to make sure a Play part exists. The click uses a fresh partOf
    // taken after scrollTo, because scrolling moves the rect.
    const auto play = partOf(_view.get(), row, Action::Play);
    QVERIFY(play);
    _view->list()->scrollTo(_view->model()->index(row));
    settle();
    QTest::mouseClick(_view->list()->viewport(), Qt::LeftButton, {},
        partOf(_view.get(), row, Action::Play)->rect.center());
    // The recording is downloaded first and only then handed to the opener, hence the 8-second
    // wait.
    QVERIFY(waitFor([&] { return !_opener->launched.isEmpty(); }, 8000));
    const QUrl url = _opener->launched.first();
    QVERIFY(url.isLocalFile());
    const QFileInfo file(url.toLocalFile());
    QVERIFY(file.exists());
    QVERIFY(file.size() > 44);
    // The downloaded file is named tavro_rec_<recording id> followed by an extension.
    QVERIFY2(file.fileName().startsWith(QStringLiteral("tavro_rec_%1.").arg(*entry.recordingId)),
        qPrintable(file.fileName()));
    // Each launched URL was asked about first, and nothing asked about was left unlaunched.
    QCOMPARE(_opener->asked, _opener->launched);
    // Handing the file to the opener does not mark the entry as playing inside the page.
    QVERIFY(!_view->model()->isPlaying(entry));
    QFile::remove(file.filePath());

    // An opener that fails to launch leaves the path in a toast.
    _opener->opens = false;
    _view->runAction(row, Action::Play);
    QVERIFY(waitFor(
        [&] { return toastText(_view.get()).startsWith(QStringLiteral("Recording ready at: ")); }));
    // The toast carries the file's path after its prefix, and that path is used to remove the
    // file.
    QFile::remove(toastText(_view.get()).mid(QStringLiteral("Recording ready at: ").size()));
}

void HistoryTest::playbackWithoutAnOpenerSaysWhereTheFileIs()
{
    // No provider means no opener at all. The toast then says "downloaded to", unlike the "ready
    // at" toast of an opener that fails to launch.
    LocalFileOpener::setProvider({});
    openPage();
    const int row = rowWithRecording(true);
    QVERIFY(row >= 0);
    _view->runAction(row, Action::Play);
    QVERIFY(waitFor([&] {
        return toastText(_view.get()).startsWith(QStringLiteral("Recording downloaded to: "));
    }));
    const QString path
        = toastText(_view.get()).mid(QStringLiteral("Recording downloaded to: ").size());
    QVERIFY(QFileInfo::exists(path));
    QFile::remove(path);
}

void HistoryTest::analysisBusyStateIsPerEntry()
{
    openPage();
    // Collects every row with a recording id; the case needs at least two so it can compare a busy
    // row with an idle one.
    QList<int> rows;
    for (int row = 0; row < _view->model()->rowCount(); ++row) {
        if (_view->model()->entry(row).hasRecording && _view->model()->entry(row).recordingId)
            rows.append(row);
    }
    QVERIFY(rows.size() >= 2);
    // The busy state is read right after the action starts, before the server answers, so only the
    // first row's button can show "Analyzing...".
    _view->runAction(rows[0], Action::Analyze);
    const auto busy = partOf(_view.get(), rows[0], Action::Analyze);
    const auto other = partOf(_view.get(), rows[1], Action::Analyze);
    QCOMPARE(busy->button.text, QStringLiteral("Analyzing..."));
    QVERIFY(!busy->button.enabled);
    QVERIFY(other->button.enabled);
    QVERIFY(other->button.text != QStringLiteral("Analyzing..."));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_analyzing")).isEmpty());
    // Analysis may take up to 15 seconds before its success toast appears.
    QVERIFY(waitForToast(_view.get(), QStringLiteral("✓ AI summary & objections ready!"), 15000));
    const HistoryEntry &done = _view->model()->entry(rows[0]);
    QVERIFY(!done.aiSummary.isEmpty());
    // Once a summary exists, the same button offers "Re-Analyze AI".
    QCOMPARE(partOf(_view.get(), rows[0], Action::Analyze)->button.text,
        QStringLiteral("Re-Analyze AI"));
    QVERIFY(done.showsAiBox());
}

void HistoryTest::editedNotesAreSavedAndShown()
{
    openPage();
    // Row 0 is assumed to have an id, because the id is dereferenced without a check.
    const int row = 0;
    const qint64 id = *_view->model()->entry(row).id;
    _view->runAction(row, Action::EditNotes);
    HistoryNotesDialog *dialog = _view->notesDialog();
    QVERIFY(dialog);
    QVERIFY(waitFor([&] { return dialog->isVisible(); }));
    QCOMPARE(dialog->editor()->toPlainText(), _view->model()->entry(row).notes);
    // The leading and trailing spaces are trimmed on save, as the comparison after the reload
    // shows.
    dialog->editor()->setPlainText(QStringLiteral("  Wants the premium plan; call Friday.  "));
    // Typed text survives Escape.
    QTest::keyClick(dialog->editor(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_notes_dialog")).isEmpty());
    // The spy is attached before Save, because saving triggers the reload it waits for.
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    click(dialog->saveButton());
    QVERIFY(loaded.wait(8000));
    // The notes dialog is gone once the reload has finished.
    QVERIFY(!_view->notesDialog());
    // Looks the entry up by id, because the reload may put the call on a different row.
    const int after = _view->model()->rowOfId(id);
    QVERIFY(after >= 0);
    QCOMPARE(
        _view->model()->entry(after).notes, QStringLiteral("Wants the premium plan; call Friday."));
}

void HistoryTest::callFromHistoryOpensTheCallDialog()
{
    openPage();
    // The first row that has both a lead id and a phone number, since the call dialog needs both.
    int row = -1;
    for (int r = 0; r < _view->model()->rowCount(); ++r) {
        if (_view->model()->entry(r).leadId && !_view->model()->entry(r).leadPhone.isEmpty()) {
            row = r;
            break;
        }
    }
    QVERIFY(row >= 0);
    const HistoryEntry entry = _view->model()->entry(row);
    QTest::mouseClick(_view->list()->viewport(), Qt::LeftButton, {},
        partOf(_view.get(), row, Action::Call)->rect.center());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    // The call gets a new call-attempt id but no queue entry, because it was started from history
    // and not from the queue.
    QVERIFY(liveCall()->callAttemptId() > 0);
    QCOMPARE(liveCall()->queueEntryId(), std::nullopt);
    QCOMPARE(liveCall()->lead().id(), *entry.leadId);
    QCOMPARE(liveCall()->lead().firstName(), entry.leadName);
    QCOMPARE(liveCall()->lead().phone(), entry.leadPhone);
    // The lead's status comes from the call's disposition and falls back to "contacted" when the
    // call has none.
    QCOMPARE(liveCall()->lead().status(), entry.disposition.value_or(QStringLiteral("contacted")));
    const qint64 callId = liveCall()->callAttemptId();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    QVERIFY(closeCallDialog(_view.get(), false));
    // The reload may already have ended while the dialog was closing.
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    // The new call is at the top of the reloaded page.
    QCOMPARE(_view->model()->entry(0).id, std::optional<qint64>(callId));
}

void HistoryTest::durationFormat_data()
{
    // Durations under 60 are shown in seconds only. A missing value and a value given as text both
    // show "0s".
    QTest::addColumn<QJsonValue>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << QJsonValue() << "0s";
    QTest::newRow("zero") << QJsonValue(0) << "0s";
    QTest::newRow("59") << QJsonValue(59) << "59s";
    QTest::newRow("60") << QJsonValue(60) << "1m 0s";
    QTest::newRow("125") << QJsonValue(125) << "2m 5s";
    QTest::newRow("text") << QJsonValue("125") << "0s";
}

void HistoryTest::durationFormat()
{
    QFETCH(QJsonValue, seconds);
    QFETCH(QString, shown);
    QJsonObject item { { "id", 1 }, { "lead_name", "Asha" }, { "lead_phone", "+919876543210" } };
    // Missing and null values are left out of the item, so the "absent" row tests a missing key.
    if (!seconds.isUndefined() && !seconds.isNull())
        item.insert("duration_seconds", seconds);
    // For example, 125 seconds gives 2 whole minutes and 5 seconds left over, shown as "2m 5s".
    QCOMPARE(HistoryEntry::formatDuration(HistoryEntry::fromJson(item).durationSeconds), shown);
}

void HistoryTest::dispositionRules()
{
    // Row 0 says has_recording false but still carries a recording with a summary. Row 1 has a
    // full recording. Row 2 has neither a disposition nor a recording.
    scriptPage(QJsonArray {
        QJsonObject { { "id", 11 }, { "lead_name", "Asha Verma" },
            { "lead_phone", "+919876543210" }, { "disposition", "Interested" },
            { "duration_seconds", 125 }, { "has_recording", false },
            { "notes", "Asked for the brochure." },
            { "recording", QJsonObject { { "id", 5 }, { "ai_summary", "Hidden summary" } } } },
        QJsonObject { { "id", 12 }, { "lead_name", "Ben Ortiz" }, { "lead_phone", "+14155550123" },
            { "disposition", "callback_requested" }, { "duration_seconds", 42 },
            { "has_recording", true },
            { "recording",
                QJsonObject { { "id", 6 }, { "stream_url", "/api/v1/recordings/6/stream" },
                    { "ai_summary", "Wants a callback after the budget meeting." },
                    { "ai_objections", QJsonArray { "Price", "Timing" } },
                    { "transcript_text", "Agent: Hello. Customer: Call me next week." } } } },
        QJsonObject { { "id", 13 }, { "lead_name", "Chen Li" }, { "lead_phone", "+6591234567" } },
    });
    openPage();
    QCOMPARE(_view->model()->rowCount(), 3);
    const HistoryEntry &interested = _view->model()->entry(0);
    QCOMPARE(interested.badgeText(), QStringLiteral("INTERESTED"));
    QCOMPARE(dispositionColour(interested.dispositionKey()), theme::color(theme::green600));
    QCOMPARE(HistoryEntry::formatDuration(interested.durationSeconds), QStringLiteral("2m 5s"));
    QVERIFY(partOf(_view.get(), 0, Action::AttachRec));
    QVERIFY(!partOf(_view.get(), 0, Action::Play));
    // Row 0's summary stays hidden: has_recording false wins over the recording object it carries.
    QVERIFY(!interested.showsAiBox());
    QVERIFY(!layoutOf(_view.get(), 0).aiBox.isValid());

    const HistoryEntry &callback = _view->model()->entry(1);
    QCOMPARE(callback.badgeText(), QStringLiteral("CALLBACK REQUESTED"));
    QCOMPARE(dispositionColour(callback.dispositionKey()), theme::color(theme::amber600));
    // A recording that already has a summary offers "Re-Analyze AI" and draws the AI box.
    QCOMPARE(partOf(_view.get(), 1, Action::Analyze)->button.text, QStringLiteral("Re-Analyze AI"));
    QVERIFY(layoutOf(_view.get(), 1).aiBox.isValid());

    // A call without a disposition shows "PENDING" in the primary colour.
    const HistoryEntry &pending = _view->model()->entry(2);
    QCOMPARE(pending.badgeText(), QStringLiteral("PENDING"));
    QCOMPARE(dispositionColour(pending.dispositionKey()), theme::color(theme::primary));
    // Dispositions are matched regardless of case, as "BUSY" and "Converted" show.
    QCOMPARE(dispositionColour("BUSY"), theme::color(theme::red600));
    QCOMPARE(dispositionColour("no_answer"), theme::color(theme::red600));
    QCOMPARE(dispositionColour("not_interested"), theme::color(theme::slate500));
    QCOMPARE(dispositionColour("wrong_number"), theme::color(theme::primary));
    QCOMPARE(dispositionColour("Converted"), theme::color(theme::green600));
    QCOMPARE(dispositionColour("callback"), theme::color(theme::amber600));
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_rules")).isEmpty());

    // Notes of a call without an outcome are saved as "contacted".
    _scripted.route("POST", "/api/v1/calls/13/disposition",
        ScriptedResponse::json(200, R"({"status":"success","data":{}})"));
    // Row 2 has no disposition, so its notes must be sent together with the default outcome.
    _view->runAction(2, Action::EditNotes);
    QVERIFY(_view->notesDialog());
    _view->notesDialog()->editor()->setPlainText(QStringLiteral("Left a voicemail."));
    click(_view->notesDialog()->saveButton());
    // Waits for any request at all, then for the disposition request itself, which may come after
    // others.
    QVERIFY(_scripted.waitForRequests(1));
    QVERIFY(waitFor([&] {
        for (const auto &request : _scripted.requests()) {
            if (request.path() == "/api/v1/calls/13/disposition")
                return true;
        }
        return false;
    }));
    // Every disposition request for call 13 must carry "contacted" and the notes exactly as typed.
    for (const auto &request : _scripted.requests()) {
        if (request.path() == "/api/v1/calls/13/disposition") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QCOMPARE(body.value("disposition").toString(), QStringLiteral("contacted"));
            QCOMPARE(body.value("notes").toString(), QStringLiteral("Left a voicemail."));
        }
    }
}

void HistoryTest::entriesOfWrongShapeRenderDefaults()
{
    // Row 0 gives every field the wrong type. Row 1 has the right flag but a recording whose
    // fields all have the wrong type. Row 2 is an empty object.
    scriptPage(QJsonArray {
        QJsonObject { { "id", "x" }, { "lead_id", "7" }, { "lead_name", 5 }, { "lead_phone", true },
            { "source", QJsonArray {} }, { "disposition", 3 }, { "duration_seconds", "long" },
            { "notes", QJsonObject {} }, { "has_recording", "yes" }, { "recording", "none" } },
        QJsonObject { { "id", 2.5 }, { "has_recording", true },
            { "recording",
                QJsonObject { { "id", "6" }, { "stream_url", 9 }, { "ai_summary", false },
                    { "ai_objections", "Price" }, { "transcript_text", QJsonArray {} } } } },
        QJsonObject {},
    });
    openPage();
    QCOMPARE(_view->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const HistoryEntry &entry = _view->model()->entry(row);
        // Each row falls back to the same defaults, whatever wrong value it carried.
        QCOMPARE(entry.leadName, QStringLiteral("Contact"));
        QCOMPARE(entry.source, QStringLiteral("direct_mobile_relay"));
        QCOMPARE(entry.badgeText(), QStringLiteral("PENDING"));
        QCOMPARE(entry.durationSeconds, 0);
        QVERIFY(entry.notes.isEmpty());
        QVERIFY(!entry.showsAiBox());
        QVERIFY(entry.aiObjections.isEmpty());
    }
    // The string "yes" is not taken as true; only the boolean true on row 1 is.
    QVERIFY(!_view->model()->entry(0).hasRecording);
    QVERIFY(_view->model()->entry(1).hasRecording);
    // A recording without a usable id or address: the buttons do nothing and nothing breaks.
    _view->runAction(1, Action::Play);
    _view->runAction(1, Action::Analyze);
    QVERIFY(!_view->model()->isPlaying(_view->model()->entry(1)));
    QVERIFY(_opener->launched.isEmpty());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_wrong_shapes")).isEmpty());

    // A page whose counts are of the wrong type is no page at all: the page on screen stays,
    // marked as not the server's latest, rather than being emptied.
    _scripted.route("GET", "/api/v1/calls/history",
        ScriptedResponse::json(200, R"({"status":"success","data":{"items":[],"total":"many"}})"));
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    click(_view->refreshButton());
    QVERIFY(loaded.wait(5000));
    QCOMPARE(_view->model()->rowCount(), 3);
    // The rows already on screen stay, the empty-list text stays hidden, and the failed strip
    // gives the reason.
    QVERIFY(!findByName<QLabel>(_view.get(), QStringLiteral("historyEmptyText"))->isVisible());
    QVERIFY(isShown(_view->failedStrip()));
    QCOMPARE(
        _view->failedStrip()->reason(), QStringLiteral("The server's answer could not be read."));
}

void HistoryTest::entryWithoutPhoneCannotBeCalled()
{
    // The lead's phone is an empty string.
    scriptPage(QJsonArray {
        QJsonObject { { "id", 21 }, { "lead_name", "Supplier" }, { "lead_phone", "" } } });
    openPage();
    // Requests made before the action are set aside, so that only those the Call action made are
    // checked.
    const int before = _scripted.requestCount();
    _view->runAction(0, Action::Call);
    QVERIFY(
        waitForToast(_view.get(), QStringLiteral("No phone number recorded for this contact.")));
    // Leaves time for any request to "/api/v1/calls/initiate" to arrive before the absence is
    // checked.
    QTest::qWait(200);
    for (const auto &request : _scripted.requests().mid(before))
        QVERIFY(request.path() != "/api/v1/calls/initiate");
    QVERIFY(!openCallDialog(_view.get()));
}

// After the first load, row 0 (call 41) has no recording. The second route makes any reload show
// recording 9 on row 0. That is how expectAttachOutcome tells whether a reload happened: row 0
// shows Play instead of Attach Rec only after one.
void HistoryTest::openSyncPage()
{
    // One call without a recording (the one a recording is attached to) and one with.
    scriptPage(QJsonArray {
        QJsonObject { { "id", 41 }, { "lead_id", 7 }, { "lead_name", "Asha Verma" },
            { "lead_phone", "+91 98765-43210" }, { "disposition", "interested" },
            { "duration_seconds", 95 }, { "has_recording", false },
            { "notes", "Wants the brochure." } },
        QJsonObject { { "id", 42 }, { "lead_name", "Ben Ortiz" }, { "lead_phone", "+14155550123" },
            { "has_recording", true },
            { "recording",
                QJsonObject { { "id", 6 }, { "stream_url", "/api/v1/recordings/6/stream" } } } },
    });
    openPage();
    QCOMPARE(_view->model()->rowCount(), 2);
    QVERIFY(!_view->model()->entry(0).hasRecording);
    // From here on the server has the recording: a reload shows it on the first call.
    scriptPage(QJsonArray {
        QJsonObject { { "id", 41 }, { "lead_id", 7 }, { "lead_name", "Asha Verma" },
            { "lead_phone", "+91 98765-43210" }, { "disposition", "interested" },
            { "duration_seconds", 95 }, { "has_recording", true },
            { "notes", "Wants the brochure." },
            { "recording",
                QJsonObject { { "id", 9 }, { "stream_url", "/api/v1/recordings/9/stream" } } } },
        QJsonObject { { "id", 42 }, { "lead_name", "Ben Ortiz" }, { "lead_phone", "+14155550123" },
            { "has_recording", true },
            { "recording",
                QJsonObject { { "id", 6 }, { "stream_url", "/api/v1/recordings/6/stream" } } } },
    });
}

void HistoryTest::chooseFromAttachMenu(int row, const QString &item, const QString &screenshot)
{
    // Scrolls the row into view and lets the list settle, so the Attach part's rect is current
    // before it is clicked.
    _view->list()->scrollTo(_view->model()->index(row));
    settle();
    const auto attach = partOf(_view.get(), row, Action::AttachRec);
    QVERIFY(attach);
    QTest::mouseClick(_view->list()->viewport(), Qt::LeftButton, {}, attach->rect.center());
    QMenu *menu = nullptr;
    // The menu is found by its object name among the page's children and must be visible before
    // any item is chosen.
    QVERIFY(waitFor([&] {
        menu = _view->findChild<QMenu *>(QStringLiteral("historyAttachMenu"));
        return menu && menu->isVisible();
    }));
    QStringList texts;
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        texts << action->text();
        if (action->text() == item)
            chosen = action;
    }
    // The menu offers exactly these two items, in this order.
    QCOMPARE(texts,
        QStringList({ QStringLiteral("Auto-Pull from USB Phone"),
            QStringLiteral("Attach Audio File (.m4a/.mp3)") }));
    QVERIFY(chosen);
    if (!screenshot.isEmpty())
        QVERIFY(!saveScreenshot(menu, screenshot).isEmpty());
    // Clicks the centre of the chosen item, as the agent would.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
}

void HistoryTest::usePhone(PhoneLink link)
{
    // TestMode keeps the bridge's fixed answers. Every other link builds a PhoneBridge; NoAdb
    // builds it but installs no adb.
    if (link == PhoneLink::TestMode)
        return;
    _phone = std::make_unique<PhoneBridge>();
    // The tools folder must exist, because PATH, TMPDIR and the sysfs root all point into it.
    QVERIFY(_phone->tools().isValid());
}

// Counts only the history GETs, so uploads and disposition posts are left out of the reload count.
int HistoryTest::historyRequests() const
{
    int count = 0;
    for (const RecordedRequest &request : _scripted.requests())
        count += request.method == "GET" && request.path() == "/api/v1/calls/history";
    return count;
}

// Checks the toast's text and colour first. Then, once the scripted server is quiet, expects
// exactly one more history fetch when `reloads` is true and none otherwise, and checks that row 0
// switched to Play only in that case.
void HistoryTest::expectAttachOutcome(const QString &message, bool green, bool reloads,
    int historyBefore, QSignalSpy &loaded, int toastWaitMs)
{
    QVERIFY2(waitForToast(_view.get(), message, toastWaitMs), qPrintable(toastText(_view.get())));
    QCOMPARE(Toast::find(_view.get())->colour(),
        theme::color(green ? theme::toastGreen : theme::toastAmber));
    // Waiting for quiet first makes sure a late reload would still be counted.
    QVERIFY(_scripted.waitUntilQuiet());
    if (reloads)
        QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    QCOMPARE(historyRequests(), historyBefore + (reloads ? 1 : 0));
    QCOMPARE(partOf(_view.get(), 0, Action::Play).has_value(), reloads);
    QCOMPARE(partOf(_view.get(), 0, Action::AttachRec).has_value(), !reloads);
}

QList<RecordedRequest> HistoryTest::uploads() const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : _scripted.requests()) {
        if (request.method == "POST" && request.path() == "/api/v1/recordings/upload")
            found << request;
    }
    return found;
}

// One row per path through the phone-wide sync. Each row gives the toast text and whether the
// toast is green.
void HistoryTest::syncAllScansThePhoneThenReloads_data()
{
    QTest::addColumn<PhoneLink>("link");
    QTest::addColumn<QByteArray>("deviceList");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("green");
    // In test mode the bridge's fixed answer is a simulated success, in green.
    QTest::newRow("test mode") << PhoneLink::TestMode << QByteArray() << QByteArray()
                               << "Simulated USB recording sync OK" << true;
    QTest::newRow("no adb") << PhoneLink::NoAdb << QByteArray() << QByteArray()
                            << "Android ADB bridge tool not found on workstation." << false;
    QTest::newRow("no phone plugged in")
        << PhoneLink::StandIn << kNoDevice << QByteArray() << kNoPhoneMessage << false;
    QTest::newRow("nothing recorded")
        << PhoneLink::StandIn << kDeviceListed << QByteArray("notes.txt\n")
        << "No recent call recording found in phone storage." << false;
    // With two recordings listed, the first one (call_20250314_1002.m4a) is the one named in the
    // toast, because the listing is newest first.
    QTest::newRow("newest recording pulled")
        << PhoneLink::StandIn << kDeviceListed
        << QByteArray("call_20250314_1002.m4a\ncall_20250313_0915.m4a\n")
        << "✓ Recording downloaded to PC (call_20250314_1002.m4a)" << true;
}

void HistoryTest::syncAllScansThePhoneThenReloads()
{
    QFETCH(PhoneLink, link);
    QFETCH(QByteArray, deviceList);
    QFETCH(QByteArray, listing);
    QFETCH(QString, message);
    QFETCH(bool, green);
    usePhone(link);
    if (link == PhoneLink::StandIn)
        _phone->standInPhone(deviceList, listing, "pulled-audio", {}, 700);
    openSyncPage();
    const int before = historyRequests();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    BusyButton *sync = _view->syncButton();
    QCOMPARE(shownText(sync), QStringLiteral("Sync Phone Recordings"));
    // The idle label's ink count is the baseline that shows the label is drawn at all.
    const int idleInk = labelInk(sync);
    QVERIFY2(idleInk > 100, qPrintable(QString::number(idleInk)));
    click(sync);

    if (link == PhoneLink::StandIn) {
        // The phone answers slowly: the button says so and takes no second click meanwhile.
        QCOMPARE(shownText(sync), QStringLiteral("Scanning Phone..."));
        QCOMPARE(sync->accessibleName(), QStringLiteral("Scanning Phone..."));
        QVERIFY(sync->isBusy());
        QVERIFY(!sync->isEnabled());
        // The agent reads what is happening: the label is drawn beside the spinner.
        QVERIFY(sync->spinner()->isVisible());
        QVERIFY2(labelInk(sync) > 100, qPrintable(QString::number(labelInk(sync))));
        QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("history_sync_scanning")).isEmpty());
        // A second click while the scan is busy must start nothing: no reload, and, as checked
        // below, no second device query.
        click(sync);
        QCOMPARE(historyRequests(), before);
    }
    QVERIFY2(waitForToast(_view.get(), message, 15000), qPrintable(toastText(_view.get())));
    QCOMPARE(Toast::find(_view.get())->colour(),
        theme::color(green ? theme::toastGreen : theme::toastAmber));
    QCOMPARE(shownText(sync), QStringLiteral("Sync Phone Recordings"));
    QCOMPARE(sync->accessibleName(), QStringLiteral("Sync Phone Recordings"));
    QVERIFY(!sync->isBusy());
    QVERIFY(sync->isEnabled());
    // Whatever the phone said, the page is asked again, once.
    QVERIFY(loaded.count() > 0 || loaded.wait(8000));
    QVERIFY(_scripted.waitUntilQuiet());
    QCOMPARE(historyRequests(), before + 1);
    QCOMPARE(_view->model()->rowCount(), 2);
    // The reload picks up the second scripted answer, so row 0 now has a recording.
    QVERIFY(_view->model()->entry(0).hasRecording);
    // The phone-wide scan belongs to no call: nothing is uploaded.
    QVERIFY(uploads().isEmpty());
    if (link == PhoneLink::StandIn) {
        // One device query in total proves that the second click was ignored.
        QCOMPARE(_phone->adbCalls(QStringLiteral("devices")), 1);
        if (deviceList == kDeviceListed) {
            // Without a number to match, every folder is looked through.
            QCOMPARE(_phone->adbCalls(QStringLiteral("ls -t")), bridge::recordingFolders().size());
        }
    }
    // Spaces in the data tag become underscores in the screenshot's name.
    QVERIFY(!saveScreenshot(_view.get(),
        QStringLiteral("history_sync_done_%1")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')))
                 .isEmpty());
}

void HistoryTest::autoPullForOneCall_data()
{
    QTest::addColumn<PhoneLink>("link");
    QTest::addColumn<QByteArray>("deviceList");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QByteArray>("pullError");
    QTest::addColumn<int>("uploadStatus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("green");
    QTest::addColumn<bool>("reloads");
    // Newest first: the recording named with the call's number wins over a newer one.
    const QByteArray matching = "call_20250314_1002.m4a\nrec_9876543210_20250313.M4A\n";
    QTest::newRow("matching recording uploaded")
        << PhoneLink::StandIn << kDeviceListed << matching << QByteArray() << 200
        << "✓ Recording pulled from phone & uploaded to server!" << true << true;
    // When the server refuses the upload, the toast is still green and names the file pulled to
    // the PC, but the page does not reload.
    QTest::newRow("server refuses the upload")
        << PhoneLink::StandIn << kDeviceListed << matching << QByteArray() << 500
        << "✓ Recording downloaded to PC (rec_9876543210_20250313.M4A)" << true << false;
    QTest::newRow("pull fails") << PhoneLink::StandIn << kDeviceListed << matching
                                << QByteArray("adb: error: failed to copy") << 200
                                << "Failed to pull audio from phone: adb: error: failed to copy"
                                << false << false;
    QTest::newRow("nothing recorded")
        << PhoneLink::StandIn << kDeviceListed << QByteArray("memo.txt\nvoice.pdf\n")
        << QByteArray() << 200 << "No recent call recording found in phone storage." << false
        << false;
    // A device listed as unauthorized counts as no phone.
    QTest::newRow("phone not authorised")
        << PhoneLink::StandIn << QByteArray("List of devices attached\nR58M12\tunauthorized\n")
        << matching << QByteArray() << 200 << kNoPhoneMessage << false << false;
    // The system adb, run on its own port with nothing plugged in, reports no phone either.
    QTest::newRow("real adb, no phone") << PhoneLink::RealAdb << QByteArray() << QByteArray()
                                        << QByteArray() << 200 << kNoPhoneMessage << false << false;
    QTest::newRow("no adb") << PhoneLink::NoAdb << QByteArray() << QByteArray() << QByteArray()
                            << 200 << "Android ADB bridge tool not found on workstation." << false
                            << false;
    QTest::newRow("test mode") << PhoneLink::TestMode << QByteArray() << QByteArray()
                               << QByteArray() << 200 << "Simulated USB recording sync OK" << true
                               << false;
}

void HistoryTest::autoPullForOneCall()
{
    QFETCH(PhoneLink, link);
    QFETCH(QByteArray, deviceList);
    QFETCH(QByteArray, listing);
    QFETCH(QByteArray, pullError);
    QFETCH(int, uploadStatus);
    QFETCH(QString, message);
    QFETCH(bool, green);
    QFETCH(bool, reloads);
    usePhone(link);
    // Skips the row when the system adb is missing, or when it cannot be linked into the case's
    // SDK folder.
    if (link == PhoneLink::RealAdb && !_phone->realAdb())
        QSKIP("Debian's adb is not installed");
    const QByteArray audio = "ID3-pulled-call-audio";
    if (link == PhoneLink::StandIn)
        _phone->standInPhone(deviceList, listing, audio, pullError);
    // The upload answer depends on the row: a success that includes an id, or a "Storage full"
    // error.
    _scripted.route("POST", "/api/v1/recordings/upload",
        ScriptedResponse::json(uploadStatus,
            uploadStatus == 200 ? R"({"status":"success","data":{"id":9}})"
                                : R"({"status":"error","message":"Storage full"})"));
    openSyncPage();
    const int before = historyRequests();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    // Only the test-mode row saves a picture of the open menu.
    chooseFromAttachMenu(0, QStringLiteral("Auto-Pull from USB Phone"),
        link == PhoneLink::TestMode ? QStringLiteral("history_attach_menu") : QString());
    // The longest toast wait in these cases.
    expectAttachOutcome(message, green, reloads, before, loaded, 60000);
    // Later checks rely on the outcome, so a failure above ends the case here.
    if (QTest::currentTestFailed())
        return;

    // A toast that starts with "✓" means a file was pulled, and then one upload was tried even
    // when the server refused it. The test-mode success toast has no check mark, so no upload is
    // expected there.
    const bool pulled = message.startsWith(QStringLiteral("✓"));
    QCOMPARE(uploads().size(), pulled ? 1 : 0);
    if (pulled) {
        const QString name = QStringLiteral("rec_9876543210_20250313.M4A");
        // Only the matching recording is pulled, from the first recordings folder.
        QCOMPARE(_phone->adbCalls(QStringLiteral("pull /sdcard/Recordings/Call/") + name), 1);
        // The search stopped at the first folder: it held the call's number.
        QCOMPARE(_phone->adbCalls(QStringLiteral("ls -t")), 1);
        // The pulled file keeps its name in the local recordings folder and holds exactly the
        // bytes the pull wrote.
        QFile local(LocalHardwareService::recordingsFolder() + u'/' + name);
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), audio);
        const auto [callId, fileName, sent] = uploadedRecording(uploads().first());
        // The upload is tied to call 41, the call on row 0.
        QCOMPARE(callId, QStringLiteral("41"));
        QCOMPARE(fileName, name);
        QCOMPARE(sent, audio);
    }
    QVERIFY(!saveScreenshot(_view.get(),
        QStringLiteral("history_autopull_%1")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u',')))
                 .isEmpty());
}

void HistoryTest::attachAudioFile_data()
{
    // Whether the bridge stays in test mode, whether the agent picks the file, the upload's
    // status, and whether the recording ends up attached.
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<int>("uploadStatus");
    QTest::addColumn<bool>("attached");
    QTest::newRow("chosen file uploaded") << false << true << 200 << true;
    QTest::newRow("server refuses the upload") << false << true << 500 << false;
    QTest::newRow("dialog cancelled") << false << false << 200 << false;
    QTest::newRow("test mode opens no dialog") << true << false << 200 << false;
}

void HistoryTest::attachAudioFile()
{
    QFETCH(bool, testMode);
    QFETCH(bool, choose);
    QFETCH(int, uploadStatus);
    QFETCH(bool, attached);
    // Outside test mode a NoAdb bridge turns test mode off, which is what lets the real dialog
    // open.
    usePhone(testMode ? PhoneLink::TestMode : PhoneLink::NoAdb);
    // A dialog-backed picker is installed for this case, and cleanup() removes it again.
    FilePicker::setCurrent(std::make_shared<DialogFilePicker>());
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString path = files.filePath(QStringLiteral("asha_followup.m4a"));
    const QByteArray audio = "ftypM4A-attached-audio";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(audio);
    }
    _scripted.route("POST", "/api/v1/recordings/upload",
        ScriptedResponse::json(uploadStatus,
            uploadStatus == 200 ? R"({"status":"success","data":{"id":9}})"
                                : R"({"status":"error","message":"Storage full"})"));
    openSyncPage();
    const int before = historyRequests();
    QSignalSpy loaded(_view.get(), &HistoryView::historyLoaded);
    chooseFromAttachMenu(0, QStringLiteral("Attach Audio File (.m4a/.mp3)"), QString());

    if (testMode) {
        QTest::qWait(300);
        QVERIFY(!openFileDialog());
    } else {
        QFileDialog *dialog = nullptr;
        // The dialog may appear only after a moment, so its pointer is taken inside the wait.
        QVERIFY(waitFor([&] { return (dialog = openFileDialog()) != nullptr; }));
        QCOMPARE(dialog->windowTitle(), kAudioDialogTitle);
        // Only the start of the first filter is checked; more patterns may follow inside it.
        QVERIFY2(dialog->nameFilters().constFirst().startsWith(
                     QStringLiteral("Audio Recording (*.m4a *.mp3 ")),
            qPrintable(dialog->nameFilters().join(u'|')));
        // The page waits for the agent's choice without a toast.
        QVERIFY(toastText(_view.get()).isEmpty());
        if (choose) {
            dialog->selectFile(path);
            QVERIFY(!saveScreenshot(dialog, QStringLiteral("history_attach_dialog")).isEmpty());
            // As the dialog's Open button does: the choice is checked to exist, then taken.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
    }
    // Success has one message and every other outcome shares another.
    const QString message = attached
        ? QStringLiteral("✓ Audio recording attached & uploaded successfully!")
        : QStringLiteral("No file selected or upload cancelled.");
    // Green toast and reload both happen only when the recording was attached.
    expectAttachOutcome(message, attached, attached, before, loaded, 15000);
    if (QTest::currentTestFailed())
        return;
    // Choosing a file always leads to one upload, even when the server refuses it.
    QCOMPARE(uploads().size(), choose ? 1 : 0);
    if (choose) {
        const auto [callId, fileName, sent] = uploadedRecording(uploads().first());
        QCOMPARE(callId, QStringLiteral("41"));
        // The upload keeps the chosen file's own name and sends its bytes unchanged.
        QCOMPARE(fileName, QStringLiteral("asha_followup.m4a"));
        QCOMPARE(sent, audio);
    }
    QVERIFY(!saveScreenshot(_view.get(),
        QStringLiteral("history_attach_%1")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')))
                 .isEmpty());
}

// Builds the test runner's main(), which creates the application object that every widget case
// needs.
QTEST_MAIN(HistoryTest)
#include "history_test.moc"
