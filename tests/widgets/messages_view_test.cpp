// The messages screen against the real crm-server with its demo conversations, and against
// scripted answers for records with missing fields.

#include "call_probe.h"
#include "core/bridge/local_hardware_service.h"
#include "crm_server_process.h"
#include "scripted_http_server.h"
#include "shell_probe.h"
#include "views/calls/active_call_dialog.h"
#include "views/messages/conversation_model.h"
#include "views/messages/messages_view.h"
#include "views/messages/new_message_dialog.h"
#include "views/messages/thread_list_model.h"
#include "views/navigation/navigator.h"
#include "widgets/avatar.h"
#include "widgets/load_failed_panel.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

// The demo account that every case signs in as; the missing-fields case reuses the same address
// against the scripted server with its own password.
const QString kAgent = QStringLiteral("agent@tavro.test");

// Returns the text of the view's toast only while it is visible, and an empty string when no toast
// is found or it is hidden, so waits that compare against a message never match a toast that has
// already gone.
QString toastText(QWidget *view)
{
    Toast *toast = Toast::find(view);
    return toast && toast->isVisible() ? toast->text() : QString();
}

// The bridge answers sends and file picks for real only outside test mode.
class TestModeOff {
public:
    // Clearing the variable on construction and setting it back to "1" on destruction limits real
    // bridge behaviour to the scope that holds the guard; cleanup also sets it back to "1" after
    // every case.
    TestModeOff() { qunsetenv("TAVRO_TEST_MODE"); }
    ~TestModeOff() { qputenv("TAVRO_TEST_MODE", "1"); }
};

// The service's own thread list, used throughout as the expected side when checking what the view
// and its models show.
QList<ConversationThread> serviceThreads()
{
    return MessagingService::instance()->threads();
}

// Keeps only digit characters, in order, so numbers compare whatever their spacing or punctuation;
// for example "+91 98765 00000" gives "919876500000".
QString digitsOf(const QString &text)
{
    QString digits;
    for (QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

} // namespace

// Each private slot is one Qt Test case. initTestCase runs once, while init and cleanup run around
// every case, so each case starts signed in with a fixed clock and no view, and builds its own
// view through openView.
class MessagesViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listAndConversationShowTheService();
    void searchRules_data();
    void searchRules();
    void composerSendsAndToasts();
    void failedSendKeepsTextAndAttachment();
    void unreachableRelayKeepsTheMessageToSync();
    void spacedNumberJoinsByDigits();
    void filePushWithoutPhoneGoesToOwnDevice();
    void newMessageDialogNeedsItsFields();
    void liveUpdatesFollowTheSelection();
    void callViaSimOpensTheCallDialog();
    void recordsWithMissingFieldsRenderDefaults();

private:
    MessagesView *openView();
    void clickRow(int row);
    NewMessageDialog *openNewMessage();
    bool attachInComposer(const QString &path);

    // Temporary app-data directory handed to prepareWidgetTestProcess before anything else runs.
    QTemporaryDir _appData;
    // Holds the sample PDF written in initTestCase; it is removed with the directory when the test
    // object is destroyed.
    QTemporaryDir _files;
    // The real crm-server with its demo data, started once; init signs into it before every case.
    CrmServerProcess _server;
    // Answers only the routes a case sets on it; the cases reset it before routing their own
    // endpoints.
    ScriptedHttpServer _scripted;
    // The view under test, owned here and destroyed in cleanup, so no view outlives its case.
    std::unique_ptr<MessagesView> _view;
    // Path of the sample PDF that several cases attach through the scripted file picker.
    QString _file;
};

// Runs once before all cases; if the server fails to start, its captured output becomes the
// failure message.
void MessagesViewTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY2(_server.start(), _server.output().constData());
    QVERIFY(_scripted.listen());
    // Set once for the whole run, before any view is opened.
    MessagingService::setRefreshTimeScaleForTests(0.001);
    // The file name here is what the attachment labels, message bodies and recorded upload parts
    // are later compared to.
    _file = _files.filePath(QStringLiteral("Quote-2026.pdf"));
    QFile file(_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A few bytes are written so the file exists with content; the cases check its name, and none
    // read its bytes back.
    file.write("%PDF-1.4 quote");
}

// The fixed clock is set before signing in, and the sign-in is fresh every time, so a case that
// signed in elsewhere, as the missing-fields case does against the scripted server, leaves nothing
// behind for the next one.
void MessagesViewTest::init()
{
    // Sends are stamped after every demo message, so they come last in their conversation.
    Clock::setFixed(QDateTime::currentDateTime().addSecs(60));
    QVERIFY(signInFresh(_server.baseUrl(), kAgent, CrmServerProcess::demoPassword()));
}

// The view is destroyed first, then the fixed clock is cleared by passing an empty QDateTime, then
// test mode is switched back on.
void MessagesViewTest::cleanup()
{
    _view.reset();
    Clock::setFixed({});
    qputenv("TAVRO_TEST_MODE", "1");
}

// Replaces any earlier view with a new one shown at 1280x800, then waits up to 10000 ms for at
// least one thread row; the wait's result is not checked here, so a case notices an empty list
// only through its own checks.
MessagesView *MessagesViewTest::openView()
{
    _view = std::make_unique<MessagesView>();
    showActive(_view.get(), QSize(1280, 800));
    waitFor([&] { return _view->threadModel()->rowCount() > 0; }, 10000);
    return _view.get();
}

// Scrolls the row into view before clicking, because the click is sent to the viewport at the
// centre of the row's visual rectangle, and that rectangle lies inside the viewport only while the
// row is visible.
void MessagesViewTest::clickRow(int row)
{
    QListView *list = _view->threadList();
    const QModelIndex index = _view->threadModel()->index(row);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// The dialog is fetched from the view after the wait, which needs it to exist and be visible;
// after a timeout the returned pointer may be null.
NewMessageDialog *MessagesViewTest::openNewMessage()
{
    click(findByName<QPushButton>(_view.get(), "messagesNewButton"));
    waitFor([&] { return _view->newMessageDialog() && _view->newMessageDialog()->isVisible(); });
    return _view->newMessageDialog();
}

// Scripts the next file pick through LocalHardwareService and clicks Attach with test mode off,
// since the bridge answers file picks only outside test mode; the guard restores test mode on
// return. The result says whether the view reports exactly this path as its attachment.
bool MessagesViewTest::attachInComposer(const QString &path)
{
    TestModeOff off;
    LocalHardwareService::instance().setNextPickedFile(path);
    click(findByName<QToolButton>(_view.get(), "messagesAttachButton"));
    return waitFor([&] { return _view->attachmentPath() == path; });
}

// Compares the list and the opened conversation with the service's data, including number masking
// in every visible and spoken text.
void MessagesViewTest::listAndConversationShowTheService()
{
    openView();
    const QList<ConversationThread> threads = serviceThreads();
    // Other cases index rows up to 3, which needs at least four demo threads.
    QVERIFY(threads.size() > 3);
    QCOMPARE(_view->threadModel()->rowCount(), threads.size());
    // The first thread opens by itself.
    QVERIFY(_view->selectedThread());
    QCOMPARE(_view->selectedThread()->id(), threads.first().id());
    // Rows follow the service's order, and each one shows the contact name with any numbers
    // masked.
    for (int row = 0; row < threads.size(); ++row) {
        const QString shown = _view->threadModel()->index(row).data().toString();
        QCOMPARE(shown, LeadModel::maskNumbersInText(threads.at(row).contactName()));
    }

    // A thread with messages both ways: bubbles, tags and marks.
    int withMessages = -1;
    // Picks the first thread with three or more messages, so the conversation has enough bubbles
    // to check tags and marks.
    for (int row = 0; row < threads.size(); ++row) {
        if (threads.at(row).messages().size() >= 3) {
            withMessages = row;
            break;
        }
    }
    QVERIFY(withMessages >= 0);
    clickRow(withMessages);
    QVERIFY(
        waitFor([&] { return _view->selectedThread()->id() == threads.at(withMessages).id(); }));
    // The clicked row itself must report SelectedRole, not only the view's selectedThread.
    QVERIFY(_view->threadModel()->index(withMessages).data(ThreadListModel::SelectedRole).toBool());
    const ConversationThread &thread = threads.at(withMessages);
    QCOMPARE(_view->conversationModel()->rowCount(), thread.messages().size());
    QCOMPARE(findByName<QLabel>(_view.get(), "messagesContactName")->text(),
        LeadModel::maskNumbersInText(thread.contactName()));
    // The header line is the masked number followed by a fixed channel suffix; the next check
    // makes sure the full digit run of the stored number never appears there.
    QCOMPARE(withoutIsolates(findByName<QLabel>(_view.get(), "messagesContactPhone")->text()),
        LeadModel::maskNumber(thread.phoneNumber())
            + QStringLiteral(" • Connected Phone SIM Delivery"));
    QVERIFY(!findByName<QLabel>(_view.get(), "messagesContactPhone")
                 ->text()
                 .contains(digitsOf(thread.phoneNumber())));
    QCOMPARE(findByName<Avatar>(_view.get(), "messagesContactAvatar")->letter(),
        Avatar::initialOf(thread.contactName()));
    // The screen-reader text of the first bubble must carry the message body itself.
    const QString spoken
        = _view->conversationModel()->index(0).data(Qt::AccessibleTextRole).toString();
    QVERIFY2(spoken.contains(thread.messages().first().body()), qPrintable(spoken));
    QVERIFY(!saveScreenshot(_view.get(), "messages_conversation").isEmpty());
}

// Four rows, each naming a kind that searchRules turns into a query.
void MessagesViewTest::searchRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("digits of a stored phone") << "digits";
    QTest::newRow("name part in other case") << "name";
    QTest::newRow("a single space") << "space";
    QTest::newRow("nothing matches") << "none";
}

// Builds a query from the service's threads, computes the expected ids with the same rule the list
// must follow, which is a case-insensitive name part or a substring of the stored phone as
// written, and compares them in order with the threads the model shows.
void MessagesViewTest::searchRules()
{
    QFETCH(QString, kind);
    openView();
    const QList<ConversationThread> threads = serviceThreads();
    QString query;
    if (kind == QStringLiteral("digits")) {
        const QString phone = threads.at(1).phoneNumber();
        const QString digits = digitsOf(phone);
        // Takes three digits that end just before the last one; for example "5550002222" has size
        // 10, so mid(6, 3) gives "222". The next check requires the stored phone to hold them side
        // by side, because phones are matched as written.
        query = digits.mid(digits.size() - 4, 3);
        QVERIFY(phone.contains(query));
    } else if (kind == QStringLiteral("name")) {
        // Three letters from the second character, upper-cased, check that name matching ignores
        // case; for example "Long Talker" gives "ONG".
        query = threads.at(2).contactName().mid(1, 3).toUpper();
    } else if (kind == QStringLiteral("space")) {
        query = QStringLiteral(" ");
    } else {
        query = QStringLiteral("zzz-no-such");
    }
    // Expected ids come from the service's list in its own order, so the comparison also checks
    // that filtering keeps the order.
    QList<qint64> expected;
    for (const ConversationThread &thread : threads) {
        if (thread.contactName().toLower().contains(query.toLower())
            || thread.phoneNumber().contains(query))
            expected << thread.id();
    }
    auto *search = findByName<QLineEdit>(_view.get(), "messagesSearchField");
    typeInto(search, query);
    // The field must keep the query exactly as typed, including a lone space.
    QCOMPARE(search->text(), query);
    QList<qint64> listed;
    for (const ConversationThread &thread : _view->threadModel()->shown())
        listed << thread.id();
    QCOMPARE(listed, expected);
    // A digit query must find at least one thread, and none of the listed rows may expose the full
    // digits of its own phone in its spoken text.
    if (kind == QStringLiteral("digits")) {
        QVERIFY(!listed.isEmpty());
        // The rows themselves never show the number they were found by.
        for (int row = 0; row < _view->threadModel()->rowCount(); ++row)
            QVERIFY(!_view->threadModel()
                         ->index(row)
                         .data(Qt::AccessibleTextRole)
                         .toString()
                         .contains(digitsOf(_view->threadModel()->shown().at(row).phoneNumber())));
    }
    // For a single space, every listed thread must have a space in its contact name.
    if (kind == QStringLiteral("space")) {
        for (const ConversationThread &thread : _view->threadModel()->shown())
            QVERIFY(thread.contactName().contains(QLatin1Char(' ')));
    }
    // The "no threads" label is shown exactly when nothing matches.
    auto *empty = findByName<QLabel>(_view.get(), "messagesNoThreads");
    QCOMPARE(isShown(empty), expected.isEmpty());
    if (kind == QStringLiteral("none") || kind == QStringLiteral("digits"))
        QVERIFY(!saveScreenshot(_view.get(), "messages_search_" + kind).isEmpty());
    // The clear action empties the field and lists everything again.
    QAction *clear = search->findChild<QAction *>("messagesSearchClear");
    QVERIFY(clear && clear->isVisible());
    clear->trigger();
    QCOMPARE(search->text(), QString());
    // Clearing must list every thread again, not just the filtered ones.
    QCOMPARE(_view->threadModel()->rowCount(), threads.size());
}

// Walks the composer through SMS, WhatsApp, file push and Enter with an attachment, checking the
// toast, the cleared inputs and the message the service returns after each send.
void MessagesViewTest::composerSendsAndToasts()
{
    openView();
    const qint64 selected = _view->selectedThread()->id();
    const int before = int(_view->selectedThread()->messages().size());
    auto *composer = findByName<QLineEdit>(_view.get(), "messagesComposerField");
    auto *fileButton = findByName<QPushButton>(_view.get(), "messagesFileButton");
    // The File (Phone) button stays hidden until an attachment exists.
    QVERIFY(!isShown(fileButton));

    // A quick reply replaces what was typed; the send button sends it as an SMS.
    typeInto(composer, QStringLiteral("draft"));
    // Exactly four quick-reply chips share one object name; the second one is used.
    const QList<QPushButton *> chips = _view->findChildren<QPushButton *>("messagesQuickReply");
    QCOMPARE(chips.size(), 4);
    QCOMPARE(shownText(chips.at(1)), QStringLiteral("Delivery confirmed for Tuesday."));
    click(chips.at(1));
    // The chip's text replaces "draft" rather than being appended to it.
    QCOMPARE(composer->text(), QStringLiteral("Delivery confirmed for Tuesday."));
    click(findByName<QToolButton>(_view.get(), "messagesSendButton"));
    QVERIFY(waitFor([&] {
        return toastText(_view.get())
            == QStringLiteral("📱 SMS queued for silent phone SIM dispatch.");
    }));
    // A successful queue raises a green toast, and the composer is emptied.
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    QCOMPARE(composer->text(), QString());
    // The message arrives through the service's list, as queued, in the same conversation.
    QVERIFY(waitFor([&] { return _view->conversationModel()->rowCount() == before + 1; }));
    QCOMPARE(_view->selectedThread()->id(), selected);
    // The sent message is the last one because init fixed the clock past every demo message.
    const MessageModel sent = _view->conversationModel()->messages().last();
    QCOMPARE(sent.body(), QStringLiteral("Delivery confirmed for Tuesday."));
    QCOMPARE(sent.channel(), QStringLiteral("sms"));
    // Status text is read through deliveryText, which must map the stored status to "Queued".
    QCOMPARE(ConversationModel::deliveryText(sent.status()), QStringLiteral("Queued"));

    // A plain WhatsApp send, without an attachment, has its own toast text.
    typeInto(composer, QStringLiteral("Brochure on WhatsApp"));
    click(findByName<QPushButton>(_view.get(), "messagesWhatsAppButton"));
    QVERIFY(waitFor([&] {
        return toastText(_view.get())
            == QStringLiteral("💬 Queued on connected phone -> opening WhatsApp Business...");
    }));

    // "File (Phone)" without a file is refused with an amber toast; with one it pushes the file.
    QVERIFY(attachInComposer(_file));
    // The attachment label shows the clip emoji followed by the file name.
    QVERIFY(isShown(fileButton));
    QCOMPARE(findByName<QLabel>(_view.get(), "messagesAttachmentName")->text(),
        QStringLiteral("📎 Quote-2026.pdf"));
    QVERIFY(!saveScreenshot(_view.get(), "messages_attachment").isEmpty());
    click(fileButton);
    QVERIFY(waitFor([&] {
        return toastText(_view.get())
            == QStringLiteral("📎 File queued to open automatically on connected mobile phone.");
    }));
    // Pushing the file clears the attachment and hides the button again.
    QCOMPARE(_view->attachmentPath(), std::nullopt);
    QVERIFY(!isShown(fileButton));
    // The pushed file appears as a message whose body is the clip emoji and file name, sent on the
    // "file" channel.
    QVERIFY(waitFor([&] {
        return !_view->conversationModel()->messages().isEmpty()
            && _view->conversationModel()->messages().last().body()
            == QStringLiteral("📎 Quote-2026.pdf");
    }));
    QCOMPARE(_view->conversationModel()->messages().last().channel(), QStringLiteral("file"));

    // Enter with a file attached sends on WhatsApp Business.
    QVERIFY(attachInComposer(_file));
    typeInto(composer, QStringLiteral("Here it is"));
    // Return with a file attached sends on WhatsApp Business, carrying both the typed text and the
    // attachment name.
    QTest::keyClick(composer, Qt::Key_Return);
    QVERIFY(waitFor([&] {
        return toastText(_view.get())
            == QStringLiteral("💬 File & message queued on phone -> opening WhatsApp Business...");
    }));
    QVERIFY(waitFor([&] {
        return !_view->conversationModel()->messages().isEmpty()
            && _view->conversationModel()->messages().last().body() == QStringLiteral("Here it is");
    }));
    QCOMPARE(_view->conversationModel()->messages().last().channel(),
        QStringLiteral("whatsapp_business"));
    QCOMPARE(_view->conversationModel()->messages().last().attachmentName(),
        std::optional<QString>("Quote-2026.pdf"));
    // A composer with nothing in it sends nothing.
    const int count = _view->conversationModel()->rowCount();
    QTest::keyClick(composer, Qt::Key_Return);
    QTest::qWait(50);
    QCOMPARE(_view->conversationModel()->rowCount(), count);
    // Scrolled to the bottom so the screenshot shows the newest bubbles.
    _view->messageList()->scrollToBottom();
    QVERIFY(!saveScreenshot(_view.get(), "messages_sent").isEmpty());
}

// A send the relay rejects must keep the text and attachment for a retry and leave the view ready
// to send again.
void MessagesViewTest::failedSendKeepsTextAndAttachment()
{
    openView();
    auto *composer = findByName<QLineEdit>(_view.get(), "messagesComposerField");
    QVERIFY(attachInComposer(_file));
    typeInto(composer, QStringLiteral("Signed copy attached"));
    {
        // The relay refuses the message: the send fails for real.
        TestModeOff off;
        // The real server's base URL is saved and restored inside the block, so only this one
        // click goes to the scripted relay.
        const QString base = ApiService::instance()->baseUrl;
        // The scripted server is started over and only the SMS endpoint is routed, answering 422
        // with an error body.
        _scripted.reset();
        _scripted.route("POST", "/api/v1/companion/sms",
            ScriptedResponse::json(422, R"({"status":"error","message":"Relay refused."})"));
        ApiService::instance()->baseUrl = _scripted.baseUrl();
        click(findByName<QPushButton>(_view.get(), "messagesWhatsAppButton"));
        // Waits up to 10000 ms for any toast before test mode and the base URL are restored.
        QVERIFY(waitFor([&] { return !toastText(_view.get()).isEmpty(); }, 10000));
        ApiService::instance()->baseUrl = base;
    }
    QCOMPARE(
        toastText(_view.get()), QStringLiteral("Could not queue trigger on companion device."));
    // A rejection is amber, the text and file stay in place, and the send button is enabled again
    // because the view is no longer sending.
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastAmber));
    QCOMPARE(composer->text(), QStringLiteral("Signed copy attached"));
    QCOMPARE(_view->attachmentPath(), std::optional<QString>(_file));
    QVERIFY(!_view->isSending());
    QVERIFY(findByName<QToolButton>(_view.get(), "messagesSendButton")->isEnabled());
    // The failed message still appears in the conversation with status "failed".
    QVERIFY(waitFor([&] {
        const QList<MessageModel> shown = _view->conversationModel()->messages();
        return !shown.isEmpty() && shown.last().status() == QStringLiteral("failed");
    }));
    QVERIFY(!saveScreenshot(_view.get(), "messages_failed_send").isEmpty());

    // The retry goes out with the same text and file.
    click(findByName<QPushButton>(_view.get(), "messagesWhatsAppButton"));
    QVERIFY(waitFor([&] { return _view->attachmentPath() == std::nullopt; }));
    QCOMPARE(composer->text(), QString());
}

// A relay that does not answer must park the message in the outbox and free the composer; once the
// server answers, the parked message goes out with its text and file.
void MessagesViewTest::unreachableRelayKeepsTheMessageToSync()
{
    openView();
    auto *composer = findByName<QLineEdit>(_view.get(), "messagesComposerField");
    QVERIFY(attachInComposer(_file));
    typeInto(composer, QStringLiteral("Quote for the fleet"));
    Outbox *outbox = ApiService::instance()->outbox();
    // The real server's base URL is saved so it can be restored after the outbox drains.
    const QString base = ApiService::instance()->baseUrl;
    {
        // The server does not answer: the message is kept to be sent later, and the composer is
        // done with it.
        TestModeOff off;
        // Points the API at an address where nothing answers, so the send cannot reach the server.
        ApiService::instance()->baseUrl = QStringLiteral("http://127.0.0.1:9");
        click(findByName<QPushButton>(_view.get(), "messagesWhatsAppButton"));
        QVERIFY(waitFor([&] { return !toastText(_view.get()).isEmpty(); }, 10000));
    }
    // Unlike a rejection, an unreachable server is reported as saved for later, and the composer
    // is cleared.
    QCOMPARE(toastText(_view.get()), QStringLiteral("Saved — will sync when the server answers"));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastAmber));
    QCOMPARE(composer->text(), QString());
    QCOMPARE(_view->attachmentPath(), std::nullopt);
    // Exactly one entry waits in the outbox.
    QCOMPARE(outbox->pendingCount(), 1);
    QVERIFY(!saveScreenshot(_view.get(), "messages_send_waits_for_server").isEmpty());

    // The server answers again: the message goes out as it was, attachment and all.
    _scripted.reset();
    // The scripted server now answers the SMS endpoint with 201, so the retry can succeed.
    _scripted.route("POST", "/api/v1/companion/sms",
        ScriptedResponse::json(201, R"({"status":"success","data":{"id":77}})"));
    ApiService::instance()->baseUrl = _scripted.baseUrl();
    // retryNow sends at once instead of waiting, and the check allows up to 15000 ms for the
    // outbox to empty.
    outbox->retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(outbox->pendingCount(), 0, 15000);
    ApiService::instance()->baseUrl = base;
    QList<MultipartPart> parts;
    // Keeps the multipart parts of the last SMS post recorded by the scripted server.
    for (const RecordedRequest &request : _scripted.requests()) {
        if (request.method == "POST" && request.path() == "/api/v1/companion/sms")
            parts = request.multipartParts();
    }
    QVERIFY(!parts.isEmpty());
    // The text must be the second part and the file the last, with the original file name.
    QCOMPARE(parts.at(1).data, QByteArray("Quote for the fleet"));
    QCOMPARE(parts.last().fileName, QFileInfo(_file).fileName().toUtf8());
}

// A number typed with spacing that no stored phone has must still reach the thread whose digits
// match, without creating a new thread.
void MessagesViewTest::spacedNumberJoinsByDigits()
{
    openView();
    const QList<ConversationThread> threads = serviceThreads();
    // A thread that is not the first, so the selection rule shows.
    const ConversationThread target = threads.at(2);
    const QString digits = digitsOf(target.phoneNumber());
    // Splits the digits after the fifth one; for example "5550002222" becomes "55500 02222".
    const QString spaced = digits.left(5) + QStringLiteral(" ") + digits.mid(5);
    // The typed text must differ from the stored phone, so only digit matching can join it to the
    // thread.
    QVERIFY(spaced != target.phoneNumber());
    // Selecting row 3 moves the selection away from both the target and the first thread before
    // the dialog opens.
    clickRow(3);

    NewMessageDialog *dialog = openNewMessage();
    QVERIFY(dialog);
    // Without an attachment, the dialog keeps its push-file button hidden.
    QVERIFY(!isShown(dialog->pushFileButton()));
    typeInto(dialog->phoneField(), spaced);
    dialog->messageField()->setPlainText(QStringLiteral("Joining by digits"));
    QVERIFY(!saveScreenshot(_view.get(), "messages_new_message").isEmpty());
    // No text in the dialog may be clipped; the clipped strings are printed when this fails.
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    click(dialog->smsButton());
    // Success means the target thread gained exactly one message.
    QVERIFY(waitFor([&] {
        for (const ConversationThread &thread : serviceThreads()) {
            if (thread.id() == target.id())
                return thread.messages().size() == target.messages().size() + 1;
        }
        return false;
    }));
    // The short pause lets the view react to the update before the list is read again.
    QTest::qWait(20);
    const QList<ConversationThread> after = serviceThreads();
    QCOMPARE(after.size(), threads.size());
    // The thread count and the target's position are unchanged, and the new message is last in
    // that thread.
    QCOMPARE(after.at(2).id(), target.id());
    QCOMPARE(after.at(2).messages().last().body(), QStringLiteral("Joining by digits"));
    // No stored phone equals the typed text: the first thread is shown.
    QVERIFY(waitFor([&] { return _view->selectedThread()->id() == after.first().id(); }));
}

// With no phone typed, pushing a file from the dialog must go to the service's own-device thread
// and leave the selection alone.
void MessagesViewTest::filePushWithoutPhoneGoesToOwnDevice()
{
    openView();
    clickRow(1);
    const qint64 selected = _view->selectedThread()->id();
    NewMessageDialog *dialog = openNewMessage();
    {
        // Test mode is off only while the pick is answered; the attach button then shows the file
        // name.
        TestModeOff off;
        LocalHardwareService::instance().setNextPickedFile(_file);
        click(dialog->attachButton());
        QVERIFY(waitFor(
            [&] { return shownText(dialog->attachButton()) == QStringLiteral("Quote-2026.pdf"); }));
    }
    // With an attachment, both the push and the remove buttons appear.
    QVERIFY(isShown(dialog->pushFileButton()));
    QVERIFY(isShown(dialog->removeAttachmentButton()));
    QVERIFY(!saveScreenshot(_view.get(), "messages_new_message_file").isEmpty());
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    click(dialog->pushFileButton());
    // The file lands in a thread with phone "SELF_DEVICE" named "Mobile Device File".
    QVERIFY(waitFor([&] {
        for (const ConversationThread &thread : serviceThreads()) {
            if (thread.phoneNumber() == QStringLiteral("SELF_DEVICE"))
                return thread.contactName() == QStringLiteral("Mobile Device File");
        }
        return false;
    }));
    QTest::qWait(20);
    // After a short pause, the selection is still the thread chosen before the dialog opened.
    QCOMPARE(_view->selectedThread()->id(), selected);
}

// The dialog must refuse sends that lack required fields, then create a new thread with a trimmed
// name when they are filled.
void MessagesViewTest::newMessageDialogNeedsItsFields()
{
    openView();
    const int threads = int(serviceThreads().size());
    NewMessageDialog *dialog = openNewMessage();
    // SMS needs a phone and a message; WhatsApp a phone and a message or a file.
    click(dialog->smsButton());
    typeInto(dialog->phoneField(), QStringLiteral("+91 98765 00000"));
    click(dialog->smsButton());
    click(dialog->whatsAppButton());
    // The 50 ms pause lets a refused send take effect; the dialog stays open with no request
    // built.
    QTest::qWait(50);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->request(), std::nullopt);
    // Leading and trailing spaces in the name must be trimmed.
    typeInto(dialog->nameField(), QStringLiteral("  New Prospect "));
    dialog->messageField()->setPlainText(QStringLiteral("Hello from the desk"));
    click(dialog->whatsAppButton());
    // Success means the service gained exactly one thread.
    QVERIFY(waitFor([&] { return int(serviceThreads().size()) == threads + 1; }));
    bool found = false;
    for (const ConversationThread &thread : serviceThreads()) {
        if (thread.phoneNumber() == QStringLiteral("+91 98765 00000")) {
            found = true;
            QCOMPARE(thread.contactName(), QStringLiteral("New Prospect"));
            QCOMPARE(thread.messages().last().channel(), QStringLiteral("whatsapp_business"));
        }
    }
    QVERIFY(found);
    // The typed number matches the new thread exactly, so it is the one shown.
    QVERIFY(waitFor([&] {
        return _view->selectedThread()->phoneNumber() == QStringLiteral("+91 98765 00000");
    }));
    // The dialog's send must not raise a toast starting with the speech-balloon emoji that the
    // composer's WhatsApp sends use.
    QVERIFY(!toastText(_view.get()).startsWith(QStringLiteral("💬")));
}

// Checks that service updates reach the open conversation without a click, and that the selection
// follows its id when the list is emptied and then reloaded.
void MessagesViewTest::liveUpdatesFollowTheSelection()
{
    openView();
    clickRow(2);
    const ConversationThread chosen = *_view->selectedThread();
    // A message sent by someone else through the service shows up without a click.
    QVERIFY(QCoro::waitFor(MessagingService::instance()->sendSms(
        chosen.contactName(), QStringLiteral("From elsewhere"), chosen.phoneNumber())));
    QVERIFY(waitFor([&] {
        return !_view->conversationModel()->messages().isEmpty()
            && _view->conversationModel()->messages().last().body()
            == QStringLiteral("From elsewhere");
    }));
    QCOMPARE(_view->selectedThread()->id(), chosen.id());

    // An empty list keeps the last snapshot on screen; the next list follows the id. Until the
    // server has answered, no threads reads as loading, not as none.
    MessagingService::instance()->reset();
    QVERIFY(waitFor([&] { return _view->threadModel()->rowCount() == 0; }));
    QCOMPARE(_view->selectedThread()->id(), chosen.id());
    QVERIFY(isShown(findByName<QLabel>(_view.get(), "messagesContactName")));
    QVERIFY(isShown(findByName<QLabel>(_view.get(), "messagesLoadingThreads")));
    // Reloading from the server restores rows; the selection returns to the chosen id when the
    // reloaded list still holds it, and to the first thread otherwise.
    QCoro::waitFor(MessagingService::instance()->loadRealConversations());
    QVERIFY(waitFor([&] { return _view->threadModel()->rowCount() > 0; }));
    bool present = false;
    for (const ConversationThread &thread : serviceThreads())
        present = present || thread.id() == chosen.id();
    QCOMPARE(_view->selectedThread()->id(), present ? chosen.id() : serviceThreads().first().id());
}

// Calling from a conversation builds a lead from the thread and opens the call dialog, whether or
// not the server registers the attempt.
void MessagesViewTest::callViaSimOpensTheCallDialog()
{
    openView();
    clickRow(1);
    const ConversationThread thread = *_view->selectedThread();
    click(findByName<QPushButton>(_view.get(), "messagesCallButton"));
    // The navigator that owns the view is used to find the open call dialog.
    Navigator *navigator = Navigator::of(_view.get());
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 10000));
    ActiveCallDialog *dialog = openCallDialog(navigator);
    // The lead is built from the thread rather than loaded: id 0, the contact name as first name,
    // the stored phone, status "contacted" and a score of 50.
    QCOMPARE(liveCall()->lead().id(), 0);
    QCOMPARE(liveCall()->lead().firstName(), thread.contactName());
    QCOMPARE(liveCall()->lead().phone(), thread.phoneNumber());
    QCOMPARE(liveCall()->lead().status(), QStringLiteral("contacted"));
    QCOMPARE(liveCall()->lead().leadScore(), 50);
    // A server-registered call has a positive attempt id and no queue entry.
    QVERIFY(liveCall()->callAttemptId() > 0);
    QCOMPARE(liveCall()->queueEntryId(), std::nullopt);
    // Closed without an outcome, the call is ended before another one can start.
    dialog->reject();
    QVERIFY(
        waitFor([&] { return !openCallDialog(navigator) && !CallOwner::instance()->isBusy(); }));

    // A call the server does not register still opens the dialog, with attempt id 0.
    const QString base = ApiService::instance()->baseUrl;
    // An address where nothing answers; the base URL is restored as soon as the dialog opens.
    ApiService::instance()->baseUrl = QStringLiteral("http://127.0.0.1:9");
    click(findByName<QPushButton>(_view.get(), "messagesCallButton"));
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 10000));
    ApiService::instance()->baseUrl = base;
    // An unregistered call still opens the dialog, with attempt id 0.
    QCOMPARE(liveCall()->callAttemptId(), 0);
    openCallDialog(navigator)->reject();
    QVERIFY(
        waitFor([&] { return !openCallDialog(navigator) && !CallOwner::instance()->isBusy(); }));
}

// Runs against the scripted server so that the history can hold records with missing, empty, huge
// or wrongly typed fields.
void MessagesViewTest::recordsWithMissingFieldsRenderDefaults()
{
    // Login, leads and history are each answered with a scripted success body.
    _scripted.reset();
    _scripted.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"token":"tok","user":{"name":"A"}}})"));
    _scripted.route("GET", "/api/v1/leads",
        ScriptedResponse::json(200, R"({"status":"success","data":{"data":[]}})"));
    // A body of 100 * 1024 = 102400 'x' characters.
    const QByteArray huge(100 * 1024, 'x');
    // Four records: an empty contact name, a failed outbound record with an unknown channel and an
    // empty attachment name, a huge body, and a record whose id is a string.
    _scripted.route("GET", "/api/v1/companion/sms/history",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"items":[)"
            R"({"phone_number":"+15550001111","contact_name":""},)"
            R"({"phone_number":"+15550002222","direction":"outbound","status":"failed","error_message":"Carrier said no","channel":"pigeon","attachment_name":""},)"
            R"({"phone_number":"+15550003333","contact_name":"Long Talker","body":")"
                + huge
                + R"("},)"
                  R"({"id":"not a number","phone_number":"+15550004444"})"
                  R"(]}})"));
    // Signs in against the scripted server, so the history below is what the view loads.
    QVERIFY(signInFresh(_scripted.baseUrl(), kAgent, QStringLiteral("secret-pass")));
    openView();
    // A row of the wrong type drops the whole load: nothing shown, nothing broken, and the page
    // says it could not load rather than that there are no conversations.
    QTest::qWait(200);
    QCOMPARE(_view->threadModel()->rowCount(), 0);
    // The failed-load panel is shown instead of the no-threads label, and the no-selection text
    // remains.
    QVERIFY(waitFor([&] { return isShown(_view->failedPanel()); }));
    QVERIFY(!isShown(findByName<QLabel>(_view.get(), "messagesNoThreads")));
    QVERIFY(isShown(findByName<QLabel>(_view.get(), "messagesNoSelectionText")));
    QVERIFY(!saveScreenshot(_view.get(), "messages_nothing").isEmpty());

    // The same history route is set again without the wrongly typed record, and the sync below
    // must pick it up.
    _scripted.route("GET", "/api/v1/companion/sms/history",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"items":[)"
            R"({"phone_number":"+15550001111","contact_name":""},)"
            R"({"phone_number":"+15550002222","direction":"outbound","status":"failed","error_message":"Carrier said no","channel":"pigeon","attachment_name":""},)"
            R"({"phone_number":"+15550003333","contact_name":"Long Talker","body":")"
                + huge
                + R"("})"
                  R"(]}})"));
    // The sync button reloads, and exactly the three remaining records must be listed.
    click(findByName<QToolButton>(_view.get(), "messagesSyncButton"));
    QVERIFY(waitFor([&] { return _view->threadModel()->rowCount() == 3; }));
    int nameless = -1;
    // Finds the record whose contact name came back empty.
    for (int row = 0; row < 3; ++row) {
        if (_view->threadModel()->shown().at(row).contactName().isEmpty())
            nameless = row;
    }
    QVERIFY(nameless >= 0);
    // An empty name is shown with "?" as its initial, both in the list row and in the header
    // avatar.
    QCOMPARE(_view->threadModel()->index(nameless).data(ThreadListModel::InitialRole).toString(),
        QStringLiteral("?"));
    clickRow(nameless);
    QCOMPARE(
        findByName<Avatar>(_view.get(), "messagesContactAvatar")->letter(), QStringLiteral("?"));
    QVERIFY(!saveScreenshot(_view.get(), "messages_defaults").isEmpty());
    // Opens each row in turn, waits for at least one message and lets the view settle before
    // reading it.
    for (int row = 0; row < 3; ++row) {
        clickRow(row);
        QVERIFY(waitFor([&] { return _view->conversationModel()->rowCount() >= 1; }));
        settle();
        if (_view->selectedThread()->contactName() == QStringLiteral("Long Talker")) {
            // The huge body must arrive whole: 102400 characters.
            QCOMPARE(_view->conversationModel()->messages().first().body().size(), huge.size());
            QVERIFY(!saveScreenshot(_view.get(), "messages_huge_body").isEmpty());
        }
        const MessageModel first = _view->conversationModel()->messages().first();
        // The failed record's unknown channel is tagged as "SMS • ", and its status reads
        // "Failed".
        if (first.status() == QStringLiteral("failed")) {
            QCOMPARE(ConversationModel::channelTag(first.channel()), QStringLiteral("SMS • "));
            QCOMPARE(ConversationModel::deliveryText(first.status()), QStringLiteral("Failed"));
            QVERIFY(!saveScreenshot(_view.get(), "messages_failed_record").isEmpty());
        }
    }
}

// QTEST_MAIN creates the application and runs the slots in declaration order; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MessagesViewTest)
#include "messages_view_test.moc"
