// A call that rings on the agent's phone (phone-sim, reached as a real phone is: Debian's adb and
// its hands-free port) reaches the workspace's incoming call dialog the way a real phone's does:
// the bridge hears RING / +CLIP on the port, the shell opens the dialog, and "Answer" goes through
// the call owner, which answers on the phone and opens the active call dialog. No test mode: the
// bridge runs for real against the simulated phone.

#include "call_dialog_probe.h"
#include "core/calls/call_owner.h"
#include "crm_server_process.h"
#include "phone_sim_fixture.h"
#include "shell_probe.h"

#include <QPushButton>

using namespace tavro;
using namespace tavro::test;
using tavro::testing::PhoneSimFixture;

class CallIncomingPhoneTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aRingOnThePhoneIsAnsweredFromTheDialog();

private:
    QTemporaryDir _appData;
    CrmServerProcess _server { CrmServerProcess::Options { .relayStepMs = 0 } };
    std::unique_ptr<PhoneSimFixture> _phone;
    std::unique_ptr<DesktopShell> _shell;
};

void CallIncomingPhoneTest::initTestCase()
{
    if (PhoneSimFixture::adbProgram().isEmpty())
        QSKIP("Debian's adb is not installed");
    QVERIFY(prepareWidgetTestProcess(_appData));
    // The bridge works for real here.
    qunsetenv("TAVRO_TEST_MODE");
    _phone = std::make_unique<PhoneSimFixture>(
        QStringList { QStringLiteral("--ring-timeout-ms"), QStringLiteral("-1") });
    QString error;
    QVERIFY2(_phone->start(&error), qPrintable(error));
    _phone->attachBridge();
    QVERIFY2(_server.start(), _server.output().constData());
    QVERIFY(signInFresh(
        _server.baseUrl(), QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword()));
}

void CallIncomingPhoneTest::cleanupTestCase()
{
    _shell.reset();
    _phone.reset();
}

void CallIncomingPhoneTest::aRingOnThePhoneIsAnsweredFromTheDialog()
{
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    // Demo data has callbacks due now; their reminder is not what this test is about.
    if (waitFor([&] { return probe.reminder() != nullptr; }, 3000)) {
        click(probe.reminder()->laterButton());
        QVERIFY(waitFor([&] { return !probe.reminder(); }));
    }

    const QJsonObject rang = _phone->control(
        { { "command", "ring" }, { "number", "+447700900456" }, { "name", "Oliver Bennett" } });
    QVERIFY2(rang.value("ok").toBool(), qPrintable(rang.value("error").toString()));
    QVERIFY(waitFor([&] { return probe.incomingCalls().size() == 1; }, 15000));
    IncomingCallDialog *incoming = probe.incomingCalls().first();
    QCOMPARE(findByName<QLabel>(incoming, "incomingPhone")->text(),
        LeadModel::maskNumber(QStringLiteral("+447700900456")));
    saveScreenshot(_shell->window(), "call_incoming_phone_ringing");
    // The phone rings on until someone answers.
    QCOMPARE(_phone->call(), QStringLiteral("ringing"));

    click(findByName<QPushButton>(incoming, "answerButton"));
    QVERIFY(_phone->waitForCall(QStringLiteral("in_call"), 15000));
    QVERIFY(waitFor([&] { return !probe.shown<ActiveCallDialog>().isEmpty(); }, 10000));
    QVERIFY(waitFor([&] { return probe.incomingCalls().isEmpty(); }, 10000));
    QCOMPARE(CallOwner::instance()->phase(), CallOwner::Phase::Live);
    QVERIFY(CallOwner::instance()->liveCall());
    // Answering placed no second call anywhere: the phone's shell and modem heard an answer only.
    ActiveCallDialog *dialog = probe.shown<ActiveCallDialog>().first();
    saveScreenshot(dialog, "call_incoming_phone_answered");

    // Ending it in the dialog hangs up on the phone.
    CallDialogParts parts { dialog };
    click(parts.endCallButton());
    if (waitFor([&] { return isShown(parts.endCallNowButton()); }, 2000))
        click(parts.endCallNowButton());
    QVERIFY(_phone->waitForCall(QStringLiteral("idle"), 15000));
    dialog->done(QDialog::Rejected);
    QVERIFY(waitFor([] { return !CallOwner::instance()->isBusy(); }, 10000));
}

QTEST_MAIN(CallIncomingPhoneTest)
#include "call_incoming_phone_test.moc"
