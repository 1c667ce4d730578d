// ApiService's writes through the signed-in agent's outbox: queued success while the server does
// not answer, the server's own answer when it does, the requests that go out afterwards, what
// sign-out and another agent's sign-in do to waiting writes, and the notice of a late refusal.
#include "api_test_support.h"
#include "core/bridge/local_hardware_service.h"
#include "core/feeds/notification_service.h"
#include "core/outbox/outbox_store.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {

// Generic success answer for every write, for logout, and as the default once the server is back.
const QByteArray kOk = R"({"status":"success","data":{}})";

// One value per write that run() performs; each row of writesWaitWhileTheServerIsDown picks one.
enum class Write {
    Disposition,
    QuickNote,
    CreateLead,
    UpdateLead,
    LeadStatus,
    BookCallback,
    MoveCallback,
    CompleteCallback,
    Sms,
    WhatsAppWithFile,
    RecordingUpload,
};

// The request a queued write must produce once the server answers again.
struct Expected {
    QByteArray method;
    QByteArray path;
    QByteArray body; // JSON bodies only; empty for forms and bodiless requests
};

} // namespace

Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Expected)

class ApiOutboxTest : public QObject {
    Q_OBJECT

private:
    ApiFixture _f;
    QString _file; // a recording / attachment on the agent's disk

    // Signs in as the agent with this id by restoring a saved session the server accepts.
    bool restoreAs(qint64 id, const QString &token)
    {
        // The user id decides which outbox file opens: restoring as 10 instead of 9 gives another
        // file, as signOutKeepsWritesForTheSameAgent checks.
        const QJsonObject user { { "id", id }, { "email", QStringLiteral("agent%1@x.io").arg(id) },
            { "name", "Amira Khan" } };
        _f.writeSession(QJsonDocument(QJsonObject { { "token", token }, { "user", user } })
                            .toJson(QJsonDocument::Compact));
        // Outside the recordings, so that they hold the writes alone.
        _f.server.answerUnrecorded("GET", "/api/v1/auth/me",
            ScriptedResponse::json(200,
                QJsonDocument(QJsonObject { { "status", "success" },
                                  { "data", QJsonObject { { "user", user } } } })
                    .toJson(QJsonDocument::Compact)));
        const bool restored = await(_f.api()->tryAutoLogin());
        // Restoring counts only if the agent's outbox opened too, since every write test depends
        // on it.
        return restored && _f.api()->outbox()->isOpen();
    }

    // Runs one write; true when the operation reported success.
    bool run(Write write)
    {
        ApiService *api = _f.api();
        // Shared by the create and update writes; the update check reads the id and phone back
        // from the result.
        LeadFields fields;
        fields.firstName = QStringLiteral("Nadia");
        fields.lastName = QStringLiteral("Okafor");
        fields.phone = QStringLiteral("07700900123");
        fields.status = QStringLiteral("new");
        fields.leadScore = 60;
        switch (write) {
        case Write::Disposition:
            return await(api->submitDisposition(41, "interested", "Wants a demo"));
        case Write::QuickNote:
            return await(api->quickSaveNote(5, "Prefers mornings"));
        case Write::CreateLead: {
            const std::optional<LeadModel> lead = await(api->createLead(fields));
            // The lead must carry the first name sent even while the write is only queued and no
            // server answer exists.
            return lead && lead->firstName() == QLatin1String("Nadia");
        }
        case Write::UpdateLead: {
            const std::optional<LeadModel> lead = await(api->updateLead(5, fields));
            return lead && lead->id() == 5 && lead->phone() == QLatin1String("07700900123");
        }
        case Write::LeadStatus:
            return await(api->updateLeadStatus(5, "qualified"));
        case Write::BookCallback:
            return await(api->scheduleCall(5, std::nullopt, "2030-01-02 10:00:00", "Demo"));
        case Write::MoveCallback:
            // Empty notes: the expected body for this write has no notes key at all.
            return await(api->rescheduleScheduledCall(8, "", "2030-01-03 10:00:00"));
        case Write::CompleteCallback:
            return await(api->completeScheduledCall(8));
        case Write::Sms:
            // Messaging calls return a map, so success is read from its success flag.
            return await(api->sendSms(5, "Hello", "07700900123"))
                .value(QStringLiteral("success"))
                .toBool();
        case Write::WhatsAppWithFile:
            return await(api->sendWhatsAppViaPhone(5, "Brochure", "07700900123", _file))
                .value(QStringLiteral("success"))
                .toBool();
        case Write::RecordingUpload:
            return await(api->uploadRecording(41, _file));
        }
        // Reached only for a value outside the enum.
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_f.start());
        // Real time limits: nothing here waits for one to run out, and a loaded machine must not
        // turn a slow answer into a resend.
        DirectHttpClient::setTimeScaleForTests(1.0);
        // The bytes AUDIO are what the multipart file part must carry once a queued send goes out.
        _file = writeFile(_f.appData.filePath(QStringLiteral("call-41.m4a")), "AUDIO");
        // Unrecorded, so a sign-out adds nothing to the request counts the tests compare.
        _f.server.answerUnrecorded("POST", "/api/v1/auth/logout", ScriptedResponse::json(200, kOk));
    }

    void init()
    {
        _f.reset();
        // Each case starts with nothing waiting from the one before.
        QVERIFY(
            QDir(_f.appData.filePath(QStringLiteral("TAVRO_Nuvaline/outbox"))).removeRecursively());
        // The feed is emptied so the late-refusal test counts only its own notice.
        NotificationService::instance()->reset();
        // Every case begins signed in as agent 9 with an open outbox.
        QVERIFY(restoreAs(9, QStringLiteral("tok-9")));
        // Short retry delays keep a kept write's retries within the test timeouts.
        _f.api()->outbox()->setRetryDelays(
            std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    }

    void cleanup() { _f.api()->resetForTests(); }

    void writesWaitWhileTheServerIsDown_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<Expected>("expected");
        // Follow-up fields that are not given go out as null, and no lead_status key appears,
        // unlike the full disposition in the operations table.
        QTest::newRow("outcome") << Write::Disposition
                                 << Expected { "POST", "/api/v1/calls/41/disposition",
                                        R"({"disposition":"interested","notes":"Wants a demo",)"
                                        R"("followup_datetime":null,"followup_title":null,)"
                                        R"("queue_id":null})" };
        QTest::newRow("quick note") << Write::QuickNote
                                    << Expected { "POST", "/api/v1/calls/quick-note",
                                           R"({"lead_id":5,"note":"Prefers mornings"})" };
        // A new lead without a category sends no category key, while the edit below sends an empty
        // one.
        QTest::newRow("new contact")
            << Write::CreateLead
            << Expected { "POST", "/api/v1/leads",
                   R"({"first_name":"Nadia","last_name":"Okafor","phone":"07700900123",)"
                   R"("alternate_phone":"","email":"","company":"","status":"new",)"
                   R"("lead_score":60,"notes":"","source":"desktop_crm"})" };
        QTest::newRow("contact edit")
            << Write::UpdateLead
            << Expected { "PUT", "/api/v1/leads/5",
                   R"({"first_name":"Nadia","last_name":"Okafor","phone":"07700900123",)"
                   R"("alternate_phone":"","email":"","company":"","category":"",)"
                   R"("status":"new","lead_score":60})" };
        QTest::newRow("stage") << Write::LeadStatus
                               << Expected { "PATCH", "/api/v1/leads/5/status",
                                      R"({"status":"qualified"})" };
        QTest::newRow("book callback")
            << Write::BookCallback
            << Expected { "POST", "/api/v1/scheduler/schedule-call",
                   R"({"lead_id":5,"title":"Demo","scheduled_at":"2030-01-02 10:00:00",)"
                   R"("notes":null,"auto_queue":1})" };
        QTest::newRow("move callback") << Write::MoveCallback
                                       << Expected { "POST", "/api/v1/scheduler/8/reschedule",
                                              R"({"scheduled_at":"2030-01-03 10:00:00"})" };
        // An empty expected body means nothing is compared, as for the two multipart writes.
        QTest::newRow("complete callback")
            << Write::CompleteCallback << Expected { "POST", "/api/v1/scheduler/8/complete", "" };
        QTest::newRow("sms") << Write::Sms
                             << Expected { "POST", "/api/v1/companion/sms",
                                    R"({"phone":"07700900123","message":"Hello",)"
                                    R"("channel":"sms","lead_id":5})" };
        QTest::newRow("whatsapp with file")
            << Write::WhatsAppWithFile << Expected { "POST", "/api/v1/companion/sms", "" };
        QTest::newRow("recording")
            << Write::RecordingUpload << Expected { "POST", "/api/v1/recordings/upload", "" };
    }

    void writesWaitWhileTheServerIsDown()
    {
        QFETCH(Write, write);
        QFETCH(Expected, expected);
        const QString serverUrl = _f.api()->baseUrl;
        // The refused connection is what makes the write wait in the outbox.
        _f.pointAtClosedPort();

        // While queued, the write still reports success and sets lastWriteQueued without an error.
        QVERIFY(run(write));
        QVERIFY(_f.api()->lastWriteQueued);
        QVERIFY(!_f.api()->lastCallError);
        QCOMPARE(_f.api()->outbox()->pendingCount(), 1);
        QVERIFY(_f.api()->outbox()->isWaitingForServer());

        // The server answers again: the write goes out as the operation would have sent it.
        _f.api()->baseUrl = serverUrl;
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        // Sends at once instead of waiting out the retry delay.
        _f.api()->outbox()->retryNow();
        QTRY_COMPARE_WITH_TIMEOUT(_f.api()->outbox()->pendingCount(), 0, 10000);
        // One request only: the queued write goes out once and is not sent again after its 200.
        QCOMPARE(_f.server.requestCount(), 1);
        const RecordedRequest request = _f.server.lastRequest();
        QCOMPARE(request.method, expected.method);
        QCOMPARE(request.target, expected.path);
        if (!expected.body.isEmpty())
            QCOMPARE(request.body, expected.body);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-9"));
        // Each write sent from the outbox carries a 32-character Idempotency-Key header.
        QCOMPARE(request.header("Idempotency-Key").size(), 32);
        if (write == Write::WhatsAppWithFile || write == Write::RecordingUpload) {
            const QList<MultipartPart> parts = request.multipartParts();
            QVERIFY(!parts.isEmpty());
            // The file is the last multipart part, named after the file on disk and holding its
            // bytes.
            QCOMPARE(parts.last().fileName, QByteArray("call-41.m4a"));
            QCOMPARE(parts.last().data, QByteArray("AUDIO"));
        }
    }

    // The bridge's pulled recording is not said to be on the server while it waits in the outbox.
    void bridgeUploadSaysWhetherItWaits()
    {
        // The bridge's uploads go through the same service and outbox as the direct calls.
        const std::shared_ptr<BridgeApi> bridge = createApiServiceBridge();
        const QString serverUrl = _f.api()->baseUrl;
        _f.pointAtClosedPort();
        QVERIFY(await(bridge->uploadRecording(41, _file)));
        QVERIFY(bridge->lastUploadQueued());

        _f.api()->baseUrl = serverUrl;
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        _f.api()->outbox()->retryNow();
        QTRY_COMPARE_WITH_TIMEOUT(_f.api()->outbox()->pendingCount(), 0, 10000);
        // With the outbox drained and the server up, a new upload is sent directly and not
        // reported as queued.
        QVERIFY(await(bridge->uploadRecording(42, _file)));
        QVERIFY(!bridge->lastUploadQueued());
    }

    void answerInTimeIsTheServersOwn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("error");
        // A 422 or 404 answered in time is final: false with the server's message, and nothing is
        // kept.
        QTest::newRow("taken") << 200 << true << QString();
        QTest::newRow("refused") << 422 << false << QStringLiteral("The call was disposed.");
        QTest::newRow("unknown call") << 404 << false << QStringLiteral("The call was disposed.");
    }

    void answerInTimeIsTheServersOwn()
    {
        QFETCH(int, status);
        QFETCH(bool, saved);
        QFETCH(QString, error);
        _f.answer(
            status, status == 200 ? kOk : QByteArray(R"({"message":"The call was disposed."})"));
        // writeRefused must not fire for a refusal the caller has already received.
        QSignalSpy refused(_f.api()->outbox(), &Outbox::writeRefused);

        QCOMPARE(await(_f.api()->submitDisposition(41, "busy", "")), saved);
        QVERIFY(!_f.api()->lastWriteQueued);
        QCOMPARE(shown(_f.api()->lastCallError), shown(error));
        // Settled either way: not kept, not sent again, and the agent heard it already.
        QCOMPARE(_f.api()->outbox()->pendingCount(), 0);
        // Quiet for 200 ms with one request: the settled write is not sent again.
        QVERIFY(_f.server.waitUntilQuiet(200));
        QCOMPARE(_f.server.requestCount(), 1);
        QCOMPARE(refused.count(), 0);
    }

    void serverFaultKeepsTheWrite()
    {
        // The 500 answers only the first attempt; the default 200 answers the retry.
        _f.answer(500, R"({"message":"database is locked"})");
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        // A server fault keeps the write, so the call still reports success.
        QVERIFY(await(_f.api()->quickSaveNote(5, "Call after lunch")));
        QVERIFY(_f.api()->lastWriteQueued);
        QTRY_COMPARE_WITH_TIMEOUT(_f.api()->outbox()->pendingCount(), 0, 10000);
        const QList<RecordedRequest> requests = _f.server.requests();
        QCOMPARE(requests.size(), 2);
        // The retry reuses the first attempt's Idempotency-Key.
        QCOMPARE(
            requests.at(1).header("Idempotency-Key"), requests.at(0).header("Idempotency-Key"));
    }

    void signOutKeepsWritesForTheSameAgent()
    {
        const QString serverUrl = _f.api()->baseUrl;
        _f.pointAtClosedPort();
        QVERIFY(await(_f.api()->quickSaveNote(5, "first")));
        QVERIFY(await(_f.api()->quickSaveNote(5, "second")));
        // Both notes are kept in agent 9's own file.
        const QString agentFile = _f.api()->outbox()->filePath();

        await(_f.api()->logout());
        QVERIFY(!_f.api()->outbox()->isOpen());
        // Sign-out closes the outbox but leaves both writes in its file.
        QCOMPARE(OutboxStore::open(agentFile)->count(), 2);

        // Another agent on this computer: their outbox is another file, and agent 9's writes
        // never go out under their token.
        _f.api()->baseUrl = serverUrl;
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        QVERIFY(restoreAs(10, QStringLiteral("tok-10")));
        QVERIFY(_f.api()->outbox()->filePath() != agentFile);
        QCOMPARE(_f.api()->outbox()->pendingCount(), 0);
        QVERIFY(_f.server.waitUntilQuiet(200));
        // Nothing is sent while agent 10 is signed in.
        QCOMPARE(_f.server.requestCount(), 0);
        await(_f.api()->logout());

        // Agent 9 again: the two notes go out, in order, under the new token.
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        // Restoring agent 9 reopens that file, and the waiting notes are sent without a retryNow
        // call.
        QVERIFY(restoreAs(9, QStringLiteral("tok-9b")));
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        QTRY_COMPARE_WITH_TIMEOUT(_f.api()->outbox()->pendingCount(), 0, 10000);
        QStringList notes;
        for (const RecordedRequest &request : _f.server.requests()) {
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-9b"));
            notes.append(jsonObject(request.body).value("note").toString());
        }
        // The notes are sent in the order they were saved.
        QCOMPARE(notes, QStringList({ "first", "second" }));
    }

    void outboxLivesInAPrivateFolderBesideTheSession()
    {
        const QString file = _f.api()->outbox()->filePath();
        // The file sits in the outbox folder under the app data directory, and its name starts
        // with outbox-.
        QCOMPARE(QFileInfo(file).absolutePath(),
            QFileInfo(_f.appData.filePath(QStringLiteral("TAVRO_Nuvaline/outbox")))
                .absoluteFilePath());
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("outbox-")));
#ifndef Q_OS_WIN
        // Group and other permission bits must be clear on both the file and its folder; this is
        // not checked on Windows.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(QFileInfo(file).absolutePath()) & others,
            QFileDevice::Permissions());
#endif
        // Nobody signed in (a token set by hand): writes go straight to the server.
        _f.api()->resetForTests();
        // A token set directly opens no outbox: a 500 returns false at once, nothing is queued,
        // and no Idempotency-Key is sent.
        _f.signIn();
        QVERIFY(!_f.api()->outbox()->isOpen());
        _f.answer(500, "{}");
        QVERIFY(!await(_f.api()->quickSaveNote(5, "direct")));
        QVERIFY(!_f.api()->lastWriteQueued);
        QVERIFY(_f.server.lastRequest().header("Idempotency-Key").isEmpty());
    }

    void lateRefusalIsNoticedOnceInTheNotificationCentre()
    {
        NotificationService *feed = NotificationService::instance();
        const QString serverUrl = _f.api()->baseUrl;
        _f.pointAtClosedPort();
        QVERIFY(await(_f.api()->quickSaveNote(5, "Call him on 07700900123")));
        QVERIFY(_f.api()->lastWriteQueued);

        _f.api()->baseUrl = serverUrl;
        // The retry meets a 422, a refusal that arrives after the call has already reported
        // success.
        _f.server.route("POST", "/api/v1/calls/quick-note",
            ScriptedResponse::json(422, R"({"message":"Lead 07700900123 was deleted."})"));
        _f.api()->outbox()->retryNow();
        // The refused write is dropped from the outbox, and one notice appears for it.
        QTRY_COMPARE_WITH_TIMEOUT(_f.api()->outbox()->pendingCount(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(feed->notifications().size(), 1, 5000);
        const PhoneNotificationModel notice = feed->notifications().first();
        QVERIFY(notice.id().startsWith(QStringLiteral("sync_")));
        QCOMPARE(notice.appName(), QStringLiteral("CRM Sync"));
        QCOMPARE(notice.category(), QStringLiteral("system"));
        QVERIFY(!notice.isRead());
        // The title names the write by the start of its note, but the phone number from the note
        // and from the server's message appears in neither the title nor the body.
        QVERIFY(notice.title().startsWith(QStringLiteral("Not saved: Note \"Call him on")));
        QVERIFY2(
            !notice.title().contains(QStringLiteral("07700900123")), qPrintable(notice.title()));
        QVERIFY(notice.body().startsWith(QStringLiteral("Lead ")));
        QVERIFY(notice.body().endsWith(QStringLiteral(" was deleted.")));
        QVERIFY(!notice.body().contains(QStringLiteral("07700900123")));

        // Rebuilding the feed keeps it; dismissed, it stays away.
        _f.server.setDefault(ScriptedResponse::json(200, kOk));
        // Reloading the feed keeps the local sync notice.
        await(feed->loadRealNotifications());
        QVERIFY(!feed->notifications().isEmpty());
        QCOMPARE(feed->notifications().first().id(), notice.id());
        feed->dismissNotification(notice.id());
        // Once dismissed, the notice does not come back on a reload.
        await(feed->loadRealNotifications());
        for (const PhoneNotificationModel &entry : feed->notifications())
            QVERIFY(entry.id() != notice.id());
        const QList<RecordedRequest> requests = _f.server.requests();
        // The refused note was sent only once, so the refusal is not retried.
        QCOMPARE(
            std::count_if(requests.begin(), requests.end(),
                [](const RecordedRequest &r) { return r.path() == "/api/v1/calls/quick-note"; }),
            1);
    }
};

QTEST_GUILESS_MAIN(ApiOutboxTest)
#include "api_outbox_test.moc"
