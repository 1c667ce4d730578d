// A call started through the call owner against the real crm-server with a fast relay: the
// server registers it, its dialog follows the companion-carried call to the device log's
// confirmation with its recording, and its outcome reaches the lead; a call the agent ends early.

#include "call_dialog_probe.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "crm_server_process.h"
#include "views/navigation/navigator.h"
#include "widgets/choice_chip.h"

#include <QPushButton>

using namespace tavro;
using namespace tavro::test;

class CallCrmServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void relayedCallToSavedOutcome();
    void agentEndsTheCallEarly();

private:
    // A demo lead with a phone number, called through the owner; its dialog once open.
    ActiveCallDialog *startCall(LeadModel &lead);

    QTemporaryDir _appData;
    CrmServerProcess _server { CrmServerProcess::Options { true, 400, {}, {}, {}, true } };
    OwnerCall _call;
};

void CallCrmServerTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    qputenv("APPDATA", _appData.path().toUtf8());
    qputenv("TAVRO_TEST_MODE", "1");
    applyApplicationLook();
    QVERIFY2(_server.start(), _server.output().constData());
}

void CallCrmServerTest::init()
{
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    QVERIFY(QCoro::waitFor(
        api->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())));
}

void CallCrmServerTest::cleanup()
{
    QVERIFY(_call.finish());
}

ActiveCallDialog *CallCrmServerTest::startCall(LeadModel &lead)
{
    lead = OwnerCall::firstCallableLead();
    if (lead.phone().isEmpty())
        return nullptr;
    return _call.start(CallRequest::relay(lead, QStringLiteral("android_app_sim")), this);
}

void CallCrmServerTest::relayedCallToSavedOutcome()
{
    LeadModel lead;
    ActiveCallDialog *dialog = startCall(lead);
    QVERIFY(dialog);
    CallSession *session = CallOwner::instance()->liveCall();
    QVERIFY(session);
    QVERIFY(session->callAttemptId() > 0);
    QStringList seen;
    connect(session, &CallSession::changed, this, [&] {
        if (seen.isEmpty() || seen.last() != session->verificationStatus())
            seen << session->verificationStatus();
    });
    // The companion carries the call until the agent ends it; then the relay walks it through to
    // the device log, which confirms it with a recording.
    QVERIFY2(
        waitFor([&] { return session->verificationStatus() == QStringLiteral("verified_active"); },
            15000),
        qPrintable(seen.join(',')));
    CallDialogParts parts { dialog };
    click(parts.endCallButton());
    QVERIFY2(waitFor(
                 [&] {
                     return session->verificationStatus()
                         == QStringLiteral("verified_by_device_log")
                         && session->recordingUploaded();
                 },
                 15000),
        qPrintable(seen.join(',')));
    // Every status shown came from the relay's own vocabulary.
    const QStringList relay = { "pending_relay", "relay_dialing", "verified_active", "relay_ended",
        "verified_by_device_log" };
    for (const QString &status : seen)
        QVERIFY2(relay.contains(status), qPrintable(status));
    QVERIFY(session->callEnded());
    QCOMPARE(session->recordingLabel(), QStringLiteral("Uploaded by Mobile Companion App"));
    QVERIFY(session->timeLabel() == QStringLiteral("Real Time: ")
        || session->timeLabel() == QStringLiteral("No Answer: "));
    parts.scrollTo("recordingPanel");
    saveScreenshot(dialog, "call_crm_server_confirmed");

    click(findByName<ChoiceChip>(dialog, "outcomeChip_not_interested"));
    click(findByName<ChoiceChip>(dialog, "stageChip_dnc"));
    click(parts.saveButton());
    QVERIFY(waitFor([&] { return _call.result.has_value(); }, 10000));
    QVERIFY(_call.result->finished());
    QVERIFY(_call.result->saved);
    const QList<LeadModel> leads = QCoro::waitFor(ApiService::instance()->fetchLeads());
    bool found = false;
    for (const LeadModel &after : leads) {
        if (after.id() == lead.id()) {
            found = true;
            QCOMPARE(after.status(), QStringLiteral("dnc"));
        }
    }
    QVERIFY(found);
}

void CallCrmServerTest::agentEndsTheCallEarly()
{
    LeadModel lead;
    ActiveCallDialog *dialog = startCall(lead);
    QVERIFY(dialog);
    CallSession *session = CallOwner::instance()->liveCall();
    QVERIFY(session);
    CallDialogParts parts { dialog };
    QTest::mouseClick(parts.endCallButton(), Qt::LeftButton);
    QTest::mouseClick(parts.endCallNowButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return session->callEnded(); }, 10000));
    // The server's later reports keep it ended.
    QTest::qWait(1000);
    QVERIFY(session->callEnded());
    QVERIFY(!isShown(parts.endCallButton()));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_no_answer"));
    click(parts.saveButton());
    QVERIFY(waitFor([&] { return _call.result.has_value(); }, 10000));
    QVERIFY(_call.result->saved);
    QVERIFY(!CallOwner::instance()->isBusy());
}

QTEST_MAIN(CallCrmServerTest)
#include "call_crm_server_test.moc"
