// The client against the real crm-server on a random loopback port: the whole sign-in story, TLS
// with a private authority, every lead, call, messaging and recording call, and ownership.
#include "../unit/api_test_support.h"
#include "../unit/private_secret_service.h"
#include "core/session/session_service.h"
#include "crm_server_process.h"
#include "test_certificates.h"

#include <QtEndian>

using namespace tavro;
using namespace tavro::test;

namespace {

// Signs in with the demo password alone: signInWithoutCode expects no emailed-code step for this
// address and the profile name "Amira Khan".
const QString kAgent = QStringLiteral("agent@tavro.test");
// The server answers this address's password with an emailed-code challenge, so signIn for it
// returns false until verifyLoginOtp succeeds.
const QString kOtpAgent = QStringLiteral("otp.agent@tavro.test");
// Owns none of kAgent's leads, calls or recordings; passwordReset also changes this account's
// password, but only on a server of its own.
const QString kSecondAgent = QStringLiteral("second.agent@tavro.test");
// The relay statuses in the order a call must pass them; followCall stops at the last entry, and
// aCallFromStartToRecording requires each recorded status to sit strictly later in this list than
// the one before it.
const QStringList kRelayOrder { "pending_relay", "relay_dialing", "verified_active", "relay_ended",
    "verified_by_device_log" };

// One second of a 440 Hz tone as 8 kHz 16-bit mono PCM WAV.
QByteArray toneWav()
{
    // 8000 samples at 8000 Hz make exactly one second of audio.
    const int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate; ++i) {
        // The amplitude of 8000 keeps the peak well inside the qint16 range of ±32767; M_PI makes
        // the expression floating point, so i / rate is not cut to zero.
        const auto sample = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        // Appends the two bytes of the sample as they lie in memory.
        pcm.append(reinterpret_cast<const char *>(&sample), 2);
    }
    QByteArray wav = "RIFF";
    // RIFF header fields are little-endian, so each value is converted before its bytes are
    // appended.
    const auto le32 = [&wav](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto le16 = [&wav](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 2);
    };
    // RIFF chunk size counts everything after this field: 36 header bytes plus the samples, so 36
    // + 16000 = 16036.
    le32(36 + pcm.size());
    wav += "WAVEfmt ";
    // The fmt chunk is 16 bytes long for plain PCM.
    le32(16);
    // Format tag 1 is uncompressed PCM.
    le16(1);
    // One channel (mono).
    le16(1);
    le32(rate);
    // Byte rate is the sample rate times 2 bytes per sample: 8000 * 2 = 16000.
    le32(rate * 2);
    // Block align: 2 bytes per sample frame (one 16-bit channel).
    le16(2);
    le16(16);
    wav += "data";
    // Data chunk size is the raw sample byte count, 16000, so the whole file is 44 + 16000 = 16044
    // bytes.
    le32(pcm.size());
    return wav + pcm;
}

} // namespace

// Test cases share one crm-server process and the singleton client, so each case starts from
// useServer (called by init) to clear the state the previous case left; passwordReset and tls
// start servers of their own.
class ApiServerTest : public QObject {
    Q_OBJECT

private:
    // Started first in initTestCase; a failed start stops the whole run with its error text.
    PrivateSecretService _secrets;
    // APPDATA is pointed here in initTestCase, so whatever the client writes under it ends up in a
    // temporary directory that is removed with the fixture.
    QTemporaryDir _appData;
    // Holds the upload files made by writeFile (recordings, attachments).
    QTemporaryDir _files;
    // The shared server, started once in initTestCase and used by every case except passwordReset
    // and tls.
    CrmServerProcess _server;

    // A single process-wide instance, so sign-in state carries from case to case unless reset.
    ApiService *api() const { return ApiService::instance(); }

    // Points the client at a server and forgets everything from the case before.
    void useServer(const QString &baseUrl)
    {
        // The base URL is set before the reset; the tls case depends on environment settings being
        // read during this call, because it removes TAVRO_CA_CERTS straight afterwards.
        qputenv("TAVRO_API_BASE_URL", baseUrl.toUtf8());
        api()->resetForTests();
        // Removes the saved session as well, so a later tryAutoLogin cannot reuse a token from an
        // earlier case.
        await(SessionService::clearSession());
    }

    // Always switches to the shared server first, so it also acts as a switch between accounts;
    // for kOtpAgent it returns false because the login stops at the code challenge.
    bool signIn(const QString &email)
    {
        useServer(_server.baseUrl());
        return await(api()->login(email, CrmServerProcess::demoPassword()));
    }

    QList<LeadModel> leads() { return await(api()->fetchLeads()); }

    // Returns the first matching lead in the order fetchLeads gives them, or nullopt when none has
    // that status.
    std::optional<LeadModel> leadWithStatus(const QString &status)
    {
        for (const LeadModel &lead : leads()) {
            if (lead.status() == status)
                return lead;
        }
        return std::nullopt;
    }

    // Polls the call until it reaches the last relay status; the statuses seen, in order. The
    // phone keeps a call active until the desktop ends it, so it is ended once it is active.
    QStringList followCall(qint64 callId)
    {
        // Only changes are recorded, so many polls that all return relay_dialing add a single
        // entry.
        QStringList seen;
        QElapsedTimer timer;
        timer.start();
        // Gives up after 10 seconds and returns what was seen; callers check that the last entry
        // is the final status.
        while (timer.elapsed() < 10000) {
            const std::optional<QJsonObject> status = await(api()->checkCallStatus(callId));
            // A failed status check gives an empty string, which is neither recorded nor treated
            // as progress.
            const QString now
                = status ? status->value("verification_status").toString() : QString();
            if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now))
                seen << now;
            if (now == kRelayOrder.last())
                break;
            // The end request is sent on every poll that still reads verified_active; if it fails
            // the loop stops early and the final status is missing from the result.
            if (now == QLatin1String("verified_active") && !await(api()->endCall(callId, 42)))
                break;
            // qWait keeps the event loop running between polls.
            QTest::qWait(15);
        }
        return seen;
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        // Places the file in the fixture's temporary directory and returns the path the shared
        // helper gives back.
        return tavro::test::writeFile(_files.filePath(name), content);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(_secrets.start(&error), qPrintable(error));
        qputenv("APPDATA", _appData.path().toUtf8());
        // Removed so the client trusts no private authority unless a case sets it; the tls case
        // relies on this for its untrusted row.
        qunsetenv("TAVRO_CA_CERTS");
        // Checked before start so a missing build gives a clear message instead of a failed
        // launch.
        QVERIFY2(QFile::exists(CrmServerProcess::serverProgram()), "crm-server is not built");
        QVERIFY2(_server.start(), _server.output().constData());
    }

    // Every case begins signed out against the shared server.
    void init() { useServer(_server.baseUrl()); }

    void signInWithoutCode()
    {
        QVERIFY2(signIn(kAgent), qPrintable(shown(api()->lastAuthError)));
        QVERIFY(!api()->otpRequired);
        QCOMPARE(api()->currentUser->value("name").toString(), QStringLiteral("Amira Khan"));
        QVERIFY(await(api()->sendHeartbeat()));

        // The next start restores the session from the file and the server accepts it.
        const QString token = *api()->token;
        // The reset drops the in-memory token and user but not the saved session file, so
        // tryAutoLogin must sign in from that file alone.
        api()->resetForTests();
        QVERIFY(await(api()->tryAutoLogin()));
        QCOMPARE(shown(api()->token), token);
        QCOMPARE(api()->currentUser->value("email").toString(), kAgent);
    }

    void wrongPasswordIsRefusedWithTheServersWords()
    {
        useServer(_server.baseUrl());
        QVERIFY(!await(api()->login(kAgent, QStringLiteral("not the password"))));
        // The failure must carry the server's own refusal text, not a transport error.
        QVERIFY(api()->lastAuthError
            && !api()->lastAuthError->startsWith(QStringLiteral("Network error")));
        QVERIFY(!api()->isAuthenticated());
    }

    void signInWithEmailedCode()
    {
        // The login stops at the challenge, so it reports false while leaving a challenge token
        // and masked email behind.
        QVERIFY(!signIn(kOtpAgent));
        QVERIFY(api()->otpRequired);
        QVERIFY(api()->challengeToken);
        // The masked address shown to the user must not contain the full email.
        QVERIFY(api()->maskedEmail && !api()->maskedEmail->contains(kOtpAgent));
        // Read back from the server's outbox, as the user would read it from the mail.
        const QString code = _server.latestCode(kOtpAgent);
        QCOMPARE(code.size(), 6);
        QVERIFY2(
            await(api()->verifyLoginOtp(kOtpAgent, code)), qPrintable(shown(api()->lastAuthError)));
        QVERIFY(!api()->otpRequired && !api()->challengeToken);
        QCOMPARE(api()->currentUser->value("name").toString(), QStringLiteral("Leo Martin"));
        // Completing the code step also persists the session with the same token.
        QCOMPARE(await(SessionService::loadSession())->value("token").toString(), *api()->token);
    }

    void fiveWrongCodesEndTheChallenge()
    {
        QVERIFY(!signIn(kOtpAgent));
        const QString code = _server.latestCode(kOtpAgent);
        // Picks a code guaranteed to differ from the real one.
        const QString wrong
            = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        for (int attempt = 1; attempt <= 5; ++attempt) {
            QVERIFY(!await(api()->verifyLoginOtp(kOtpAgent, wrong)));
            QVERIFY(api()->lastAuthError);
        }
        // After five wrong attempts even the correct code is refused, so the challenge is spent.
        QVERIFY(!await(api()->verifyLoginOtp(kOtpAgent, code)));
        QVERIFY(!api()->isAuthenticated());
    }

    void resendIssuesAWorkingCode()
    {
        QVERIFY(!signIn(kOtpAgent));
        // Counted before the resend so the check below proves exactly one new mail was sent.
        const int mailsBefore = _server.outboxCount();
        const QString message = await(api()->resendLoginOtp(kOtpAgent));
        QVERIFY2(!message.startsWith(QStringLiteral("Network error")) && !message.isEmpty(),
            qPrintable(message));
        QCOMPARE(_server.outboxCount(), mailsBefore + 1);
        // latestCode now returns the resent code, which must itself work.
        const QString second = _server.latestCode(kOtpAgent);
        QCOMPARE(second.size(), 6);
        QVERIFY2(await(api()->verifyLoginOtp(kOtpAgent, second)),
            qPrintable(shown(api()->lastAuthError)));
    }

    void logoutRevokesTheToken()
    {
        QVERIFY(signIn(kAgent));
        const QString token = *api()->token;
        await(api()->logout());
        QVERIFY(!api()->isAuthenticated());
        QVERIFY(!await(SessionService::loadSession()));
        // The old token no longer opens anything.
        const HttpResponse me = await(
            api()->client()->get(QUrl(_server.baseUrl() + QStringLiteral("/api/v1/auth/me")),
                { { QByteArray("Authorization"), "Bearer " + token.toUtf8() },
                    { QByteArray("Accept"), QByteArray("application/json") } },
                std::chrono::seconds(5)));
        // The server must refuse the revoked token with 401, not just the client forget it.
        QCOMPARE(me.statusCode, 401);
        // Puts the revoked token back into the session file, as if left over from an older run.
        await(SessionService::saveSession(token, QJsonObject { { "name", "Amira Khan" } }));
        // Auto-login must fail against the server, and the stale session must then be gone from
        // disk.
        QVERIFY(!await(api()->tryAutoLogin()));
        QVERIFY(!await(SessionService::loadSession()));
    }

    void leadsQueueAndScheduler()
    {
        QVERIFY(signIn(kAgent));
        const QList<LeadModel> before = leads();
        // The fetched list is expected to hold between one and one hundred leads.
        QVERIFY(!before.isEmpty() && before.size() <= 100);

        const auto created = await(api()->createLead({ .firstName = "Nadia",
            .lastName = "Okafor",
            .phone = "+44 7700 900555",
            .email = "nadia@example.com",
            .company = "Okafor Ltd",
            .category = " Retail ",
            .status = "new",
            .leadScore = 64,
            .notes = "Met at the expo" }));
        QVERIFY(created && created->id() > 0);
        // The server trims the padded " Retail " to "Retail".
        QCOMPARE(created->category(), QStringLiteral("Retail"));
        const qint64 id = created->id();

        const auto updated = await(api()->updateLead(id,
            { .firstName = "Nadia",
                .lastName = "Okafor-Reid",
                .phone = "+44 7700 900555",
                .email = "nadia@example.com",
                .company = "Okafor Ltd",
                .status = "contacted",
                .leadScore = 70 }));
        QVERIFY(updated);
        QCOMPARE(updated->lastName(), QStringLiteral("Okafor-Reid"));
        QVERIFY(await(api()->updateLeadStatus(id, "qualified")));
        const std::optional<QJsonObject> detail = await(api()->fetchLeadDetail(id));
        QVERIFY(detail);
        QCOMPARE(detail->value("status").toString(), QStringLiteral("qualified"));

        // Returns how many of the given leads were queued; 1 here, 0 when another agent tries in
        // anotherAgentsRecordsStayOutOfReach.
        QCOMPARE(await(api()->bulkEnqueueLeads({ id })), 1);
        bool queued = false;
        for (const QJsonObject &entry : await(api()->fetchQueue()))
            queued = queued || entry.value("lead").toObject().value("id").toInteger() == id;
        QVERIFY(queued);

        // Ten minutes in the past, so the call is already due and autoQueueDueCalls below must
        // pick up at least one.
        const QString at
            = QDateTime::currentDateTime().addSecs(-600).toString("yyyy-MM-dd HH:mm:ss");
        QVERIFY(await(api()->scheduleCall(id, std::nullopt, at, "Call back Nadia", false)));
        std::optional<ScheduledCallModel> booked;
        for (const ScheduledCallModel &call : await(api()->fetchScheduledCalls("all"))) {
            if (call.leadId() == id)
                booked = call;
        }
        QVERIFY(booked);
        QCOMPARE(booked->title(), QStringLiteral("Call back Nadia"));
        QVERIFY(await(api()->autoQueueDueCalls()) >= 1);
        // The reschedule uses ISO format with milliseconds, while scheduleCall above took
        // "yyyy-MM-dd HH:mm:ss"; both must be accepted.
        const QString later = QDateTime::currentDateTime().addDays(1).toString(Qt::ISODateWithMs);
        QVERIFY(await(api()->rescheduleScheduledCall(booked->id(), "Asked for tomorrow", later)));
        QVERIFY(await(api()->completeScheduledCall(booked->id())));

        QVERIFY(await(api()->deleteLead(id)));
        // A deleted lead's detail fetch gives nullopt.
        QVERIFY(!await(api()->fetchLeadDetail(id)));
    }

    void aCallFromStartToRecording()
    {
        QVERIFY(signIn(kAgent));
        const std::optional<LeadModel> lead = leadWithStatus("new");
        QVERIFY(lead);
        const std::optional<qint64> callId = await(
            api()->initiateCall(lead->phone(), "direct_mobile_relay", { .leadId = lead->id() }));
        QVERIFY2(callId, qPrintable(shown(api()->lastCallError)));
        // A successful start leaves no call error behind.
        QVERIFY(!api()->lastCallError);

        // The relay statuses arrive in their order, none skipped backwards.
        const QStringList seen = followCall(*callId);
        QVERIFY2(!seen.isEmpty() && seen.last() == kRelayOrder.last(), qPrintable(seen.join(',')));
        // Each status must come strictly later in kRelayOrder than the one before, so a repeat
        // after another status or a step backwards fails.
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY2(kRelayOrder.indexOf(seen[i]) > kRelayOrder.indexOf(seen[i - 1]),
                qPrintable(seen.join(',')));

        // followCall already ended the call while active; ending it again after it finished must
        // still succeed.
        QVERIFY(await(api()->endCall(*callId, 42)));
        QVERIFY2(await(api()->submitDisposition(*callId, "interested", "Wants a demo",
                     { .leadStatus = "qualified",
                         .followupDatetime
                         = QDateTime::currentDateTime().addDays(2).toString("yyyy-MM-dd HH:mm:ss"),
                         .followupTitle = "Demo" })),
            qPrintable(shown(api()->lastCallError)));
        // The note is sent with surrounding spaces to check they are accepted.
        QVERIFY(await(api()->quickSaveNote(lead->id(), "  Sent brochure  ")));

        const QByteArray audio = toneWav();
        QVERIFY(await(api()->uploadRecording(*callId, writeFile("call.wav", audio))));
        const std::optional<QJsonObject> status = await(api()->checkCallStatus(*callId));
        QVERIFY(status && status->value("has_recording").toBool());
        const QJsonObject recording = status->value("recording").toObject();
        const qint64 recordingId = recording.value("id").toInteger();
        const std::optional<QString> path = await(
            api()->downloadRecordingToTemp(recording.value("stream_url").toString(), recordingId));
        QVERIFY(path);
        // The download path is the temp directory plus tavro_rec_<id>.wav in native separators;
        // for recording 7 that is <temp>/tavro_rec_7.wav.
        QCOMPARE(*path,
            QDir::toNativeSeparators(
                QDir::tempPath() + QStringLiteral("/tavro_rec_%1.wav").arg(recordingId)));
        QFile saved(*path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes that come back must match the uploaded WAV exactly.
        QCOMPARE(saved.readAll(), audio);
        // Removed so the temp directory is not left with test audio.
        saved.remove();
        QVERIFY(await(api()->transcribeRecording(recordingId)));

        // Page 1 of the history must list the call just made.
        const QVariantMap history = await(api()->fetchHistory(1));
        bool listed = false;
        for (const QJsonObject &item : history.value("items").value<QList<QJsonObject>>())
            listed = listed || item.value("id").toInteger() == *callId;
        QVERIFY(listed);
        QVERIFY(history.value("total").toInt() >= 1);
        QVERIFY(await(api()->testDeviceDial("bluetooth", lead->phone())));
        const std::optional<QJsonObject> devices = await(api()->checkDevicesStatus());
        // The device status must report the mobile companion entry.
        QVERIFY(devices && devices->value("data").toObject().contains("mobile_companion"));
    }

    void aDoNotCallLeadIsRefused()
    {
        QVERIFY(signIn(kAgent));
        const std::optional<LeadModel> dnc = leadWithStatus("dnc");
        QVERIFY(dnc);
        QVERIFY(!await(
            api()->initiateCall(dnc->phone(), "direct_mobile_relay", { .leadId = dnc->id() })));
        // The exact server wording is passed through as the call error.
        QCOMPARE(shown(api()->lastCallError),
            QStringLiteral("This contact is on the Do Not Call (DNC) list. The call was blocked."));
    }

    void messagesTemplatesAndScripts()
    {
        QVERIFY(signIn(kAgent));
        const QList<QJsonObject> templates = await(api()->fetchMessageTemplates());
        QVERIFY(!templates.isEmpty());
        QVERIFY(!await(api()->fetchCallScripts()).isEmpty());
        const std::optional<LeadModel> lead = leadWithStatus("new");
        QVERIFY(lead);
        const QString text
            = api()->renderTemplateText(templates.first().value("body").toString(), lead);
        // Placeholders such as {agent_name} must be filled in from the signed-in agent and the
        // lead.
        QVERIFY(!text.isEmpty() && !text.contains(QStringLiteral("{agent_name}")));

        const QVariantMap plain = await(api()->sendSms(lead->id(), text, lead->phone()));
        QVERIFY2(plain.value("success").toBool(), qPrintable(plain.value("message").toString()));
        const QVariantMap withFile = await(api()->sendSms(lead->id(), "Our brochure", lead->phone(),
            { .attachmentPath = writeFile("brochure.pdf", "%PDF-1.4 tiny") }));
        QVERIFY2(
            withFile.value("success").toBool(), qPrintable(withFile.value("message").toString()));
        const QVariantMap whatsApp
            = await(api()->sendWhatsAppViaPhone(lead->id(), "See you Friday", lead->phone()));
        QVERIFY2(
            whatsApp.value("success").toBool(), qPrintable(whatsApp.value("message").toString()));
        const QVariantMap shared = await(api()->triggerFileOnPhone(
            writeFile("quote.pdf", "%PDF-1.4 quote"), lead->id(), "Your quote", lead->phone()));
        QVERIFY2(shared.value("success").toBool(), qPrintable(shared.value("message").toString()));

        // Delivered by the simulated phone after one relay step.
        bool delivered = false;
        QElapsedTimer timer;
        timer.start();
        while (!delivered && timer.elapsed() < 5000) {
            for (const QJsonObject &message : await(api()->fetchSmsHistory()))
                delivered = delivered
                    || (message.value("body").toString() == text
                        && message.value("status").toString() == QLatin1String("delivered"));
            if (!delivered)
                QTest::qWait(25);
        }
        QVERIFY(delivered);
    }

    void anotherAgentsRecordsStayOutOfReach()
    {
        QVERIFY(signIn(kAgent));
        const std::optional<LeadModel> lead = leadWithStatus("new");
        QVERIFY(lead);
        const std::optional<qint64> callId = await(
            api()->initiateCall(lead->phone(), "direct_mobile_relay", { .leadId = lead->id() }));
        QVERIFY(callId);
        QVERIFY(await(api()->uploadRecording(*callId, writeFile("mine.wav", toneWav()))));
        const QJsonObject recording
            = await(api()->checkCallStatus(*callId))->value("recording").toObject();
        QList<qint64> mine;
        // Every id the first agent owns; none may show up in the second agent's list.
        for (const LeadModel &own : leads())
            mine << own.id();

        // signIn resets the client and session, so nothing from the first agent carries over.
        QVERIFY(signIn(kSecondAgent));
        for (const LeadModel &theirs : leads())
            QVERIFY(!mine.contains(theirs.id()));
        QVERIFY(!await(api()->fetchLeadDetail(lead->id())));
        QVERIFY(!await(api()->updateLead(lead->id(),
            { .firstName = "X", .phone = lead->phone(), .status = "new", .leadScore = 50 })));
        QVERIFY(!await(api()->updateLeadStatus(lead->id(), "dnc")));
        QVERIFY(
            !await(api()->scheduleCall(lead->id(), std::nullopt, "2030-01-01 10:00:00", "Steal")));
        // Zero leads accepted rather than an error.
        QCOMPARE(await(api()->bulkEnqueueLeads({ lead->id() })), 0);
        QVERIFY(!await(api()->checkCallStatus(*callId)));
        QVERIFY(!await(api()->endCall(*callId, 5)));
        QVERIFY(!await(api()->submitDisposition(*callId, "busy", "")));
        QVERIFY(!await(api()->uploadRecording(*callId, writeFile("theirs.wav", toneWav()))));
        // The second agent is refused even with a valid recording id and stream URL taken from the
        // owner.
        QVERIFY(!await(api()->transcribeRecording(recording.value("id").toInteger())));
        QVERIFY(!await(api()->downloadRecordingToTemp(
            recording.value("stream_url").toString(), recording.value("id").toInteger())));
        QVERIFY(!await(api()->deleteLead(lead->id())));

        // Still there for its owner.
        QVERIFY(signIn(kAgent));
        // Still "new", so the refused updateLeadStatus to "dnc" left the lead untouched.
        QCOMPARE(await(api()->fetchLeadDetail(lead->id()))->value("status").toString(),
            QStringLiteral("new"));
    }

    void passwordReset()
    {
        // Its own server: the new password must not leak into the other cases.
        CrmServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        useServer(server.baseUrl());
        const QVariantMap requested = await(api()->requestPasswordReset(kSecondAgent));
        QVERIFY2(
            requested.value("success").toBool(), qPrintable(requested.value("message").toString()));
        // Reads the code from the "password_reset" mail rather than a login code.
        const QString code = server.latestCode(kSecondAgent, QStringLiteral("password_reset"));
        QCOMPARE(code.size(), 6);
        const QString fresh = QStringLiteral("Fresh-Pass-2030!");
        // A code guaranteed to differ from the real one; it must fail with a message and not use
        // up the reset.
        const QVariantMap wrong = await(api()->confirmPasswordResetWithOtp(
            kSecondAgent, code == QLatin1String("000000") ? "111111" : "000000", fresh, fresh));
        QVERIFY(!wrong.value("success").toBool());
        QVERIFY(!wrong.value("message").toString().isEmpty());
        const QVariantMap confirmed
            = await(api()->confirmPasswordResetWithOtp(kSecondAgent, code, fresh, fresh));
        QVERIFY2(
            confirmed.value("success").toBool(), qPrintable(confirmed.value("message").toString()));
        // Once reset, the old demo password no longer works, and the new one does.
        QVERIFY(!await(api()->login(kSecondAgent, CrmServerProcess::demoPassword())));
        QVERIFY2(await(api()->login(kSecondAgent, fresh)), qPrintable(shown(api()->lastAuthError)));
    }

    // One row trusts the test authority through TAVRO_CA_CERTS, the other leaves it unknown.
    void tls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("authority named by TAVRO_CA_CERTS") << true;
        QTest::newRow("unknown authority") << false;
    }

    void tls()
    {
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        // Creates a private authority and a server certificate signed by it in the temporary
        // directory.
        const TestCertificates certs = TestCertificates::generate(dir.path());
        QVERIFY2(certs.ok(), qPrintable(certs.error));
        CrmServerProcess::Options options;
        options.tlsCert = certs.serverCert;
        options.tlsKey = certs.serverKey;
        CrmServerProcess server(options);
        QVERIFY2(server.start(), server.output().constData());
        QVERIFY(server.baseUrl().startsWith(QStringLiteral("https://")));
        // Set only around useServer and removed right after, so trust is fixed at client setup and
        // later cases start without it.
        if (trusted)
            qputenv("TAVRO_CA_CERTS", certs.caCert.toUtf8());
        useServer(server.baseUrl());
        qunsetenv("TAVRO_CA_CERTS");

        const QVariantMap ping = await(api()->ping());
        QCOMPARE(ping.value("success").toBool(), trusted);
        const bool signedIn = await(api()->login(kAgent, CrmServerProcess::demoPassword()));
        QCOMPARE(signedIn, trusted);
        if (trusted) {
            QVERIFY(!leads().isEmpty());
        } else {
            // Status 0 means no HTTP reply at all, since the handshake with the unknown authority
            // fails.
            QCOMPARE(ping.value("statusCode").toInt(), 0);
            // The login failure is reported as a network error rather than a server refusal.
            QVERIFY(api()->lastAuthError->startsWith(QStringLiteral("Network error: ")));
        }
    }
};

// A GUI-less main: the client needs only the event loop, not a window system.
QTEST_GUILESS_MAIN(ApiServerTest)
#include "api_server_test.moc"
