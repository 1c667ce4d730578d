// Sign-in, the e-mail code step, password reset, session restore, sign-out and heartbeat, against
// the scripted server; the session file goes through the real store and a private keyring.
#include "api_test_support.h"
#include "core/session/session_service.h"
#include "private_secret_service.h"
#include "test_certificates.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>

using namespace std::chrono_literals;
using namespace tavro;
using namespace tavro::test;

namespace {

// The user record every successful scripted answer carries; tests compare both currentUser and the
// saved session's "user" against it, parsed with jsonObject, so any field dropped or changed on
// the way through sign-in shows up as a mismatch.
const QByteArray kUser
    = R"({"name":"Amira Khan","email":"agent@tavro.test","permissions":["calls.make"]})";
// The password holds a quote and a non-ASCII letter: escaped by JSON, encoded as UTF-8.
const QByteArray kLoginBody
    = QStringLiteral("{\"email\":\"agent@tavro.test\",\"password\":\"p\\\"\u00e4 ss\","
                     "\"device_id\":\"WIN-DESKTOP-TAVRO\"}")
          .toUtf8();
// A success answer wrapping the token "tok-new" and kUser; rows that expect a sign-in check that
// this token, not a held one, ends up in both the service and the session file.
const QByteArray kSuccess
    = R"({"status":"success","data":{"token":"tok-new","user":)" + kUser + "}}";

} // namespace

// Each slot runs against one shared fixture and keyring; init() resets the fixture before every
// row, and the data-driven slots take their cases from the matching _data table.
class ApiAuthTest : public QObject {
    Q_OBJECT

private:
    // Holds the scripted server, the service under test and the session file path; it lives for
    // the whole test run, so per-row state must be cleared through reset().
    ApiFixture _f;
    // Started in initTestCase before the fixture and stopped in cleanupTestCase, so it outlives
    // every row.
    PrivateSecretService _secrets;

    // Runs one identity operation with fixed arguments; the result as a QVariant (none for logout).
    QVariant call(const QString &op)
    {
        // The arguments are fixed so requests can be compared byte for byte: the login password
        // "p\"ä ss" must come out as the escaped, UTF-8 body in kLoginBody.
        ApiService *api = _f.api();
        if (op == QLatin1String("login"))
            return await(api->login(QStringLiteral("agent@tavro.test"), QStringLiteral("p\"ä ss")));
        if (op == QLatin1String("verify"))
            return await(
                api->verifyLoginOtp(QStringLiteral("agent@tavro.test"), QStringLiteral("123456")));
        if (op == QLatin1String("resend"))
            return await(api->resendLoginOtp(QStringLiteral("agent@tavro.test")));
        if (op == QLatin1String("forgot"))
            return await(api->requestPasswordReset(QStringLiteral("agent@tavro.test")));
        if (op == QLatin1String("reset"))
            return await(api->confirmPasswordResetWithOtp(QStringLiteral("agent@tavro.test"),
                QStringLiteral("654321"), QStringLiteral("N3w pass"), QStringLiteral("N3w pass")));
        if (op == QLatin1String("heartbeat"))
            return await(api->sendHeartbeat());
        // "me" is the session restore: it starts from the saved session file, so rows using it
        // write one first.
        if (op == QLatin1String("me"))
            return await(api->tryAutoLogin());
        if (op == QLatin1String("ping"))
            return await(api->ping());
        // Logout has no result to return; tests read the service's token, user and the session
        // file instead.
        if (op == QLatin1String("logout")) {
            await(api->logout());
            return {};
        }
        // A misspelt operation in a data table aborts the run rather than returning an empty
        // QVariant that a comparison against false could pass.
        qFatal("unknown operation");
    }

    void saveSessionFile(const QByteArray &user = kUser)
    {
        _f.writeSession(R"({"token":"tok-saved","user":)" + user + "}");
    }

    // Reads back through the real session store, so a test sees what the next start of the program
    // would load; an empty optional means no session was saved.
    std::optional<QJsonObject> savedSession() { return await(SessionService::loadSession()); }

private slots:
    // A failed keyring start stops the run with the reason from `error`, before the fixture is
    // started.
    void initTestCase()
    {
        QString error;
        QVERIFY2(_secrets.start(&error), qPrintable(error));
        QVERIFY(_f.start());
    }

    void cleanupTestCase() { _secrets.stop(); }

    // Clears queued answers, recorded requests and sign-in state, so one row's leftovers never
    // answer or count in the next.
    void init() { _f.reset(); }

    // One row per request shape: method, target, exact body bytes, Content-Type and whether a
    // bearer token is attached; bodies that carry JSON are sent with charset=utf-8, while logout
    // and the session check send none and declare plain application/json.
    void requestShapes_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("challenge"); // held challenge token; null: none
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("authorized");

        // Two Content-Type values because calls without a body declare no charset.
        const QByteArray json = "application/json";
        const QByteArray jsonUtf8 = "application/json; charset=utf-8";
        // Sign-in, code, resend and password calls have authorized false: they never send the held
        // token.
        QTest::newRow("login") << "login" << QString() << QByteArray("POST")
                               << QByteArray("/api/v1/auth/login") << kLoginBody << jsonUtf8
                               << false;
        // With no challenge held the body still carries the key, as JSON null, rather than leaving
        // it out.
        QTest::newRow("verify without challenge")
            << "verify" << QString() << QByteArray("POST")
            << QByteArray("/api/v1/auth/verify-login-otp")
            << QByteArray(
                   R"({"email":"agent@tavro.test","challenge_token":null,"otp":"123456","device_id":"WIN-DESKTOP-TAVRO"})")
            << jsonUtf8 << false;
        QTest::newRow("verify with challenge")
            << "verify"
            << "ch-9" << QByteArray("POST") << QByteArray("/api/v1/auth/verify-login-otp")
            << QByteArray(
                   R"({"email":"agent@tavro.test","challenge_token":"ch-9","otp":"123456","device_id":"WIN-DESKTOP-TAVRO"})")
            << jsonUtf8 << false;
        QTest::newRow("resend without challenge")
            << "resend" << QString() << QByteArray("POST")
            << QByteArray("/api/v1/auth/resend-login-otp")
            << QByteArray(R"({"email":"agent@tavro.test","challenge_token":null})") << jsonUtf8
            << false;
        QTest::newRow("resend with challenge")
            << "resend"
            << "ch-9" << QByteArray("POST") << QByteArray("/api/v1/auth/resend-login-otp")
            << QByteArray(R"({"email":"agent@tavro.test","challenge_token":"ch-9"})") << jsonUtf8
            << false;
        QTest::newRow("forgot password")
            << "forgot" << QString() << QByteArray("POST")
            << QByteArray("/api/v1/auth/forgot-password")
            << QByteArray(R"({"email":"agent@tavro.test"})") << jsonUtf8 << false;
        QTest::newRow("reset password")
            << "reset" << QString() << QByteArray("POST")
            << QByteArray("/api/v1/auth/reset-password")
            << QByteArray(
                   R"({"email":"agent@tavro.test","otp":"654321","password":"N3w pass","password_confirmation":"N3w pass"})")
            << jsonUtf8 << false;
        // The heartbeat is an authorized call whose body reports status, device and platform.
        QTest::newRow("heartbeat")
            << "heartbeat" << QString() << QByteArray("POST")
            << QByteArray("/api/v1/auth/heartbeat")
            << QByteArray(
                   R"({"status":"active","device_id":"WIN-DESKTOP-TAVRO","platform":"windows"})")
            << jsonUtf8 << true;
        QTest::newRow("logout") << "logout" << QString() << QByteArray("POST")
                                << QByteArray("/api/v1/auth/logout") << QByteArray() << json
                                << true;
        QTest::newRow("session check")
            << "me" << QString() << QByteArray("GET") << QByteArray("/api/v1/auth/me")
            << QByteArray() << json << true;
    }

    // Compares one operation's request with its row; a second request of any kind would fail the
    // count check.
    void requestShapes()
    {
        QFETCH(QString, op);
        QFETCH(QString, challenge);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, authorized);
        // Signed in throughout: the sign-in calls must still leave the token out.
        _f.signIn(QStringLiteral("tok-123"));
        // The session check reads its token from the saved file, so the file gets the same token
        // the service holds.
        if (op == QLatin1String("me"))
            _f.writeSession(R"({"token":"tok-123","user":{"name":"A"}})");
        // A null QString means the row holds no challenge; the service's value is left as reset()
        // made it.
        if (!challenge.isNull())
            _f.api()->challengeToken = challenge;
        call(op);

        // Exactly one request: no retry, preflight or follow-up call is allowed for any operation.
        QCOMPARE(_f.server.requestCount(), 1);
        const RecordedRequest seen = _f.server.lastRequest();
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.target, target);
        QCOMPARE(seen.body, body);
        QCOMPARE(seen.header("Content-Type"), contentType);
        // Accept and User-Agent are fixed on every call, authorized or not.
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("User-Agent"), QByteArray("TAVRO-Desktop-CRM/1.0"));
        QCOMPARE(seen.hasHeader("Authorization"), authorized);
        if (authorized)
            QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-123"));
    }

    // Every identity call under its own limit: a server that hangs, or drips a byte every half
    // limit, fails the call at the limit with the call's failure value.
    void deadlines_data()
    {
        // Each operation has its own total time limit in seconds; the failure value differs by
        // operation and is checked in deadlines().
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("limitSeconds");
        QTest::addColumn<QString>("mode");
        // Nine operations, each run in "hang" and "drip" mode, gives eighteen rows; for example
        // "login drip" has a 12-second limit.
        const QList<QPair<QString, int>> limits { { "me", 5 }, { "login", 12 }, { "verify", 12 },
            { "resend", 12 }, { "forgot", 8 }, { "reset", 8 }, { "logout", 3 }, { "heartbeat", 4 },
            { "ping", 6 } };
        for (const auto &[op, limit] : limits) {
            for (const char *mode : { "hang", "drip" })
                QTest::addRow("%s %s", qPrintable(op), mode)
                    << op << limit << QString::fromLatin1(mode);
        }
    }

    void deadlines()
    {
        QFETCH(QString, op);
        QFETCH(int, limitSeconds);
        QFETCH(QString, mode);
        _f.signIn();
        if (op == QLatin1String("me"))
            _f.writeSession(R"({"token":"tok-123"})"); // no user: the failure value is false
        // Half the limit in milliseconds, scaled by kTimeScale: for login with a scale of 1, 12 *
        // 500 = 6000 ms, so a byte arrives at 6 s and 12 s; a limit measured from the last byte
        // would never expire, so the call only fails at 12 s if the limit covers the whole call.
        const int halfMs = qRound(limitSeconds * 500 * kTimeScale);
        _f.server.setDefault(mode == QLatin1String("hang") ? ScriptedResponse::hang()
                                                           : ScriptedResponse::drip(halfMs));
        QElapsedTimer timer;
        timer.start();
        const QVariant result = call(op);
        const qint64 elapsed = timer.elapsed();
        // The call must end at its limit, neither early nor long after.
        TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsed, limitSeconds);
        // The deadline actually used, in milliseconds: 12000 for login, 3000 for logout.
        QCOMPARE(lastDeadlineMs(), limitSeconds * 1000);

        // The text every failure value carries, e.g. "within 12 seconds" for login.
        const QString networkError
            = QStringLiteral("Network error: no answer from the server within %1 seconds")
                  .arg(limitSeconds);
        // Sign-in and code checks return false and put the reason in lastAuthError; resend returns
        // the text; the password calls return a map; ping reports status code 0; logout still ends
        // the session locally; the session check and heartbeat return false.
        if (op == QLatin1String("login") || op == QLatin1String("verify")) {
            QCOMPARE(result.toBool(), false);
            QCOMPARE(shown(_f.api()->lastAuthError), networkError);
        } else if (op == QLatin1String("resend")) {
            QCOMPARE(result.toString(), networkError);
        } else if (op == QLatin1String("forgot") || op == QLatin1String("reset")) {
            QCOMPARE(result.toMap(),
                (QVariantMap { { "success", false }, { "message", networkError } }));
        } else if (op == QLatin1String("ping")) {
            QCOMPARE(result.toMap().value("statusCode").toInt(), 0);
            QCOMPARE(result.toMap().value("success").toBool(), false);
        } else if (op == QLatin1String("logout")) {
            QVERIFY(!_f.api()->token && !_f.api()->currentUser);
        } else {
            QCOMPARE(result.toBool(), false);
        }
    }

    // Login answers and what each leaves behind: sign-in result, code step flag, challenge, masked
    // address and error text; a null QString means the value must be absent.
    void loginOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("otpRequired");
        QTest::addColumn<QString>("challenge"); // null: absent
        QTest::addColumn<QString>("maskedEmail"); // null: absent
        QTest::addColumn<QString>("authError"); // null: absent; "Network error: ..." prefix match

        QTest::newRow("plain sign-in")
            << 200 << kSuccess << true << false << QString() << QString() << QString();
        // When both spellings of the masked address are present, masked_email wins and "x" from
        // email_masked is ignored.
        QTest::newRow("code needed, masked_email")
            << 200
            << QByteArray(
                   R"({"status":"otp_required","data":{"challenge_token":"ch-1","masked_email":"a***@tavro.test","email_masked":"x"}})")
            << false << true << "ch-1"
            << "a***@tavro.test" << QString();
        QTest::newRow("code needed, email_masked")
            << 200
            << QByteArray(
                   R"({"status":"otp_required","data":{"challenge_token":"ch-1","email_masked":"l***@tavro.test"}})")
            << false << true << "ch-1"
            << "l***@tavro.test" << QString();
        QTest::newRow("code needed, no mask")
            << 200 << QByteArray(R"({"status":"otp_required","data":{"challenge_token":"ch-1"}})")
            << false << true << "ch-1" << QString() << QString();
        // A numeric challenge is kept as its text, "12345".
        QTest::newRow("code needed, numeric challenge")
            << 200 << QByteArray(R"({"status":"otp_required","data":{"challenge_token":12345}})")
            << false << true << "12345" << QString() << QString();
        // otp_required with no data still starts the code step, with no challenge or mask.
        QTest::newRow("code needed, no data")
            << 200 << QByteArray(R"({"status":"otp_required"})") << false << true << QString()
            << QString() << QString();
        QTest::newRow("422 with message")
            << 422 << QByteArray(R"({"status":"error","message":"Invalid credentials."})") << false
            << false << QString() << QString() << "Invalid credentials.";
        QTest::newRow("422 without message")
            << 422 << QByteArray(R"({"status":"error"})") << false << false << QString()
            << QString() << "Login failed (HTTP 422)";
        // A numeric message is shown as its digits.
        QTest::newRow("numeric message") << 401 << QByteArray(R"({"message":429})") << false
                                         << false << QString() << QString() << "429";
        QTest::newRow("200 but not success")
            << 200 << QByteArray(R"({"status":"locked"})") << false << false << QString()
            << QString() << "Login failed (HTTP 200)";
        // The HTTP status decides first: otp_required under 401 is a refusal with the server's
        // message, not a code step.
        QTest::newRow("otp_required with 401 is a refusal")
            << 401 << QByteArray(R"({"status":"otp_required","message":"No."})") << false << false
            << QString() << QString() << "No.";
        // Success answers missing a token or with a user that is not an object, and bodies that
        // are not a JSON object, count as network errors; only the prefix and some further text
        // are checked.
        QTest::newRow("success without token")
            << 200 << QByteArray(R"({"status":"success","data":{"user":{"name":"A"}}})") << false
            << false << QString() << QString() << "Network error: ";
        QTest::newRow("success with user as text")
            << 200 << QByteArray(R"({"status":"success","data":{"token":"t","user":"A"}})") << false
            << false << QString() << QString() << "Network error: ";
        QTest::newRow("HTML") << 200 << QByteArray("<html>502 Bad Gateway</html>") << false << false
                              << QString() << QString() << "Network error: ";
        // Error pages from a gateway name the status and its reason phrase, for 502 with HTML and
        // 503 with no body alike.
        QTest::newRow("a proxy's 502 page")
            << 502 << QByteArray("<html><center><h1>502 Bad Gateway</h1></center></html>") << false
            << false << QString() << QString()
            << "Network error: the server answered 502 Bad Gateway";
        QTest::newRow("503 without a body")
            << 503 << QByteArray() << false << false << QString() << QString()
            << "Network error: the server answered 503 Service Unavailable";
        QTest::newRow("HTML with 422") << 422 << QByteArray("<html/>") << false << false
                                       << QString() << QString() << "Network error: ";
        QTest::newRow("empty") << 200 << QByteArray() << false << false << QString() << QString()
                               << "Network error: ";
        QTest::newRow("array") << 200 << QByteArray("[]") << false << false << QString()
                               << QString() << "Network error: ";
    }

    // Checks one login answer against its row, including the session file on disk.
    void loginOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(bool, otpRequired);
        QFETCH(QString, challenge);
        QFETCH(QString, maskedEmail);
        QFETCH(QString, authError);
        ApiService *api = _f.api();
        // Left over from an earlier attempt: login starts from a clean slate.
        api->otpRequired = true;
        api->challengeToken = QStringLiteral("old-challenge");
        api->maskedEmail = QStringLiteral("old@mask");
        api->lastAuthError = QStringLiteral("old error");
        _f.server.enqueue(ScriptedResponse::json(status, body));

        QCOMPARE(call(QStringLiteral("login")).toBool(), signedIn);
        QCOMPARE(api->otpRequired, otpRequired);
        QCOMPARE(shown(api->challengeToken), shown(challenge));
        QCOMPARE(shown(api->maskedEmail), shown(maskedEmail));
        // Three checks: no error at all, a "Network error: " prefix followed by a reason, or the
        // exact text.
        if (authError.isNull())
            QVERIFY(!api->lastAuthError);
        else if (authError == QLatin1String("Network error: "))
            QVERIFY2(api->lastAuthError && api->lastAuthError->startsWith(authError)
                    && api->lastAuthError->size() > authError.size(),
                qPrintable(api->lastAuthError.value_or("<none>")));
        else
            QCOMPARE(shown(api->lastAuthError), authError);

        // Signed in and a saved session go together: a failed login must leave no session file.
        QCOMPARE(api->isAuthenticated(), signedIn);
        const std::optional<QJsonObject> saved = savedSession();
        QCOMPARE(saved.has_value(), signedIn);
        if (signedIn) {
            QCOMPARE(shown(api->token), QStringLiteral("tok-new"));
            QCOMPARE(api->currentUser.value_or(QJsonObject()), jsonObject(kUser));
            QCOMPARE(saved->value("token").toString(), QStringLiteral("tok-new"));
            QCOMPARE(saved->value("user").toObject(), jsonObject(kUser));
        }
    }

    // A closed port gives a refused connection, reported with the network-error prefix.
    void loginWithServerDown()
    {
        _f.pointAtClosedPort();
        QCOMPARE(call(QStringLiteral("login")).toBool(), false);
        QVERIFY(_f.api()->lastAuthError->startsWith(QStringLiteral("Network error: ")));
    }

    // Plain http to a host other than this machine is refused before anything is sent, unless
    // TAVRO_ALLOW_INSECURE_HTTP is set.
    void signInRefusesPlainHttpToAnotherMachine()
    {
        // The scripted server stands in as the proxy of every request: whatever would leave the
        // client arrives there.
        QNetworkAccessManager *manager = _f.api()->client()->manager();
        // With every request routed through the scripted server as a proxy, a request count of
        // zero proves nothing left the client.
        manager->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), _f.server.port()));
        // Restores direct connections on any exit from the test, including a failed comparison.
        const auto noProxy = qScopeGuard([manager] { manager->setProxy(QNetworkProxy()); });
        qputenv("TAVRO_API_BASE_URL", "http://crm.example.com/");
        // Called after each environment change; the assertions that follow see the new settings.
        _f.api()->resetForTests();

        // Exactly one problem, starting with the host and "is plain http" and suggesting the https
        // form of the same host.
        const QStringList problems = _f.api()->settingsProblems();
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].startsWith(QStringLiteral("http://crm.example.com is plain http")),
            qPrintable(problems[0]));
        QVERIFY(problems[0].contains(QStringLiteral("Use https://crm.example.com (")));
        QCOMPARE(call(QStringLiteral("login")).toBool(), false);
        // Login fails with the problem text itself as its error, and the password reset request is
        // refused the same way.
        QCOMPARE(shown(_f.api()->lastAuthError), problems[0]);
        QCOMPARE(call(QStringLiteral("forgot")).toMap().value("success").toBool(), false);
        QCOMPARE(_f.server.requestCount(), 0);

        // The opt-out variable; the guard removes it again however the test ends.
        qputenv("TAVRO_ALLOW_INSECURE_HTTP", "1");
        const auto optOut = qScopeGuard([] { qunsetenv("TAVRO_ALLOW_INSECURE_HTTP"); });
        _f.api()->resetForTests();
        QVERIFY(_f.api()->settingsProblems().isEmpty());
        _f.server.enqueue(ScriptedResponse::json(200, kSuccess));
        QCOMPARE(call(QStringLiteral("login")).toBool(), true);
        // Through an HTTP proxy the request line carries the absolute URL, so the target shows
        // which host the client addressed.
        QCOMPARE(
            _f.server.lastRequest().target, QByteArray("http://crm.example.com/api/v1/auth/login"));
    }

    // A CA bundle named in TAVRO_CA_CERTS that does not exist is reported as a settings problem
    // and fails sign-in without contacting the TLS server.
    void signInNamesAnUnusableCaBundle()
    {
        QTemporaryDir dir;
        // Certificates are generated into the temporary folder; `missing` names a file in that
        // folder that is never written.
        const TestCertificates certs = TestCertificates::generate(dir.path());
        QVERIFY2(certs.ok(), qPrintable(certs.error));
        ScriptedHttpServer tls;
        QVERIFY(tls.listenTls(certs.serverCert, certs.serverKey));
        const QString missing = dir.filePath(QStringLiteral("private-ca.pem"));
        qputenv("TAVRO_CA_CERTS", missing.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("TAVRO_CA_CERTS"); });
        qputenv("TAVRO_API_BASE_URL", tls.baseUrl().toUtf8());
        _f.api()->resetForTests();

        const QString problem
            = QStringLiteral("TAVRO_CA_CERTS names %1, which does not exist").arg(missing);
        QCOMPARE(_f.api()->settingsProblems(), QStringList { problem });
        // The login error carries the network-error prefix and the same problem text that
        // settingsProblems reports.
        QCOMPARE(call(QStringLiteral("login")).toBool(), false);
        const QString error = shown(_f.api()->lastAuthError);
        QVERIFY2(error.startsWith(QStringLiteral("Network error: ")) && error.contains(problem),
            qPrintable(error));
        // No request reached the TLS server.
        QCOMPARE(tls.requestCount(), 0);
    }

    void loginWith50MegabyteAnswer()
    {
        // 50 * 1024 * 1024 = 52,428,800 bytes; the 64-bit literal keeps the product in qint64.
        // Such an answer fails login as a network error instead of being parsed.
        _f.server.enqueue(ScriptedResponse::oversized(50LL * 1024 * 1024));
        QCOMPARE(call(QStringLiteral("login")).toBool(), false);
        QVERIFY(_f.api()->lastAuthError->startsWith(QStringLiteral("Network error: ")));
    }

    // Code check answers: refusals and non-success 200s without a message fall back to "Invalid
    // verification code.", while a success without a user or an HTML page is a network error.
    void verifyOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("authError");
        QTest::newRow("accepted") << 200 << kSuccess << true << QString();
        QTest::newRow("wrong code")
            << 422 << QByteArray(R"({"status":"error","message":"Invalid code. 4 attempts left."})")
            << false << "Invalid code. 4 attempts left.";
        QTest::newRow("refused without message")
            << 422 << QByteArray(R"({"status":"error"})") << false << "Invalid verification code.";
        QTest::newRow("200 not success") << 200 << QByteArray(R"({"status":"expired"})") << false
                                         << "Invalid verification code.";
        QTest::newRow("success without user")
            << 200 << QByteArray(R"({"status":"success","data":{"token":"t"}})") << false
            << "Network error: ";
        QTest::newRow("HTML") << 500 << QByteArray("<h1>oops</h1>") << false << "Network error: ";
    }

    // Starts from the state a login that asked for a code leaves: challenge, mask and a stale
    // error.
    void verifyOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(QString, authError);
        ApiService *api = _f.api();
        api->otpRequired = true;
        api->challengeToken = QStringLiteral("ch-1");
        api->maskedEmail = QStringLiteral("a***@tavro.test");
        api->lastAuthError = QStringLiteral("old");
        _f.server.enqueue(ScriptedResponse::json(status, body));

        QCOMPARE(call(QStringLiteral("verify")).toBool(), signedIn);
        // A success ends the code step: challenge, mask and flag are cleared and the new token is
        // saved.
        if (signedIn) {
            QVERIFY(!api->lastAuthError);
            QVERIFY(!api->otpRequired && !api->challengeToken && !api->maskedEmail);
            QCOMPARE(shown(api->token), QStringLiteral("tok-new"));
            QCOMPARE(api->currentUser.value_or(QJsonObject()), jsonObject(kUser));
            QCOMPARE(savedSession()->value("token").toString(), QStringLiteral("tok-new"));
        } else {
            // A failed code keeps the challenge so the agent can try again.
            QVERIFY(api->otpRequired);
            QCOMPARE(shown(api->challengeToken), QStringLiteral("ch-1"));
            QVERIFY(!api->isAuthenticated());
            QVERIFY(!savedSession());
            // Expected texts ending in ": " are prefix matches, as for network errors.
            if (authError.endsWith(QLatin1String(": ")))
                QVERIFY(api->lastAuthError->startsWith(authError));
            else
                QCOMPARE(shown(api->lastAuthError), authError);
        }
    }

    // Resend answers: the returned text and the challenge held afterwards, which starts as "ch-1".
    void resendOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("challengeAfter");
        QTest::newRow("new challenge")
            << 200
            << QByteArray(
                   R"({"status":"success","message":"Sent again.","data":{"challenge_token":"ch-2"}})")
            << "Sent again."
            << "ch-2";
        // Without a new challenge in the answer the held one stays and a fixed confirmation text
        // is returned.
        QTest::newRow("no new challenge") << 200 << QByteArray(R"({"status":"success","data":{}})")
                                          << "A new login OTP has been sent to your email."
                                          << "ch-1";
        QTest::newRow("no data") << 200 << QByteArray(R"({"status":"success"})")
                                 << "A new login OTP has been sent to your email."
                                 << "ch-1";
        QTest::newRow("refused with message")
            << 429 << QByteArray(R"({"status":"error","message":"Wait a minute."})")
            << "Wait a minute."
            << "ch-1";
        QTest::newRow("refused without message")
            << 500 << QByteArray(R"({})") << "Could not resend OTP."
            << "ch-1";
        // A refused resend ignores any challenge in its data: "ch-x" must not replace "ch-1".
        QTest::newRow("refusal keeps challenge")
            << 422 << QByteArray(R"({"status":"error","data":{"challenge_token":"ch-x"}})")
            << "Could not resend OTP."
            << "ch-1";
        QTest::newRow("HTML") << 200 << QByteArray("<html/>") << "Network error: "
                              << "ch-1";
    }

    // Checks the text a resend returns and the challenge it leaves.
    void resendOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, challengeAfter);
        _f.api()->challengeToken = QStringLiteral("ch-1");
        _f.server.enqueue(ScriptedResponse::json(status, body));
        const QString result = call(QStringLiteral("resend")).toString();
        // Prefix rows must also carry text after the prefix, so a bare "Network error: " fails.
        if (text.endsWith(QLatin1String(": ")))
            QVERIFY(result.startsWith(text) && result.size() > text.size());
        else
            QCOMPARE(result, text);
        QCOMPARE(shown(_f.api()->challengeToken), challengeAfter);
    }

    // Result maps of the two password calls; they differ where the message is missing: a sent
    // reset code gets a default message, a refused request gets none, a done reset gets none, and
    // a refused reset gets "Password reset failed.".
    void passwordResetResults_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap failedPlain { { "success", false } };
        QTest::newRow("forgot: sent")
            << "forgot" << 200
            << QByteArray(R"({"status":"success","message":"Check your inbox."})")
            << QVariantMap { { "success", true }, { "message", "Check your inbox." } };
        QTest::newRow("forgot: sent, no message")
            << "forgot" << 200 << QByteArray(R"({"status":"success"})")
            << QVariantMap { { "success", true },
                   { "message", "A 6-digit password reset OTP has been emailed." } };
        QTest::newRow("forgot: refused, no message")
            << "forgot" << 422 << QByteArray(R"({"status":"error"})") << failedPlain;
        QTest::newRow("forgot: 200 not success")
            << "forgot" << 200 << QByteArray(R"({"status":"error","message":"Unknown e-mail."})")
            << QVariantMap { { "success", false }, { "message", "Unknown e-mail." } };
        // A message that is not text is passed through unchanged, here as a list.
        QTest::newRow("forgot: message passed as received")
            << "forgot" << 422 << QByteArray(R"({"message":["a","b"]})")
            << QVariantMap { { "success", false }, { "message", QVariantList { "a", "b" } } };
        QTest::newRow("reset: done, no message")
            << "reset" << 200 << QByteArray(R"({"status":"success"})")
            << QVariantMap { { "success", true } };
        QTest::newRow("reset: done, message")
            << "reset" << 200 << QByteArray(R"({"status":"success","message":"Done."})")
            << QVariantMap { { "success", true }, { "message", "Done." } };
        QTest::newRow("reset: refused, no message")
            << "reset" << 422 << QByteArray(R"({"status":"error"})")
            << QVariantMap { { "success", false }, { "message", "Password reset failed." } };
        QTest::newRow("reset: refused, message")
            << "reset" << 422 << QByteArray(R"({"message":"Code expired."})")
            << QVariantMap { { "success", false }, { "message", "Code expired." } };
    }

    void passwordResetResults()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariantMap, expected);
        _f.server.enqueue(ScriptedResponse::json(status, body));
        QCOMPARE(call(op).toMap(), expected);
    }

    // Three unusable bodies for each of the two password calls, six rows in all.
    void passwordResetBrokenAnswers_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        for (const char *op : { "forgot", "reset" }) {
            QTest::addRow("%s: HTML", op) << QString::fromLatin1(op) << QByteArray("<html/>");
            QTest::addRow("%s: empty", op) << QString::fromLatin1(op) << QByteArray();
            QTest::addRow("%s: array", op) << QString::fromLatin1(op) << QByteArray("[1]");
        }
    }

    void passwordResetBrokenAnswers()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        // Status 200 so that only the body is at fault.
        _f.server.enqueue(ScriptedResponse::json(200, body));
        const QVariantMap result = call(op).toMap();
        QCOMPARE(result.value("success").toBool(), false);
        QVERIFY(result.value("message").toString().startsWith(QStringLiteral("Network error: ")));
    }

    // Session restore cases: `answer` encodes the server's behaviour, and a null userName means
    // currentUser must be empty afterwards.
    void tryAutoLoginOutcomes_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no session file
        QTest::addColumn<QString>("answer"); // "json:<status>:<body>", "down", "huge"
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("requestSent");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<QString>("userName"); // currentUser name afterwards; null: absent

        const QByteArray full = R"({"token":"tok-saved","user":{"name":"Saved Name"}})";
        const QByteArray noUser = R"({"token":"tok-saved"})";
        const QString fresh = QStringLiteral(
            R"(json:200:{"status":"success","data":{"user":{"name":"Fresh Name"}}})");
        QTest::newRow("no file") << QByteArray() << fresh << false << false << false << QString();
        QTest::newRow("accepted, record refreshed")
            << full << fresh << true << true << true << "Fresh Name";
        QTest::newRow("accepted without saved user")
            << noUser << fresh << true << true << true << "Fresh Name";
        QTest::newRow("200 not success")
            << full << R"(json:200:{"status":"error","data":{"user":{"name":"X"}}})" << false
            << true << true << "Saved Name";
        QTest::newRow("200 without user") << full << R"(json:200:{"status":"success","data":{}})"
                                          << false << true << true << "Saved Name";
        // A user that is not an object, an HTML page or a 500 keeps the saved user and still
        // accepts the session; without a saved user the same answers are not accepted.
        QTest::newRow("200 user not object")
            << full << R"(json:200:{"status":"success","data":{"user":"A"}})" << true << true
            << true << "Saved Name";
        QTest::newRow("200 HTML") << full << "json:200:<html/>" << true << true << true
                                  << "Saved Name";
        QTest::newRow("200 HTML, no saved user")
            << noUser << "json:200:<html/>" << false << true << true << QString();
        // 401 and 403 end the session: the file is removed and the user forgotten.
        QTest::newRow("401 signs out") << full << R"(json:401:{"message":"Unauthenticated."})"
                                       << false << true << false << QString();
        QTest::newRow("403 signs out")
            << full << "json:403:{}" << false << true << false << QString();
        QTest::newRow("500 keeps saved user")
            << full << "json:500:{}" << true << true << true << "Saved Name";
        QTest::newRow("500 without saved user")
            << noUser << "json:500:{}" << false << true << true << QString();
        // With the server down no request is recorded, yet a saved user is enough to accept.
        QTest::newRow("server down keeps saved user")
            << full << "down" << true << false << true << "Saved Name";
        QTest::newRow("server down without saved user")
            << noUser << "down" << false << false << true << QString();
        QTest::newRow("50 MB answer") << full << "huge" << true << true << true << "Saved Name";
        // A token that is not text, a user that is not an object, or an empty token stop the
        // restore before any request, and the file stays.
        QTest::newRow("token not text") << QByteArray(R"({"token":42,"user":{"name":"A"}})")
                                        << fresh << false << false << true << QString();
        QTest::newRow("user not object") << QByteArray(R"({"token":"tok-saved","user":"A"})")
                                         << fresh << false << false << true << QString();
        // A null user counts as no saved user; the fresh answer supplies one.
        QTest::newRow("user null") << QByteArray(R"({"token":"tok-saved","user":null})") << fresh
                                   << true << true << true << "Fresh Name";
        QTest::newRow("token empty") << QByteArray(R"({"token":"","user":{"name":"A"}})") << fresh
                                     << false << false << true << QString();
    }

    // Writes the row's session file, sets up the answer, runs the restore and checks the result,
    // requests, file and user.
    void tryAutoLoginOutcomes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(bool, requestSent);
        QFETCH(bool, fileKept);
        QFETCH(QString, userName);
        if (!file.isEmpty())
            _f.writeSession(file);
        if (answer.startsWith(QLatin1String("json:"))) {
            // Bodies contain colons, so everything after the status is joined back:
            // "json:200:{\"status\":...}" gives status 200 and the JSON text intact.
            const QStringList parts = answer.split(QLatin1Char(':'));
            // A default answer serves every request, including the logout that follows a 401 or
            // 403.
            _f.server.setDefault(
                ScriptedResponse::json(parts[1].toInt(), parts.mid(2).join(':').toUtf8()));
        } else if (answer == QLatin1String("huge")) {
            _f.server.enqueue(ScriptedResponse::oversized(50LL * 1024 * 1024));
        } else {
            _f.pointAtClosedPort();
        }

        QCOMPARE(call(QStringLiteral("me")).toBool(), accepted);
        // Only the first request counts; a later logout does not make it a session check.
        const bool askedMe = !_f.server.requests().isEmpty()
            && _f.server.requests().first().target == "/api/v1/auth/me";
        QCOMPARE(askedMe, requestSent);
        QCOMPARE(QFile::exists(_f.sessionFile()), fileKept);
        QCOMPARE(_f.api()->currentUser.has_value(), !userName.isNull());
        if (!userName.isNull())
            QCOMPARE(_f.api()->currentUser->value("name").toString(), userName);
        if (accepted)
            QCOMPARE(shown(_f.api()->token), QStringLiteral("tok-saved"));
        // When a present file was removed, the last request is the logout and the token is gone.
        if (!fileKept && !file.isEmpty()) {
            // 401/403: the token is revoked on the server too, and forgotten here.
            QCOMPARE(_f.server.lastRequest().target, QByteArray("/api/v1/auth/logout"));
            QVERIFY(!_f.api()->token);
        }
        // A refreshed user is saved together with the original token "tok-saved".
        if (userName == QLatin1String("Fresh Name")) {
            const std::optional<QJsonObject> saved = savedSession();
            QVERIFY(saved);
            QCOMPARE(saved->value("user").toObject().value("name").toString(), userName);
            QCOMPARE(saved->value("token").toString(), QStringLiteral("tok-saved"));
        }
    }

    // Logout ends the local session whatever the server does, and even with no token held.
    void logoutAlwaysEndsTheSessionLocally_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("server");
        QTest::newRow("signed in, server answers") << true << "ok";
        QTest::newRow("signed in, server refuses") << true << "500";
        QTest::newRow("signed in, server down") << true << "down";
        QTest::newRow("no token") << false << "ok";
    }

    void logoutAlwaysEndsTheSessionLocally()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, server);
        if (signedIn)
            _f.signIn();
        // The file is written even in the no-token row, proving logout removes it anyway.
        _f.writeSession(R"({"token":"tok-123","user":{"name":"A"}})");
        if (server == QLatin1String("500")) {
            _f.server.enqueue(ScriptedResponse::json(500, "{}"));
        } else if (server == QLatin1String("down")) {
            _f.pointAtClosedPort();
        }
        call(QStringLiteral("logout"));
        QVERIFY(!_f.api()->token && !_f.api()->currentUser);
        QVERIFY(!QFile::exists(_f.sessionFile()));
        // A request goes out only with a token held and the server reachable.
        QCOMPARE(_f.server.requestCount(), signedIn && server != QLatin1String("down") ? 1 : 0);
    }

    // A 401 on an ordinary call triggers one identity check; the session ends only when that check
    // also answers 401.
    void aRefusedTokenIsCheckedOnceBeforeTheSessionEnds_data()
    {
        QTest::addColumn<QByteArray>("refusedPath"); // the call that gets the 401
        QTest::addColumn<QString>("identity"); // how /auth/me answers: "401", "200", "down"
        QTest::addColumn<bool>("checked"); // whether /auth/me was asked
        QTest::addColumn<bool>("ended");
        QTest::newRow("revoked: the check agrees")
            << QByteArray("/api/v1/leads") << "401" << true << true;
        QTest::newRow("the check accepts the token")
            << QByteArray("/api/v1/leads") << "200" << true << false;
        QTest::newRow("server gone during the check: not a revoked token")
            << QByteArray("/api/v1/leads") << "down" << true << false;
        QTest::newRow("a wrong password is no reason to check")
            << QByteArray("/api/v1/auth/login") << "401" << false << false;
    }

    // Sets up routes for a refused call and for the identity check, then counts checks and watches
    // sessionEnded.
    void aRefusedTokenIsCheckedOnceBeforeTheSessionEnds()
    {
        QFETCH(QByteArray, refusedPath);
        QFETCH(QString, identity);
        QFETCH(bool, checked);
        QFETCH(bool, ended);
        const QByteArray kMe("/api/v1/auth/me");
        _f.signIn();
        _f.writeSession(R"({"token":"tok-123","user":{"name":"A"}})");
        // Both refused routes answer 401; only the leads path is an authorized call whose refusal
        // should prompt a check.
        _f.server.route("GET", "/api/v1/leads",
            ScriptedResponse::json(401, R"({"message":"Unauthenticated."})"));
        _f.server.route("POST", "/api/v1/auth/login",
            ScriptedResponse::json(401, R"({"message":"Invalid credentials."})"));
        if (identity == QLatin1String("401"))
            _f.server.route("GET", kMe, ScriptedResponse::json(401, R"({"message":"no"})"));
        else if (identity == QLatin1String("200"))
            _f.server.route("GET", kMe,
                ScriptedResponse::json(
                    200, R"({"status":"success","data":{"user":)" + kUser + "}}"));
        else
            _f.server.route("GET", kMe, ScriptedResponse::hang());
        QSignalSpy endedSpy(_f.api(), &ApiService::sessionEnded);

        // Several refused calls at once still make one check.
        if (refusedPath == "/api/v1/leads") {
            // Both fetches start before either is awaited, so two 401s arrive together and must
            // still lead to a single check; each returns an empty list.
            auto first = _f.api()->fetchLeads();
            auto second = _f.api()->fetchLeads();
            QCOMPARE(await(std::move(first)).size(), 0);
            QCOMPARE(await(std::move(second)).size(), 0);
        } else {
            QVERIFY(!await(_f.api()->login(QStringLiteral("a@b.c"), QStringLiteral("x"))));
        }
        // After the server goes quiet, the hanging check needs its limit to pass before
        // serverAnswering turns false, and 50 ms lets any late sessionEnded arrive before
        // counting.
        QVERIFY(_f.server.waitUntilQuiet());
        if (identity == QLatin1String("down") && checked) // the check runs into its limit
            QTRY_VERIFY(_f.api()->serverAnswering() == false);
        QTest::qWait(50);

        // Counts recorded requests by path, ignoring the query.
        const auto requestsTo = [&](const QByteArray &path) {
            const QList<RecordedRequest> all = _f.server.requests();
            return std::count_if(
                all.begin(), all.end(), [&](const RecordedRequest &r) { return r.path() == path; });
        };
        QCOMPARE(requestsTo(kMe), checked ? 1 : 0);
        // The check is sent with the token that was refused.
        if (checked)
            QCOMPARE(
                _f.server.requests().last().header("Authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(endedSpy.count(), ended ? 1 : 0);
        // Token, user and session file all go together with the session-ended signal and its text.
        QCOMPARE(!_f.api()->token.has_value(), ended);
        QCOMPARE(!_f.api()->currentUser.has_value(), ended);
        QCOMPARE(QFile::exists(_f.sessionFile()), !ended);
        if (ended) {
            QCOMPARE(endedSpy.at(0).at(0).toString(), ApiService::kSessionEndedText);
            QCOMPARE(shown(_f.api()->lastAuthError), ApiService::kSessionEndedText);
        }
    }

    // A negative status asks for that status with an HTML body instead of JSON; only a status of
    // exactly 200 counts as accepted.
    void heartbeat_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no token: nothing sent") << false << 200 << false;
        QTest::newRow("200") << true << 200 << true;
        QTest::newRow("200 regardless of body") << true << -200 << true;
        QTest::newRow("201 is not 200") << true << 201 << false;
        QTest::newRow("401") << true << 401 << false;
        QTest::newRow("500") << true << 500 << false;
    }

    void heartbeat()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        if (signedIn)
            _f.signIn();
        // -200 becomes a raw 200 answer with an HTML body, proving the body is not read.
        _f.server.enqueue(status < 0 ? ScriptedResponse::raw(-status, "text/html", "<html/>")
                                     : ScriptedResponse::json(status, R"({"status":"success"})"));
        QCOMPARE(call(QStringLiteral("heartbeat")).toBool(), accepted);
        // Without a token nothing is sent, and the queued answer stays unused.
        QCOMPARE(_f.server.requestCount(), signedIn ? 1 : 0);
    }
};

// A test main without a GUI application; the event loop still runs the network calls the awaits
// wait on.
QTEST_GUILESS_MAIN(ApiAuthTest)
#include "api_auth_test.moc"
