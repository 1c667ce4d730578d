// The client's shared conventions: where requests go, permissions, and the ping probe.
#include "api_test_support.h"

#include <QJsonArray>
#include <QTcpServer>

using namespace std::chrono_literals;
using namespace tavro;
using namespace tavro::test;

// Covers base-URL resolution from the environment, permission checks, the ping result map and its
// transport failures, and the full reset of client state.
class ApiCoreTest : public QObject {
    Q_OBJECT

private:
    // init only resets and never signs in, so each function starts signed out unless it calls
    // signIn itself.
    ApiFixture _f;

private slots:
    void initTestCase() { QVERIFY(_f.start()); }
    void init() { _f.reset(); }

    void baseUrlComesFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("expected");
        // An unset variable falls back to the compiled macro. Otherwise, surrounding whitespace
        // and every trailing slash are stripped, so a padded value ending in three slashes loses
        // all of them.
        QTest::newRow("unset: compiled default")
            << QByteArray() << QStringLiteral(TAVRO_DEFAULT_BASE_URL);
        QTest::newRow("plain") << QByteArray("https://crm.example.org")
                               << QStringLiteral("https://crm.example.org");
        QTest::newRow("trailing slash")
            << QByteArray("https://crm.example.org/") << QStringLiteral("https://crm.example.org");
        QTest::newRow("several slashes and spaces") << QByteArray("  http://10.0.0.5:8080/crm///  ")
                                                    << QStringLiteral("http://10.0.0.5:8080/crm");
    }

    void baseUrlComesFromTheEnvironment()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, expected);
        // A null array marks the unset row. The environment is read again only by resetForTests,
        // which is why that call comes before the comparison.
        if (env.isNull())
            qunsetenv("TAVRO_API_BASE_URL");
        else
            qputenv("TAVRO_API_BASE_URL", env);
        _f.api()->resetForTests();
        QCOMPARE(_f.api()->baseUrl, expected);
    }

    void pathIsAppendedToABaseWithTrailingSlash()
    {
        // Appending a slash to the test server's URL checks that joining it with the path does not
        // double the slash, so the target is exactly /api/v1/ping.
        qputenv("TAVRO_API_BASE_URL", (_f.server.baseUrl() + QStringLiteral("/")).toUtf8());
        _f.api()->resetForTests();
        await(_f.api()->ping());
        QCOMPARE(_f.server.lastRequest().target, QByteArray("/api/v1/ping"));
    }

    void hasPermission_data()
    {
        QTest::addColumn<QByteArray>("user"); // empty: no current user
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("granted");
        // These rows show permissions are enforced only when the value is a JSON array. With no
        // user, or a missing, null, text or object value, everything is granted. Inside an array,
        // matching is exact and case-sensitive, and numbers compare in decimal form: 12.0 matches
        // "12", but 7 does not match "7.0".
        QTest::newRow("no user") << QByteArray() << "leads.delete" << true;
        QTest::newRow("no permissions key")
            << QByteArray(R"({"name":"A"})") << "leads.delete" << true;
        QTest::newRow("permissions null")
            << QByteArray(R"({"permissions":null})") << "calls.make" << true;
        QTest::newRow("permissions text")
            << QByteArray(R"({"permissions":"leads.edit"})") << "calls.make" << true;
        QTest::newRow("permissions object")
            << QByteArray(R"({"permissions":{"calls.make":false}})") << "calls.make" << true;
        QTest::newRow("listed") << QByteArray(R"({"permissions":["leads.edit","calls.make"]})")
                                << "calls.make" << true;
        QTest::newRow("not listed")
            << QByteArray(R"({"permissions":["leads.edit"]})") << "leads.delete" << false;
        QTest::newRow("empty list")
            << QByteArray(R"({"permissions":[]})") << "leads.create" << false;
        QTest::newRow("case matters")
            << QByteArray(R"({"permissions":["Leads.Create"]})") << "leads.create" << false;
        QTest::newRow("numbers in decimal")
            << QByteArray(R"({"permissions":[7,12.0]})") << "12" << true;
        QTest::newRow("number not matching")
            << QByteArray(R"({"permissions":[7]})") << "7.0" << false;
    }

    void hasPermission()
    {
        QFETCH(QByteArray, user);
        QFETCH(QString, permission);
        QFETCH(bool, granted);
        // An empty row leaves currentUser unset rather than assigning an empty object.
        if (!user.isEmpty())
            _f.api()->currentUser = jsonObject(user);
        QCOMPARE(_f.api()->hasPermission(permission), granted);
    }

    void pingResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<QString>("error"); // empty: not checked (transport wording)
        // Success needs HTTP 200 with a JSON object, which is returned as a map under data. Parsed
        // non-object JSON, or a non-200 status, reports "Server returned HTTP <code>" and keeps
        // the code. A 200 body that does not parse reports statusCode 0.
        QTest::newRow("object") << 200 << QByteArray(R"({"status":"ok","host":"crm-1"})") << true
                                << 200 << QString();
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << false << 200
                               << QStringLiteral("Server returned HTTP 200");
        QTest::newRow("bare text value") << 200 << QByteArray(R"("pong")") << false << 200
                                         << QStringLiteral("Server returned HTTP 200");
        QTest::newRow("500 with JSON") << 500 << QByteArray(R"({"message":"down"})") << false << 500
                                       << QStringLiteral("Server returned HTTP 500");
        QTest::newRow("404 with HTML") << 404 << QByteArray("<html></html>") << false << 404
                                       << QStringLiteral("Server returned HTTP 404");
        QTest::newRow("HTML page")
            << 200 << QByteArray("<!doctype html><p>hi") << false << 0 << QString();
        QTest::newRow("empty body") << 200 << QByteArray() << false << 0 << QString();
        QTest::newRow("truncated JSON")
            << 200 << QByteArray(R"({"host":)") << false << 0 << QString();
    }

    void pingResults()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(int, statusCode);
        QFETCH(QString, error);
        _f.server.enqueue(ScriptedResponse::json(status, body));
        const QVariantMap result = await(_f.api()->ping());
        QCOMPARE(result.value("success").toBool(), success);
        QCOMPARE(result.value("statusCode").toInt(), statusCode);
        if (success) {
            QCOMPARE(
                result.value("data").toMap().value("host").toString(), QStringLiteral("crm-1"));
            // data and error are exclusive: a result carries one or the other, never both.
            QVERIFY(!result.contains("error"));
        } else {
            QVERIFY(!result.contains("data"));
            QVERIFY(!result.value("error").toString().isEmpty());
            if (!error.isEmpty())
                QCOMPARE(result.value("error").toString(), error);
        }
    }

    void pingTransportFailures_data()
    {
        QTest::addColumn<QString>("kind");
        // Each kind selects a different fixture setup below, and each must end as a failure with
        // statusCode 0 and a non-empty error.
        QTest::newRow("refused") << "refused";
        QTest::newRow("cut") << "cut";
        QTest::newRow("hang") << "hang";
        QTest::newRow("drip") << "drip";
        QTest::newRow("50 MB") << "huge";
    }

    void pingTransportFailures()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("refused")) {
            _f.pointAtClosedPort();
        } else if (kind == QLatin1String("cut")) {
            // Set as the default answer rather than queued once, so any further request in this
            // row also gets a cut connection.
            _f.server.setDefault(ScriptedResponse::cut());
        } else if (kind == QLatin1String("hang")) {
            _f.server.enqueue(ScriptedResponse::hang());
        } else if (kind == QLatin1String("drip")) {
            _f.server.enqueue(ScriptedResponse::drip(150)); // half the limit
        } else {
            // Even a 50 MB body must end as a failure with statusCode 0.
            _f.server.enqueue(ScriptedResponse::oversized(50LL * 1024 * 1024));
        }
        QElapsedTimer timer;
        timer.start();
        const QVariantMap result = await(_f.api()->ping());
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(result.value("success").toBool(), false);
        QCOMPARE(result.value("statusCode").toInt(), 0);
        QVERIFY(!result.value("error").toString().isEmpty());
        // Only the stalling kinds are timed: hang and drip must end at the 6-second limit, as
        // judged by the macro's bound.
        if (kind == QLatin1String("hang") || kind == QLatin1String("drip"))
            TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsed, 6);
    }

    void pingSendsOnlyAcceptAndUserAgent_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void pingSendsOnlyAcceptAndUserAgent()
    {
        QFETCH(bool, signedIn);
        if (signedIn)
            _f.signIn();
        await(_f.api()->ping());
        // Ping sends no Authorization header even when signed in. It also sends no Content-Type
        // and no body, and its deadline is 6000 ms, shorter than the 8-second limit named in the
        // disposition save's timeout message.
        const RecordedRequest seen = _f.server.lastRequest();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.target, QByteArray("/api/v1/ping"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("User-Agent"), QByteArray("TAVRO-Desktop-CRM/1.0"));
        QVERIFY(!seen.hasHeader("Authorization"));
        QVERIFY(!seen.hasHeader("Content-Type"));
        QVERIFY(seen.body.isEmpty());
        QCOMPARE(lastDeadlineMs(), 6000);
    }

    void resetForTestsForgetsEverything()
    {
        // Every piece of state is filled first, including the OTP challenge fields and the cached
        // templates and scripts, so the reset is seen to clear each one.
        ApiService *api = _f.api();
        _f.signIn();
        api->lastCallError = QStringLiteral("x");
        api->lastAuthError = QStringLiteral("y");
        api->challengeToken = QStringLiteral("c");
        api->maskedEmail = QStringLiteral("m");
        api->otpRequired = true;
        api->templates = { QJsonObject { { "name", "t" } } };
        api->scripts = { QJsonObject { { "name", "s" } } };
        api->resetForTests();
        QVERIFY(!api->token && !api->currentUser && !api->lastCallError && !api->lastAuthError);
        QVERIFY(!api->challengeToken && !api->maskedEmail && !api->otpRequired);
        QVERIFY(api->templates.isEmpty() && api->scripts.isEmpty());
        // With the token and user gone, the client must also report itself as not authenticated.
        QVERIFY(!api->isAuthenticated());
    }
};

QTEST_GUILESS_MAIN(ApiCoreTest)
#include "api_core_test.moc"
