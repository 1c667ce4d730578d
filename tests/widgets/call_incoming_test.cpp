// The incoming call dialog: what it shows, where focus starts, the quick replies, and answering,
// declining or replying once; an answered call goes to the call owner, whose dialog follows it
// with id 0.

#include "call_dialog_probe.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "scripted_http_server.h"
#include "views/calls/incoming_call_dialog.h"
#include "views/navigation/navigator.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

using namespace tavro;
using namespace tavro::test;

class CallIncomingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheCallerMaskedAndStartsOffAnswer();
    void answerHandsOverToTheCallDialogOnce();
    void declineAndRepliesCloseWithFalse_data();
    void declineAndRepliesCloseWithFalse();

private:
    IncomingCallDialog *open(const IncomingCallEvent &event);

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    std::unique_ptr<QWidget> _host;
    QPointer<IncomingCallDialog> _dialog;
};

void CallIncomingTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    qputenv("APPDATA", _appData.path().toUtf8());
    qputenv("TAVRO_TEST_MODE", "1");
    applyApplicationLook();
    QVERIFY(_server.listen());
}

void CallIncomingTest::init()
{
    _server.reset();
    _server.route("GET", "/api/v1/calls/0/status",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"verification_status":"verified_active","talk_seconds":4}})"));
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-incoming");
}

void CallIncomingTest::cleanup()
{
    _host.reset();
    _server.waitUntilQuiet();
}

IncomingCallDialog *CallIncomingTest::open(const IncomingCallEvent &event)
{
    _host = std::make_unique<QWidget>();
    if (!showActive(_host.get(), QSize(1100, 820)))
        return nullptr;
    _dialog = new IncomingCallDialog(event, _host.get());
    QObject::connect(_dialog, &QDialog::finished, _dialog, &QObject::deleteLater);
    _dialog->open();
    settle();
    return _dialog;
}

void CallIncomingTest::showsTheCallerMaskedAndStartsOffAnswer()
{
    IncomingCallDialog *dialog
        = open({ "Maya Patel", "+14155550123", "Acme Foods • Score 80", "SIM 2" });
    QVERIFY(dialog);
    QCOMPARE(findByName<QLabel>(dialog, "incomingTitle")->text(),
        QStringLiteral("CAR ANDROID • INCOMING CALL"));
    QCOMPARE(findByName<QLabel>(dialog, "incomingSimChip")->text(), QStringLiteral("SIM 2"));
    QCOMPARE(
        findByName<QLabel>(dialog, "incomingCallerName")->text(), QStringLiteral("Maya Patel"));
    QCOMPARE(findByName<QLabel>(dialog, "incomingPhone")->text(),
        LeadModel::maskNumber(QStringLiteral("+14155550123")));
    QVERIFY(!findByName<QLabel>(dialog, "incomingPhone")->text().contains("5550123"));
    QCOMPARE(findByName<QLabel>(dialog, "incomingAudioChip")->text(),
        QStringLiteral("Hands-Free PC / Car Stereo Audio & Mic Active"));
    // Test mode: the icon stands still.
    QVERIFY(!dialog->findChild<QVariantAnimation *>("incomingPulseAnimation"));
    // It popped up by itself: focus is on the harmless reply toggle, never on ANSWER.
    auto *answer = findByName<QPushButton>(dialog, "answerButton");
    QVERIFY(waitFor([&] { return dialog->focusWidget() != nullptr; }));
    QVERIFY(dialog->focusWidget() != answer);
    QCOMPARE(dialog->focusWidget(), findByName<QWidget>(dialog, "quickReplyToggle"));
    // Escape and Enter neither answer nor close it.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(isShown(dialog));
    QVERIFY(findByName<QPushButton>(dialog, "answerButton")->isEnabled());
    QVERIFY(!isShown(findByName(dialog, "quickRepliesPanel")));
    saveScreenshot(dialog, "call_incoming_ringing");

    auto *toggle = findByName<QToolButton>(dialog, "quickReplyToggle");
    QCOMPARE(toggle->toolTip(), QStringLiteral("Quick SMS Response"));
    click(toggle);
    QVERIFY(isShown(findByName(dialog, "quickRepliesPanel")));
    QStringList shown;
    for (int i = 0; i < 4; ++i)
        shown << shownText(findByName<QPushButton>(dialog, QStringLiteral("quickReply%1").arg(i)));
    QCOMPARE(shown, IncomingCallDialog::quickReplies());
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    saveScreenshot(dialog, "call_incoming_replies");
    // Tab reaches every control; each is named as it reads (icon buttons by their tooltip).
    QSet<QWidget *> reached;
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        reached << dialog->focusWidget();
    }
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        QVERIFY2(reached.contains(button), qPrintable(button->objectName()));
        const QString expected
            = shownText(button).isEmpty() ? button->toolTip() : shownText(button);
        QCOMPARE(button->accessibleName(), expected);
    }
    QVERIFY(findByName<QPushButton>(dialog, "answerButton")->isEnabled());
    click(findByName<QToolButton>(dialog, "quickRepliesClose"));
    QVERIFY(!isShown(findByName(dialog, "quickRepliesPanel")));
    click(toggle);
    QVERIFY(isShown(findByName(dialog, "quickRepliesPanel")));
}

void CallIncomingTest::answerHandsOverToTheCallDialogOnce()
{
    IncomingCallDialog *dialog
        = open({ "Maya Patel", "+14155550123", "Acme Foods • Score 80", "SIM 1" });
    QVERIFY(dialog);
    QSignalSpy finished(dialog, &QDialog::finished);
    auto *answer = findByName<QPushButton>(dialog, "answerButton");
    QTest::mouseClick(answer, Qt::LeftButton);
    QTest::mouseClick(answer, Qt::LeftButton);
    CallOwner *owner = CallOwner::instance();
    QVERIFY(waitFor([&] { return _host->findChild<ActiveCallDialog *>() != nullptr; }));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    ActiveCallDialog *call = _host->findChild<ActiveCallDialog *>();
    CallSession *session = owner->liveCall();
    QVERIFY(session);
    QCOMPARE(session->callAttemptId(), 0);
    QCOMPARE(session->lead().id(), 0);
    QCOMPARE(session->lead().firstName(), QStringLiteral("Maya Patel"));
    QCOMPARE(session->lead().phone(), QStringLiteral("+14155550123"));
    QCOMPARE(session->lead().company(), QStringLiteral("Acme Foods • Score 80"));
    QCOMPARE(session->lead().status(), QStringLiteral("contacted"));
    QCOMPARE(session->lead().leadScore(), 60);
    QCOMPARE(withoutIsolates(findByName<QLabel>(call, "callLeadLine")->text()),
        LeadModel::maskNumber(QStringLiteral("+14155550123"))
            + QStringLiteral(" • Acme Foods • Score 80"));
    // The call dialog follows the call with id 0.
    QVERIFY(waitFor(
        [&] { return session->verificationStatus() == QStringLiteral("verified_active"); }));
    QCOMPARE(_host->findChildren<ActiveCallDialog *>().size(), 1);
    // Answering registers nothing with the server.
    for (const RecordedRequest &request : _server.requests())
        QVERIFY(request.path() != "/api/v1/calls/initiate");
    saveScreenshot(call, "call_incoming_answered");
    // Closed without an outcome, the call is ended rather than left running.
    call->done(QDialog::Rejected);
    QVERIFY(waitFor([&] { return !owner->isBusy(); }));
    QVERIFY(waitFor([&] {
        for (const RecordedRequest &r : _server.requests())
            if (r.method == "POST" && r.path() == "/api/v1/calls/0/end")
                return true;
        return false;
    }));
}

void CallIncomingTest::declineAndRepliesCloseWithFalse_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("toast");
    QTest::newRow("decline") << QString() << "Call declined on physical phone.";
    QTest::newRow("reply 15 minutes")
        << "quickReply3"
        << "Auto-reply sent: \"⏱️ Can I call you back in 15 minutes?\"";
}

void CallIncomingTest::declineAndRepliesCloseWithFalse()
{
    QFETCH(QString, reply);
    QFETCH(QString, toast);
    IncomingCallDialog *dialog = open({ "Leo", "+441632960961", "", "SIM 2" });
    QVERIFY(dialog);
    QSignalSpy finished(dialog, &QDialog::finished);
    if (reply.isEmpty()) {
        click(findByName<QPushButton>(dialog, "declineButton"));
    } else {
        click(findByName<QToolButton>(dialog, "quickReplyToggle"));
        click(findByName<QPushButton>(dialog, reply));
    }
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QCOMPARE(Toast::find(_host.get())->text(), toast);
    QTest::qWait(100);
    QVERIFY(!_host->findChild<ActiveCallDialog *>());
    QVERIFY(!CallOwner::instance()->isBusy());
}

QTEST_MAIN(CallIncomingTest)
#include "call_incoming_test.moc"
