// The active call dialog against the real crm-server with a fast relay: a companion-carried call
// followed to the device log's confirmation with its recording, and an outcome that reaches the
// lead; a call the agent ends early.

#include "call_dialog_probe.h"
#include "core/bridge/local_hardware_service.h"
#include "crm_server_process.h"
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
    // A demo lead with a phone number and a call registered for it.
    bool registerCall(LeadModel &lead, qint64 &callId);
    ActiveCallDialog *open(const LeadModel &lead, qint64 callId);

    QTemporaryDir _appData;
    CrmServerProcess _server { CrmServerProcess::Options { true, 400, {}, {}, {}, true } };
    std::unique_ptr<QWidget> _host;
    QPointer<ActiveCallDialog> _dialog;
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
    ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds(1000),
        std::chrono::milliseconds(100), std::chrono::milliseconds(100));
}

void CallCrmServerTest::cleanup()
{
    if (_dialog)
        _dialog->reject();
    _host.reset();
    ActiveCallDialog::setIntervalsForTests({}, {}, {});
}

bool CallCrmServerTest::registerCall(LeadModel &lead, qint64 &callId)
{
    ApiService *api = ApiService::instance();
    const QList<LeadModel> leads = QCoro::waitFor(api->fetchLeads());
    for (const LeadModel &candidate : leads) {
        if (!candidate.phone().isEmpty() && candidate.status() != QLatin1String("dnc")) {
            lead = candidate;
            InitiateCallOptions options;
            options.leadId = lead.id();
            const std::optional<qint64> id = QCoro::waitFor(
                api->initiateCall(lead.phone(), QStringLiteral("android_app_sim"), options));
            callId = id.value_or(0);
            return callId > 0;
        }
    }
    return false;
}

ActiveCallDialog *CallCrmServerTest::open(const LeadModel &lead, qint64 callId)
{
    _host = std::make_unique<QWidget>();
    if (!showActive(_host.get(), QSize(1280, 900)))
        return nullptr;
    _dialog = new ActiveCallDialog(lead, callId, std::nullopt, _host.get());
    _dialog->open();
    return _dialog;
}

void CallCrmServerTest::relayedCallToSavedOutcome()
{
    LeadModel lead;
    qint64 callId = 0;
    QVERIFY(registerCall(lead, callId));
    ActiveCallDialog *dialog = open(lead, callId);
    QVERIFY(dialog);
    QStringList seen;
    connect(dialog, &ActiveCallDialog::stateChanged, this, [&] {
        if (seen.isEmpty() || seen.last() != dialog->verificationStatus())
            seen << dialog->verificationStatus();
    });
    // The companion carries the call until the agent ends it; then the relay walks it through to
    // the device log, which confirms it with a recording.
    QVERIFY2(
        waitFor([&] { return dialog->verificationStatus() == QStringLiteral("verified_active"); },
            15000),
        qPrintable(seen.join(',')));
    click(ActiveCallDialogProbe { dialog }.endCallButton());
    QVERIFY2(waitFor(
                 [&] {
                     return dialog->verificationStatus() == QStringLiteral("verified_by_device_log")
                         && dialog->recordingUploaded();
                 },
                 15000),
        qPrintable(seen.join(',')));
    // Every status shown came from the relay's own vocabulary.
    const QStringList relay = { "pending_relay", "relay_dialing", "verified_active", "relay_ended",
        "verified_by_device_log" };
    for (const QString &status : seen)
        QVERIFY2(relay.contains(status), qPrintable(status));
    QVERIFY(dialog->callEnded());
    QCOMPARE(dialog->recordingLabel(), QStringLiteral("Uploaded by Mobile Companion App"));
    QVERIFY(dialog->timeLabel() == QStringLiteral("Real Time: ")
        || dialog->timeLabel() == QStringLiteral("No Answer: "));
    ActiveCallDialogProbe probe { dialog };
    probe.scrollTo("recordingPanel");
    saveScreenshot(dialog, "call_crm_server_confirmed");

    click(findByName<ChoiceChip>(dialog, "outcomeChip_not_interested"));
    click(findByName<ChoiceChip>(dialog, "stageChip_dnc"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(probe.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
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
    qint64 callId = 0;
    QVERIFY(registerCall(lead, callId));
    ActiveCallDialog *dialog = open(lead, callId);
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    QTest::mouseClick(probe.endCallButton(), Qt::LeftButton);
    QTest::mouseClick(probe.endCallNowButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return dialog->callEnded(); }, 10000));
    // The server's later reports keep it ended.
    QTest::qWait(600);
    QVERIFY(dialog->callEnded());
    QVERIFY(!isShown(probe.endCallButton()));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_no_answer"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(probe.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
}

QTEST_MAIN(CallCrmServerTest)
#include "call_crm_server_test.moc"
