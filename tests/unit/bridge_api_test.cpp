// The bridge's backend calls through the real ApiService against a scripted HTTP server: the quick
// message and the recording upload after a sync or a pick.

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "scripted_http_server.h"
#include "stand_in_tools.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>

using namespace tavro;
using tavro::test::ScriptedHttpServer;
using tavro::test::ScriptedResponse;
using tavro::testing::StandInTools;

// Each test routes one endpoint on a fresh ScriptedHttpServer, drives one LocalHardwareService
// call to completion with QCoro::waitFor, and then checks both the returned value and the single
// request the server recorded.
class BridgeApiTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void quickSmsGoesToTheCompanionEndpoint_data();
    void quickSmsGoesToTheCompanionEndpoint();
    void pulledRecordingIsUploaded();
    void pickedRecordingIsUploaded();

private:
    // Created in init and destroyed in cleanup, so requests() only ever holds what the current
    // test sent.
    std::unique_ptr<ScriptedHttpServer> _server;
};

void BridgeApiTest::init()
{
    // Cleared before every test so a value left in the environment cannot change how
    // LocalHardwareService behaves during these backend calls.
    qunsetenv(LocalHardwareService::kTestModeVariable);
    _server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(_server->listen());
    // Points the shared ApiService singleton at this test's server; cleanup resets the token but
    // leaves baseUrl, which the next init overwrites anyway.
    ApiService::instance()->baseUrl = _server->baseUrl();
    ApiService::instance()->token = QStringLiteral("bridge-token");
    LocalHardwareService::instance().setApi(nullptr);
}

void BridgeApiTest::cleanup()
{
    // Drops the PosixTools backend that pulledRecordingIsUploaded installs, so a later test does
    // not inherit it.
    LocalHardwareService::instance().setBackend(nullptr);
    ApiService::instance()->token.reset();
    // Destroying the server here means init must build and listen on a new one before the next
    // test.
    _server.reset();
}

void BridgeApiTest::quickSmsGoesToTheCompanionEndpoint_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("sent");
    // Three outcomes: a 200 with a success body counts as sent, a 422 error does not, and a 200
    // whose body is not JSON does not either, so an HTTP success code alone is not enough.
    QTest::newRow("accepted") << 200
                              << QByteArray(
                                     R"({"status":"success","message":"Queued","data":{"id":4}})")
                              << true;
    QTest::newRow("refused") << 422 << QByteArray(R"({"status":"error","message":"No companion"})")
                             << false;
    QTest::newRow("not json") << 200 << QByteArray("<html>") << false;
}

void BridgeApiTest::quickSmsGoesToTheCompanionEndpoint()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, sent);
    _server->route("POST", "/api/v1/companion/sms", ScriptedResponse::json(status, answer));
    // The phone argument has leading and trailing blanks; the body checks below expect them
    // trimmed while the blanks inside the number stay.
    QCOMPARE(QCoro::waitFor(LocalHardwareService::instance().sendQuickSms(QStringLiteral("Hello"),
                 QStringLiteral("  +91 98765 43210 "), std::nullopt, QStringLiteral("sms"), 12)),
        sent);
    // Every row, including the refused and non-JSON answers, must produce exactly one request, so
    // a failure is reported rather than retried.
    QCOMPARE(_server->requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(_server->requests().first().body).object();
    QCOMPARE(body.value("phone").toString(), QStringLiteral("+91 98765 43210"));
    QCOMPARE(body.value("message").toString(), QStringLiteral("Hello"));
    QCOMPARE(body.value("channel").toString(), QStringLiteral("sms"));
    // The final integer argument of sendQuickSms is sent as lead_id.
    QCOMPARE(body.value("lead_id").toInteger(), 12);
}

void BridgeApiTest::pulledRecordingIsUploaded()
{
    // The installed adb answers by rule: devices lists one ready device, the listing of the call
    // folder returns one recording name, and any pull yields the bytes m4a-bytes.
    StandInTools tools;
    tools.install(QStringLiteral("adb"));
    tools.rule(QStringLiteral("adb"), QStringLiteral("devices"), 0,
        "List of devices attached\nR1\tdevice\n");
    tools.rule(QStringLiteral("adb"), QStringLiteral("ls -t \"/sdcard/Recordings/Call\""), 0,
        "call_9876543210.m4a\n");
    tools.pullRule(QStringLiteral("pull"), 0, "m4a-bytes");
    // TMPDIR is pointed at the tools' root for the sync, so anything the backend writes to the
    // temporary directory lands in the test's own folder.
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tools.root().toUtf8());
    // Unset so the host's ANDROID_HOME plays no part in the run.
    qunsetenv("ANDROID_HOME");
    LocalHardwareService::instance().setBackend(std::make_shared<PosixTools>());
    _server->route("POST", "/api/v1/recordings/upload",
        ScriptedResponse::json(201, R"({"status":"success"})"));

    const QVariantMap result
        = QCoro::waitFor(LocalHardwareService::instance().syncRecordingsFromUsb(
            57, QStringLiteral("+91 98765 43210")));
    // Restored before any comparison, because a failing QCOMPARE returns from the test and would
    // skip the restore.
    qputenv("TMPDIR", tmp);
    QCOMPARE(result.value("uploaded"), QVariant(true));
    QCOMPARE(result.value("message").toString(),
        QStringLiteral("✓ Recording pulled from phone & uploaded to server!"));
    QCOMPARE(_server->requests().size(), 1);
    // The upload is multipart with three parts: the first carries the call attempt id 57 as text,
    // the third the pulled file under its device name with the pulled bytes; the middle part is
    // not checked here.
    const auto parts = _server->requests().first().multipartParts();
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).name, QByteArray("call_attempt_id"));
    QCOMPARE(parts.at(0).data, QByteArray("57"));
    QCOMPARE(parts.at(2).fileName, QByteArray("call_9876543210.m4a"));
    QCOMPARE(parts.at(2).data, QByteArray("m4a-bytes"));
}

void BridgeApiTest::pickedRecordingIsUploaded()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("manual.m4a"));
    QFile audio(file);
    QVERIFY(audio.open(QIODevice::WriteOnly));
    audio.write("audio");
    audio.close();
    // The 500 answer makes the upload fail, so pickAndUploadRecording must return false even
    // though the request did go out.
    _server->route("POST", "/api/v1/recordings/upload",
        ScriptedResponse::json(500, R"({"message":"disk full"})"));
    // Supplies the file the next pick returns, so the call below uploads the file just written
    // without asking for one.
    LocalHardwareService::instance().setNextPickedFile(file);
    QVERIFY(!QCoro::waitFor(LocalHardwareService::instance().pickAndUploadRecording(8)));
    QCOMPARE(_server->requests().size(), 1);
    QCOMPARE(_server->requests().first().path(), QByteArray("/api/v1/recordings/upload"));
}

QTEST_GUILESS_MAIN(BridgeApiTest)
#include "bridge_api_test.moc"
