// A call placed through the server's relay and carried by the agent's companion phone (phone-sim
// linked to the real crm-server, with no stand-in phone on the server): the server relays the
// dial, the phone dials the lead, the far end answers or hangs up on the phone's side, and each
// state the phone reports reaches the active call dialog, up to the phone's recording.

#include "call_dialog_probe.h"
#include "companion_phone_process.h"
#include "core/calls/call_owner.h"
#include "crm_server_process.h"
#include "views/navigation/navigator.h"
#include "widgets/choice_chip.h"

using namespace tavro;
using namespace tavro::test;

// Both tests share one crm-server process and one companion phone process, each started once in
// initTestCase. init logs the desktop in as the demo agent and waits until the server lists the
// phone as the connected companion. Each test then starts a relay call to the first callable lead
// and drives the phone through its control commands. cleanup closes the call and waits for the
// phone to go back to idle, so the next test never dials while a previous call is still live on
// the phone.
class CallCompanionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void thePhoneCarriesTheCallTheDialogFollows();
    void theFarEndHangsUp();

private:
    // Overwrites lead with the first callable lead even when it then fails; returns null when that
    // lead has no phone or the owner never opened a dialog.
    ActiveCallDialog *startCall(LeadModel &lead);
    // The first dial frame the phone received for this call attempt, or nullopt while the server
    // has not relayed it yet.
    std::optional<QJsonObject> dialFrame(qint64 callId) const;

    QTemporaryDir _appData;
    CrmServerProcess _server { CrmServerProcess::Options { .relayStepMs = 0 } };
    // Held by pointer because it can only be built in initTestCase, once the server is up and its
    // base URL is known.
    std::unique_ptr<CompanionPhoneProcess> _phone;
    // Holds the host window, the dialog and the result of the running call; reused by every test
    // and emptied by cleanup.
    OwnerCall _call;
    // The verification statuses the live session went through, in order, with consecutive repeats
    // dropped; cleared in init and filled by the connection made in startCall.
    QStringList _seen;
};

void CallCompanionTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    // Settings and data the application writes go to the temporary directory instead of the real
    // profile.
    qputenv("APPDATA", _appData.path().toUtf8());
    qputenv("TAVRO_TEST_MODE", "1");
    applyApplicationLook();
    // On failure the server's own output is printed, which is the only trace of why it did not
    // start.
    QVERIFY2(_server.start(), _server.output().constData());
    // The far end answers only when the test says so.
    _phone = std::make_unique<CompanionPhoneProcess>(_server.baseUrl(),
        QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword(),
        QStringList { QStringLiteral("--pickup-ms"), QStringLiteral("-1") });
    QString error;
    QVERIFY2(_phone->start(&error), qPrintable(error));
}

void CallCompanionTest::init()
{
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    // resetForTests clears what the previous test left, so each test starts from a fresh login.
    QVERIFY(QCoro::waitFor(
        api->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())));
    // The desktop sees the linked phone as the companion, by the name it gave.
    QVERIFY2(waitFor(
                 [] {
                     // Each poll asks the server synchronously; a failed request leaves status
                     // empty, the companion object stays empty and the wait goes on until the 15 s
                     // run out.
                     const auto status
                         = QCoro::waitFor(ApiService::instance()->checkDevicesStatus());
                     const QJsonObject companion = status
                         ? status->value("data").toObject().value("mobile_companion").toObject()
                         : QJsonObject();
                     // Both must hold: a phone that is linked but reports under another device
                     // name does not count.
                     return companion.value("connected") == QJsonValue(true)
                         && companion.value("device_id") == QLatin1String("Pixel 7");
                 },
                 15000),
        _phone->output().constData());
    // Only the list is cleared here; startCall connects to each new session.
    _seen.clear();
}

void CallCompanionTest::cleanup()
{
    // finish rejects a dialog the test left open and returns false if the owner is still busy
    // after 10 s.
    QVERIFY(_call.finish());
    // The phone must be idle before the next test dials, or its dial would meet the previous call.
    QVERIFY(waitFor([this] { return _phone->call() == QLatin1String("idle"); }, 10000));
}

ActiveCallDialog *CallCompanionTest::startCall(LeadModel &lead)
{
    lead = OwnerCall::firstCallableLead();
    // A lead without a phone can't be dialled, so the relay call is never started for it.
    if (lead.phone().isEmpty() || !_call.start(CallRequest::relay(lead), this))
        return nullptr;
    // With no live session _seen stays empty, and the failure messages that print it show nothing.
    if (CallSession *session = CallOwner::instance()->liveCall()) {
        connect(session, &CallSession::changed, this, [this, session] {
            // The changed signal fires for any change, so only a new status is recorded; e.g.
            // pending_relay, pending_relay, relay_dialing gives "pending_relay,relay_dialing".
            if (_seen.isEmpty() || _seen.last() != session->verificationStatus())
                _seen << session->verificationStatus();
        });
    }
    return _call.dialog;
}

std::optional<QJsonObject> CallCompanionTest::dialFrame(qint64 callId) const
{
    for (const QJsonObject &frame : _phone->frames()) {
        if (frame.value("type") == QLatin1String("dial")
            && frame.value("call_id").toInteger() == callId)
            return frame;
    }
    return std::nullopt;
}

void CallCompanionTest::thePhoneCarriesTheCallTheDialogFollows()
{
    LeadModel lead;
    ActiveCallDialog *dialog = startCall(lead);
    QVERIFY(dialog);
    CallSession *session = CallOwner::instance()->liveCall();
    // The dial frames are matched by this id, so a zero id would never find the relayed dial.
    QVERIFY(session && session->callAttemptId() > 0);

    // The server relayed the dial; the phone is dialling the lead and says so.
    QVERIFY(waitFor([&] { return dialFrame(session->callAttemptId()).has_value(); }, 10000));
    // The number relayed to the phone must be the lead's number exactly as the server has it.
    QCOMPARE(dialFrame(session->callAttemptId())->value("number").toString(), lead.phone());
    QVERIFY(waitFor([&] { return _phone->call() == QLatin1String("dialing"); }, 10000));
    QVERIFY2(
        waitFor(
            [&] { return session->verificationStatus() == QLatin1String("relay_dialing"); }, 10000),
        qPrintable(_seen.join(',')));
    QVERIFY(!session->callEnded());

    // The phone was started with a pickup delay of -1, so the far end answers only on this
    // command.
    QVERIFY(_phone->control({ { "command", "pickup" } }).value("ok").toBool());
    QVERIFY2(
        waitFor([&] { return session->verificationStatus() == QLatin1String("verified_active"); },
            10000),
        qPrintable(_seen.join(',')));
    CallDialogParts parts { dialog };
    saveScreenshot(dialog, "call_companion_active");

    // Ending it on the desktop hangs up on the phone, which logs it and uploads its recording.
    QTest::qWait(1100);
    click(parts.endCallButton());
    // Both the device-log status and the uploaded recording are awaited together, for up to 20 s.
    QVERIFY2(waitFor(
                 [&] {
                     return session->verificationStatus() == QLatin1String("verified_by_device_log")
                         && session->recordingUploaded();
                 },
                 20000),
        qPrintable(_seen.join(',')));
    QCOMPARE(_phone->call(), QStringLiteral("idle"));
    // The phone must have received a hang_up frame for this very call attempt, not just any
    // hang_up.
    bool hungUp = false;
    for (const QJsonObject &frame : _phone->frames())
        hungUp |= frame.value("type") == QLatin1String("hang_up")
            && frame.value("call_id").toInteger() == session->callAttemptId();
    QVERIFY(hungUp);
    // Every status recorded must be one of these five; fast transitions may skip some, but
    // relay_dialing and verified_active must both have been seen.
    const QStringList expected { "pending_relay", "relay_dialing", "verified_active", "relay_ended",
        "verified_by_device_log" };
    for (const QString &status : _seen)
        QVERIFY2(expected.contains(status), qPrintable(_seen.join(',')));
    QVERIFY2(_seen.contains(QStringLiteral("relay_dialing"))
            && _seen.contains(QStringLiteral("verified_active")),
        qPrintable(_seen.join(',')));
    QVERIFY(session->callEnded());
    parts.scrollTo("recordingPanel");
    saveScreenshot(dialog, "call_companion_confirmed");

    // The result is set by the owner's completion callback connected in OwnerCall::start, so it
    // appears only after the save finishes.
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    click(parts.saveButton());
    QVERIFY(waitFor([&] { return _call.result.has_value(); }, 10000));
    QVERIFY(_call.result->saved);
}

void CallCompanionTest::theFarEndHangsUp()
{
    LeadModel lead;
    ActiveCallDialog *dialog = startCall(lead);
    QVERIFY(dialog);
    CallSession *session = CallOwner::instance()->liveCall();
    QVERIFY(session);
    QVERIFY(waitFor([&] { return _phone->call() == QLatin1String("dialing"); }, 10000));
    QVERIFY(_phone->control({ { "command", "pickup" } }).value("ok").toBool());
    QVERIFY(waitFor(
        [&] { return session->verificationStatus() == QLatin1String("verified_active"); }, 10000));
    // The customer hangs up: the phone's report ends the call in the dialog.
    QVERIFY(_phone->control({ { "command", "hangup" } }).value("ok").toBool());
    // The hang-up comes from the phone, so the device-log status is awaited without any click on
    // the desktop.
    QVERIFY2(waitFor(
                 [&] {
                     return session->verificationStatus()
                         == QLatin1String("verified_by_device_log");
                 },
                 15000),
        qPrintable(_seen.join(',')));
    // The call may count as ended only after the status arrives, hence a separate wait.
    QVERIFY(waitFor([&] { return session->callEnded(); }, 10000));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested"));
    CallDialogParts parts { dialog };
    click(parts.saveButton());
    // Only the arrival of a result is checked here, not whether the save succeeded.
    QVERIFY(waitFor([&] { return _call.result.has_value(); }, 10000));
}

QTEST_MAIN(CallCompanionTest)
#include "call_companion_test.moc"
