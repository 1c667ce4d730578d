// The dialpad against the real crm-server: keys and keyboard, the relay call, refusals, and the
// quick message dialog with its channel rules.

#include "core/bridge/local_hardware_service.h"
#include "crm_server_process.h"
#include "queue_probe.h"
#include "views/dialpad/dialpad_view.h"
#include "views/dialpad/quick_message_dialog.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

// Every case signs in afresh and opens its own DialpadView. cleanup closes any call dialog still
// open, drops the view and clears the picked file, so nothing carries over into the next case.
class DialpadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysAppendAndBackspaceRemoves();
    void keyboardActsOnTheNumberFromAnywhere();
    void callWithoutNameOpensDirectDial();
    void emptyNumberIsRefusedWithAToast();
    void serverRefusalShowsItsMessage();
    void quickMessageChannelRules();
    void quickMessageSendsThroughThePhone();

private:
    void openPage();
    QuickMessageDialog *openQuickMessage();

    QTemporaryDir _appData;
    // Holds attachment files made by the quick message case.
    QTemporaryDir _files;
    std::unique_ptr<CrmServerProcess> _server;
    // Owned here rather than locally so cleanup can close a leftover call dialog before the view
    // goes.
    std::unique_ptr<DialpadView> _view;
};

void DialpadTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    _server = std::make_unique<CrmServerProcess>();
    QVERIFY2(_server->start(), _server->output().constData());
}

void DialpadTest::init()
{
    // Signs in before every case so calls and messages reach the server under a fresh session.
    QVERIFY(signInFresh(_server->baseUrl(), "agent@tavro.test", CrmServerProcess::demoPassword()));
}

void DialpadTest::cleanup()
{
    // A call dialog left open by a failed case is closed before the view is destroyed.
    if (_view && openCallDialog(_view.get()))
        closeCallDialog(_view.get(), false);
    _view.reset();
    // Clears a path set by one case so it is not handed to a later case's picker.
    LocalHardwareService::instance().setNextPickedFile(std::nullopt);
}

void DialpadTest::openPage()
{
    _view = std::make_unique<DialpadView>();
    QVERIFY(showActive(_view.get(), QSize(1100, 820)));
}

QuickMessageDialog *DialpadTest::openQuickMessage()
{
    click(_view->smsButton());
    // The wait's result is not checked here; the returned pointer may be null or hidden, so
    // callers QVERIFY it.
    waitFor(
        [&] { return _view->quickMessageDialog() && _view->quickMessageDialog()->isVisible(); });
    return _view->quickMessageDialog();
}

void DialpadTest::keysAppendAndBackspaceRemoves()
{
    openPage();
    QVERIFY(!_view->backspaceButton()->isVisible());
    // Indexes 0, 9, 10, 11 and 4 type "1*0#5", so the keys run row by row from 1 to 9, then *, 0
    // and #.
    for (const int key : { 0, 9, 10, 11, 4 })
        click(_view->keys().at(key));
    QCOMPARE(_view->numberField()->text(), QStringLiteral("1*0#5"));
    QVERIFY(_view->backspaceButton()->isVisible());
    // Each key's accessible name is its face text.
    for (QPushButton *key : _view->keys())
        QCOMPARE(key->accessibleName(), key->text());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("dialpad_typed")).isEmpty());
    click(qobject_cast<QAbstractButton *>(_view->backspaceButton()));
    QCOMPARE(_view->numberField()->text(), QStringLiteral("1*0#"));
    _view->numberField()->clear();
    // Once the number is empty the backspace button hides, and the Backspace key on an empty
    // number leaves it empty.
    QVERIFY(!_view->backspaceButton()->isVisible());
    QTest::keyClick(_view.get(), Qt::Key_Backspace);
    QCOMPARE(_view->numberField()->text(), QString());
}

void DialpadTest::keyboardActsOnTheNumberFromAnywhere()
{
    openPage();
    // Focus on a keypad key: typed digits still go to the number.
    _view->keys().at(4)->setFocus();
    QVERIFY(waitFor([&] { return _view->keys().at(4)->hasFocus(); }));
    QTest::keyClicks(_view->keys().at(4), QStringLiteral("+4420*#"));
    // Typed through a focused key, the leading + never reaches the number, although setText keeps
    // it further down.
    QCOMPARE(_view->numberField()->text(), QStringLiteral("4420*#"));
    QTest::keyClick(_view->keys().at(4), Qt::Key_Backspace);
    QCOMPARE(_view->numberField()->text(), QStringLiteral("4420*"));
    // The name field keeps what is typed into it.
    _view->nameField()->setFocus();
    QTest::keyClicks(_view->nameField(), QStringLiteral("Ravi 2"));
    QCOMPARE(_view->nameField()->text(), QStringLiteral("Ravi 2"));
    QCOMPARE(_view->numberField()->text(), QStringLiteral("4420*"));

    // Enter on a keypad key presses that key, as on every button; Enter in the number starts
    // the call.
    _view->numberField()->setText(QStringLiteral("+44 20 7946 011"));
    _view->keys().at(0)->setFocus();
    // Enter on key 0, the "1" key, appends a 1: "...011" becomes "...0111".
    QTest::keyClick(_view->keys().at(0), Qt::Key_Return);
    QCOMPARE(_view->numberField()->text(), QStringLiteral("+44 20 7946 0111"));
    _view->numberField()->setFocus();
    QTest::keyClick(_view->numberField(), Qt::Key_Return);
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    // The call's lead takes its first name from the name field typed earlier.
    QCOMPARE(liveCall()->lead().firstName(), QStringLiteral("Ravi 2"));
}

void DialpadTest::callWithoutNameOpensDirectDial()
{
    openPage();
    // The spaces around the number are stripped in the lead, yet the field keeps them.
    typeInto(_view->numberField(), QStringLiteral(" +44 20 7946 0222 "));
    click(_view->callButton());
    ActiveCallDialog *dialog = waitForCallDialog(_view.get());
    QVERIFY(dialog);
    QVERIFY(liveCall()->callAttemptId() > 0);
    // A call from the dialpad has no queue entry, and a positive attempt id shows the server
    // recorded it.
    QCOMPARE(liveCall()->queueEntryId(), std::nullopt);
    QCOMPARE(liveCall()->lead(),
        LeadModel(0, QStringLiteral("Direct Dial"), QStringLiteral("+44 20 7946 0222"),
            QStringLiteral("contacted"), 50));
    QVERIFY(closeCallDialog(_view.get(), false));
    // The fields stay for another try.
    QCOMPARE(_view->numberField()->text(), QStringLiteral(" +44 20 7946 0222 "));
    QCOMPARE(shownText(_view->callButton()), QStringLiteral("Start Call on Phone"));
    QVERIFY(_view->callButton()->isEnabled());
}

void DialpadTest::emptyNumberIsRefusedWithAToast()
{
    openPage();
    // A number of only spaces counts as empty: the call and message buttons refuse it with
    // different toasts, and neither a call nor a message dialog opens.
    _view->numberField()->setText(QStringLiteral("   "));
    click(_view->callButton());
    QVERIFY(waitForToast(_view.get(), QStringLiteral("Please enter a phone number to dial.")));
    click(_view->smsButton());
    QVERIFY(waitForToast(_view.get(), QStringLiteral("Please enter a phone number first.")));
    QVERIFY(!_view->quickMessageDialog());
    QVERIFY(!openCallDialog(_view.get()));
}

void DialpadTest::serverRefusalShowsItsMessage()
{
    openPage();
    // "#" passes the local empty check but the server refuses it; the refusal shows as a red toast
    // and the call button is usable again.
    _view->numberField()->setText(QStringLiteral("#"));
    click(_view->callButton());
    QVERIFY(waitForToast(_view.get(), QStringLiteral("The phone number is not valid.")));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastRed));
    QVERIFY(!openCallDialog(_view.get()));
    QVERIFY(_view->callButton()->isEnabled());
}

void DialpadTest::quickMessageChannelRules()
{
    openPage();
    _view->numberField()->setText(QStringLiteral("+44 20 7946 0333"));
    QuickMessageDialog *dialog = openQuickMessage();
    QVERIFY(dialog);
    QCOMPARE(dialog->channel(), QStringLiteral("sms"));
    QVERIFY(dialog->messageEdit()->hasFocus());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("dialpad_quick_message")).isEmpty());

    // Nothing to send: the dialog stays.
    click(dialog->triggerButton());
    QVERIFY(dialog->isVisible());
    click(dialog->channelChips().at(2));
    QCOMPARE(dialog->channel(), QStringLiteral("file"));
    dialog->messageEdit()->setPlainText(QStringLiteral("Caption"));
    click(dialog->triggerButton());
    QVERIFY(dialog->isVisible());

    // Attaching a file while on SIM SMS switches to WA Biz.
    click(dialog->channelChips().at(0));
    const QString path = _files.filePath(QStringLiteral("brochure.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    // The bridge's test mode picks nothing; the chosen file stands in for the dialog instead.
    qunsetenv("TAVRO_TEST_MODE");
    LocalHardwareService::instance().setNextPickedFile(path);
    click(dialog->attachButton());
    const bool attached = waitFor([&] { return dialog->attachmentPath().has_value(); });
    // Test mode is restored before QVERIFY, so a failed wait cannot leave it off for later cases.
    qputenv("TAVRO_TEST_MODE", "1");
    QVERIFY(attached);
    // Attaching moved the dialog to the WhatsApp Business channel, chip 1; removing the attachment
    // keeps that channel.
    QCOMPARE(dialog->channel(), QStringLiteral("whatsapp_business"));
    QCOMPARE(shownText(dialog->attachButton()), QStringLiteral("brochure.pdf"));
    QVERIFY(dialog->channelChips().at(1)->isSelected());
    QVERIFY(!saveScreenshot(_view.get(), QStringLiteral("dialpad_quick_message_file")).isEmpty());
    click(dialog->removeAttachmentButton());
    QVERIFY(!dialog->attachmentPath());
    QCOMPARE(dialog->channel(), QStringLiteral("whatsapp_business"));
    QCOMPARE(
        QuickMessageDialog::fileNameOf(QStringLiteral("C:\\docs\\a.pdf")), QStringLiteral("a.pdf"));
    dialog->reject();
}

void DialpadTest::quickMessageSendsThroughThePhone()
{
    openPage();
    _view->numberField()->setText(QStringLiteral("+44 20 7946 0444"));
    QuickMessageDialog *dialog = openQuickMessage();
    QVERIFY(dialog);
    dialog->messageEdit()->setPlainText(QStringLiteral("Hello from the desk"));
    click(dialog->triggerButton());
    QVERIFY(
        waitForToast(_view.get(), QStringLiteral("📱 SMS queued for phone SIM dispatch."), 10000));
    QCOMPARE(Toast::find(_view.get())->colour(), theme::color(theme::toastGreen));
    QVERIFY(!_view->quickMessageDialog() || !_view->quickMessageDialog()->isVisible());
}

QTEST_MAIN(DialpadTest)
#include "dialpad_test.moc"
