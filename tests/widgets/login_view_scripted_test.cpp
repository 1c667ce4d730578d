// The sign-in screen and the reset dialog against answers the real server never gives: no
// message, HTML, a cut connection, a server that is down or slower than the time limit. The
// scripted server also shows exactly what the screen sent.

#include "login_screen_probe.h"
#include "scripted_http_server.h"
#include "widgets/status_dot.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QTcpServer>

using namespace tavro;
using namespace tavro::test;

namespace {

// requestsTo compares recorded paths with these constants by equality, so a path that differs by a
// single byte from what the screen requests finds no recorded requests.
const QByteArray kLogin = "/api/v1/auth/login";
const QByteArray kVerify = "/api/v1/auth/verify-login-otp";
const QByteArray kResend = "/api/v1/auth/resend-login-otp";
const QByteArray kHeartbeat = "/api/v1/auth/heartbeat";
const QByteArray kForgot = "/api/v1/auth/forgot-password";
const QByteArray kReset = "/api/v1/auth/reset-password";

// The token in this success answer is what the heartbeat must carry:
// sendsTrimmedCredentialsAndHeartbeatBeforeTheWorkspace expects "Bearer tok-123", so the two
// change together.
const QByteArray kSignedIn
    = R"({"status":"success","data":{"token":"tok-123","user":{"name":"Amira Khan"}}})";
// Moves the screen to the code step; "ch-1" reappears as challenge_token in the verify body
// compared in codeIsTrimmedOrRefusedBeforeSending.
const QByteArray kOtpRequired
    = R"({"status":"otp_required","data":{"challenge_token":"ch-1","masked_email":"a***@tavro.test"}})";

// An origin where nothing listens: a port the system just handed out and took back.
QString closedOrigin()
{
    // Port 0 lets the system pick a free port; the port is read before returning, and the listener
    // is closed when probe is destroyed at return, leaving an origin where nothing listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

// Shorthand for ScriptedResponse::json so the many route lines stay on one line.
ScriptedResponse json(int status, const QByteArray &body)
{
    return ScriptedResponse::json(status, body);
}

// A recorded body that is not a JSON object gives an empty object, so value() then yields empty
// strings and the comparison fails instead of crashing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Each slot opens either a standalone LoginView or the whole application against the scripted
// server, then checks both what the screen shows and what the server recorded.
class LoginViewScriptedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Sign-in screen cases; the reset dialog cases follow below.
    void sendsTrimmedCredentialsAndHeartbeatBeforeTheWorkspace();
    void failedHeartbeatStillOpensTheWorkspace();
    void enterSubmitsOnceWhileARequestRuns();
    void codeStepWithoutMaskedAddressNamesTheTypedEmail();
    void codeIsTrimmedOrRefusedBeforeSending_data();
    void codeIsTrimmedOrRefusedBeforeSending();
    void resendShowsWhatTheServerSaid_data();
    void resendShowsWhatTheServerSaid();
    void badAnswersShowAMessageAndKeepTheFields_data();
    void badAnswersShowAMessageAndKeepTheFields();
    void unusableSettingsAreSaidBeforeSignIn();
    void serverDownShowsNetworkError();
    void slowServerKeepsTheWindowAliveUntilTheDeadline();
    void closingTheScreenDuringARequestIsSafe();
    void keyboardOrderAndAccessibleNames();
    void connectionLineFollowsTheServer();

    // Reset dialog cases; every one opens the dialog from a standalone screen through "Forgot
    // Password?".
    void resetRuleIsCheckedBeforeSending_data();
    void resetRuleIsCheckedBeforeSending();
    void resetWithoutServerMessagesUsesDefaults();
    void resetRequestRefusedWithoutMessage();
    void resetConfirmationRefusedKeepsTheDialog();
    void haveOtpSkipsTheRequest();
    void resetDialogClosesOnOutsideClickAndEscape();
    void slowResetRequestEndsAtItsDeadline();

private:
    // Replaces any earlier standalone screen; cleanup deletes the one left after each test.
    LoginProbe openAlone();
    ResetProbe openReset(const LoginProbe &login);
    // Keeps the recorded order, so first() is the earliest request to that path; an empty list
    // means none has arrived yet, which the waitFor loops poll for.
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;

    // The temporary directory given to prepareWidgetTestProcess; it lives for the whole run, not
    // per test.
    QTemporaryDir _appData;
    // One server for all slots; init clears its routes and recorded requests before each one.
    ScriptedHttpServer _server;
    // Owned through unique_ptr so closingTheScreenDuringARequestIsSafe can delete the screen while
    // its request is still out.
    std::unique_ptr<LoginView> _alone;
};

// Runs once. The ping is answered without being recorded, so the requestCount() == 0 checks in
// later tests count only requests the agent's actions caused.
void LoginViewScriptedTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData, SessionBus::Machines));
    QVERIFY(_server.listen());
    // The sign-in screen's own reachability ping is not one of the agent's requests.
    _server.answerUnrecorded(
        "GET", "/api/v1/ping", ScriptedResponse::json(200, R"({"status":"ok"})"));
}

// Runs before each slot. baseUrl is set after resetForTests, so every test starts against the
// scripted server unless it sets its own origin, as serverDownShowsNetworkError and
// connectionLineFollowsTheServer do.
void LoginViewScriptedTest::init()
{
    _server.reset();
    ApiService::instance()->resetForTests();
    ApiService::instance()->baseUrl = _server.baseUrl();
}

void LoginViewScriptedTest::cleanup()
{
    // Tests built on AppAtSignIn keep their application on the stack; only the standalone screen
    // needs deleting here.
    _alone.reset();
}

LoginProbe LoginViewScriptedTest::openAlone()
{
    // A new screen each call, so no state carries over from an earlier use in the same test.
    _alone = std::make_unique<LoginView>();
    showActive(_alone.get());
    // The probe holds the view through a QPointer: once _alone is reset, view becomes null and
    // waitUntilIdle returns true at once.
    return LoginProbe { _alone.get() };
}

ResetProbe LoginViewScriptedTest::openReset(const LoginProbe &login)
{
    // Clicks "Forgot Password?" via openResetDialog and wraps whatever dialog the screen then
    // reports.
    return ResetProbe { openResetDialog(login) };
}

QList<RecordedRequest> LoginViewScriptedTest::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &r : _server.requests())
        if (r.path() == path)
            found << r;
    return found;
}

void LoginViewScriptedTest::sendsTrimmedCredentialsAndHeartbeatBeforeTheWorkspace()
{
    // The 600 ms delay on the heartbeat leaves a window in which the screen has signed in but has
    // not yet switched to the workspace.
    _server.route("POST", kLogin, json(200, kSignedIn));
    _server.route("POST", kHeartbeat, json(200, R"({"status":"success"})").withDelay(600));

    // Builds the whole application; open() waits up to ten seconds for the session gate to show
    // the sign-in screen.
    AppAtSignIn shown;
    QVERIFY(shown.open());
    TavroDesktopCrmApp &app = shown.app;
    const LoginProbe &login = shown.login;
    login.signIn(QStringLiteral(" agent@tavro.test  "), QStringLiteral("  pass word  "));

    // Signed in, heartbeat on its way: still the sign-in screen, still busy.
    QVERIFY(waitFor([&] { return !requestsTo(kHeartbeat).isEmpty(); }));
    // The route changes only after the heartbeat has been answered, so at this point the shell
    // must not be shown and the button must still be busy.
    QVERIFY(!routeIsShell(app));
    QVERIFY(login.submit()->isBusy());
    QVERIFY(waitFor([&] { return routeIsShell(app); }));

    const QList<RecordedRequest> logins = requestsTo(kLogin);
    QCOMPARE(logins.size(), 1);
    // Compared byte for byte, so key order and compact formatting are part of the check; device_id
    // is the fixed value the client sends.
    QCOMPARE(logins.first().body,
        QByteArray(R"({"email":"agent@tavro.test","password":"pass word",)"
                   R"("device_id":"WIN-DESKTOP-TAVRO"})"));
    // The login request goes without a token; only the heartbeat carries the one the login answer
    // gave.
    QVERIFY(!logins.first().hasHeader("Authorization"));
    const QList<RecordedRequest> beats = requestsTo(kHeartbeat);
    QCOMPARE(beats.size(), 1);
    QCOMPARE(beats.first().header("Authorization"), QByteArray("Bearer tok-123"));
    QCOMPARE(
        bodyOf(beats.first()).value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    // Nothing else was sent after the heartbeat before the shell opened.
    QCOMPARE(_server.requests().last().path(), kHeartbeat);
}

// A 500 on the heartbeat must not block the workspace, and only one heartbeat is sent before the
// shell appears.
void LoginViewScriptedTest::failedHeartbeatStillOpensTheWorkspace()
{
    _server.route("POST", kLogin, json(200, kSignedIn));
    _server.route("POST", kHeartbeat, json(500, R"({"message":"down"})"));
    AppAtSignIn shown;
    QVERIFY(shown.open());
    TavroDesktopCrmApp &app = shown.app;
    const LoginProbe &login = shown.login;
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(waitFor([&] { return routeIsShell(app); }));
    QCOMPARE(requestsTo(kHeartbeat).size(), 1);
}

void LoginViewScriptedTest::enterSubmitsOnceWhileARequestRuns()
{
    // The 500 ms delay keeps the first request in flight while the extra key presses arrive.
    _server.route("POST", kLogin,
        json(401, R"({"status":"error","message":"Invalid email or password."})").withDelay(500));
    const LoginProbe login = openAlone();
    login.enterCredentials(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QTest::keyClick(login.password(), Qt::Key_Return);
    // Loading begins synchronously inside the key press, before any answer.
    QVERIFY(login.view->isLoading());
    // Further Return and keypad Enter presses, in either field, are ignored while loading; the
    // single recorded login proves it.
    QTest::keyClick(login.password(), Qt::Key_Return);
    QTest::keyClick(login.email(), Qt::Key_Enter);
    QVERIFY(login.waitUntilIdle());
    QCOMPARE(login.shownError(), QStringLiteral("Invalid email or password."));
    QCOMPARE(requestsTo(kLogin).size(), 1);
}

void LoginViewScriptedTest::codeStepWithoutMaskedAddressNamesTheTypedEmail()
{
    // An otp_required answer whose data has no masked_email; the info line must then name the
    // typed address, trimmed.
    _server.route("POST", kLogin, json(200, R"({"status":"otp_required","data":{}})"));
    const LoginProbe login = openAlone();
    login.signIn(QStringLiteral(" agent@tavro.test "), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    QVERIFY(login.view->isCodeStep());
    QCOMPARE(
        login.shownInfo(), QStringLiteral("Enter the 6-digit email OTP sent to agent@tavro.test."));
}

void LoginViewScriptedTest::codeIsTrimmedOrRefusedBeforeSending_data()
{
    // Only exactly six digits after trimming may be sent: "12345" is too short, and six blanks
    // trim to nothing.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("sent");

    QTest::newRow("five digits") << "12345" << false;
    QTest::newRow("six digits with blanks around") << " 123456 " << true;
    QTest::newRow("blanks only") << "      " << false;
}

void LoginViewScriptedTest::codeIsTrimmedOrRefusedBeforeSending()
{
    QFETCH(QString, typed);
    QFETCH(bool, sent);
    // The verify route answers 422 with a message, so a code that is sent shows the server's text
    // and one that is refused locally shows the screen's own text.
    _server.route("POST", kLogin, json(200, kOtpRequired));
    _server.route(
        "POST", kVerify, json(422, R"({"status":"error","message":"Invalid verification code."})"));
    const LoginProbe login = openAlone();
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    QVERIFY(login.view->isCodeStep());

    // Typed key by key and set whole (as a paste would): the same outcome.
    for (bool paste : { false, true }) {
        // Clearing the server also drops the recorded login request and the verify route, so the
        // route is set again and requestCount() counts only this pass.
        _server.reset();
        _server.route("POST", kVerify,
            json(422, R"({"status":"error","message":"Invalid verification code."})"));
        if (paste)
            login.code()->setText(typed);
        else
            typeInto(login.code(), typed);
        click(login.submit());
        QVERIFY(login.waitUntilIdle());
        // Local refusal: the screen's message and no request at all.
        if (!sent) {
            QCOMPARE(login.shownError(), QStringLiteral("Please enter the 6-digit login OTP."));
            QCOMPARE(_server.requestCount(), 0);
            continue;
        }
        QCOMPARE(login.shownError(), QStringLiteral("Invalid verification code."));
        const QList<RecordedRequest> verifies = requestsTo(kVerify);
        QCOMPARE(verifies.size(), 1);
        // " 123456 " goes out as "123456"; email and challenge_token come from the sign-in step
        // that came before.
        QCOMPARE(verifies.first().body,
            QByteArray(R"({"email":"agent@tavro.test","challenge_token":"ch-1",)"
                       R"("otp":"123456","device_id":"WIN-DESKTOP-TAVRO"})"));
        QVERIFY(!verifies.first().hasHeader("Authorization"));
    }
}

void LoginViewScriptedTest::resendShowsWhatTheServerSaid_data()
{
    // Each row pairs the resend answer with the start of the info text expected; 967 compares by
    // prefix.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("info");

    // With no message, the screen falls back to its own success text.
    QTest::newRow("sent, no message") << 200 << QByteArray(R"({"status":"success"})")
                                      << "A new login OTP has been sent to your email.";
    QTest::newRow("sent, with message")
        << 200 << QByteArray(R"({"status":"success","message":"Code sent again."})")
        << "Code sent again.";
    // A 429 with an empty object gives the default refusal text.
    QTest::newRow("refused, no message") << 429 << QByteArray("{}") << "Could not resend OTP.";
    QTest::newRow("refused, with message")
        << 422 << QByteArray(R"({"message":"Too many codes requested. Please sign in again."})")
        << "Too many codes requested. Please sign in again.";
    // A 200 with an HTML body counts as a network error; the prefix check allows whatever detail
    // follows.
    QTest::newRow("html") << 200 << QByteArray("<html>oops</html>") << "Network error: ";
}

void LoginViewScriptedTest::resendShowsWhatTheServerSaid()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, info);
    _server.route("POST", kLogin, json(200, kOtpRequired));
    _server.route("POST", kResend, json(status, body));
    const LoginProbe login = openAlone();
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());

    click(login.resend());
    // Waits for the request first, then for the text, because the info line changes only once the
    // answer is in.
    QVERIFY(waitFor([&] { return requestsTo(kResend).size() == 1; }));
    QVERIFY(waitFor([&] { return login.shownInfo().startsWith(info); }));
    // The resend body names the email used to sign in.
    QCOMPARE(bodyOf(requestsTo(kResend).first()).value(QStringLiteral("email")).toString(),
        QStringLiteral("agent@tavro.test"));
    // Whatever the answer, the screen stays on the code step.
    QVERIFY(login.view->isCodeStep());
}

void LoginViewScriptedTest::badAnswersShowAMessageAndKeepTheFields_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("error");
    // exact chooses between equality and a prefix that must be followed by more text.
    QTest::addColumn<bool>("exact");

    QTest::newRow("html page") << 200 << QByteArray("text/html")
                               << QByteArray("<html><body>Gateway</body></html>") << false
                               << "Network error: " << false;
    // A proxy's HTML page with 502: the text names the status instead of showing the page.
    QTest::newRow("a proxy's error page")
        << 502 << QByteArray("text/html") << QByteArray("<h1>Bad Gateway</h1>") << false
        << "Network error: the server answered 502 Bad Gateway" << true;
    // A JSON refusal without a message falls back to "Login failed (HTTP 422)".
    QTest::newRow("refused without message")
        << 422 << QByteArray("application/json") << QByteArray(R"({"status":"error"})") << false
        << "Login failed (HTTP 422)" << true;
    QTest::newRow("server error with message")
        << 503 << QByteArray("application/json")
        << QByteArray(R"({"status":"error","message":"Maintenance until 10:00."})") << false
        << "Maintenance until 10:00." << true;
    // A success without a token counts as a network error, not as a sign-in.
    QTest::newRow("success without token")
        << 200 << QByteArray("application/json") << QByteArray(R"({"status":"success","data":{}})")
        << false << "Network error: " << false;
    // Status, type and body are unused here: cut selects ScriptedResponse::cut() below.
    QTest::newRow("connection cut")
        << 0 << QByteArray() << QByteArray() << true << "Network error: " << false;
}

void LoginViewScriptedTest::badAnswersShowAMessageAndKeepTheFields()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, cut);
    QFETCH(QString, error);
    QFETCH(bool, exact);
    _server.route("POST", kLogin,
        cut ? ScriptedResponse::cut() : ScriptedResponse::raw(status, contentType, body));
    const LoginProbe login = openAlone();
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    // In prefix mode the shown error must also be longer than the prefix, so a bare "Network
    // error: " with no detail fails the row.
    if (exact)
        QCOMPARE(login.shownError(), error);
    else
        QVERIFY2(login.shownError().startsWith(error) && login.shownError().size() > error.size(),
            qPrintable(login.shownError()));
    // After any bad answer the typed values stay, the button works again, the step is still
    // credentials, and no heartbeat went out.
    QCOMPARE(login.email()->text(), QStringLiteral("agent@tavro.test"));
    QCOMPARE(login.password()->text(), QStringLiteral("pw"));
    QVERIFY(login.submit()->isEnabled());
    QVERIFY(!login.submit()->isBusy());
    QVERIFY(!login.view->isCodeStep());
    QVERIFY(requestsTo(kHeartbeat).isEmpty());
    // Only the "html page" row saves a screenshot.
    if (QTest::currentDataTag() == QLatin1String("html page"))
        QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_html_answer")).isEmpty());
}

void LoginViewScriptedTest::unusableSettingsAreSaidBeforeSignIn()
{
    // Plain http to another machine and a CA bundle that is not there: both on screen at once,
    // and signing in sends nothing.
    qputenv("TAVRO_API_BASE_URL", "http://crm.example.com");
    qputenv("TAVRO_CA_CERTS", "/nonexistent/tavro-ca.pem");
    // The guard unsets both variables and resets ApiService again when the slot ends, even after a
    // failed check, so later slots see neither setting.
    const auto restore = qScopeGuard([] {
        qunsetenv("TAVRO_API_BASE_URL");
        qunsetenv("TAVRO_CA_CERTS");
        ApiService::instance()->resetForTests();
    });
    // Reset after the variables are set and before the screen opens, since the problems are
    // expected on screen right away.
    ApiService::instance()->resetForTests();
    const LoginProbe login = openAlone();
    const QString shown = login.shownError();
    QVERIFY2(shown.startsWith(QStringLiteral("http://crm.example.com is plain http")),
        qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("Use https://crm.example.com (or set "
                                          "TAVRO_ALLOW_INSECURE_HTTP=1 to allow plain http)")));
    QVERIFY(shown.contains(
        QStringLiteral("TAVRO_CA_CERTS names /nonexistent/tavro-ca.pem, which does not exist")));
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_unusable_settings")).isEmpty());

    // Signing in keeps the settings message and sends nothing to the scripted server.
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    QVERIFY2(login.shownError().startsWith(QStringLiteral("http://crm.example.com is plain http")),
        qPrintable(login.shownError()));
    QCOMPARE(_server.requestCount(), 0);
}

void LoginViewScriptedTest::serverDownShowsNetworkError()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Closing frees the port again, so a connection to it finds no listener.
    probe.close();
    // Overrides the origin init set for this slot only.
    ApiService::instance()->baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const LoginProbe login = openAlone();
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    QVERIFY2(login.shownError().startsWith(QStringLiteral("Network error: ")),
        qPrintable(login.shownError()));
    QCOMPARE(login.email()->text(), QStringLiteral("agent@tavro.test"));
    QCOMPARE(login.password()->text(), QStringLiteral("pw"));
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_server_down")).isEmpty());
}

void LoginViewScriptedTest::slowServerKeepsTheWindowAliveUntilTheDeadline()
{
    // hang never answers, so only the client's own time limit can end the request.
    _server.route("POST", kLogin, ScriptedResponse::hang());
    const LoginProbe login = openAlone();
    QElapsedTimer clock;
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    // Started after signIn returns, so the lower bound below measures from the click.
    clock.start();

    // Busy and disabled at once after the click, before any answer.
    QVERIFY(login.submit()->isBusy());
    QVERIFY(!login.submit()->isEnabled());
    Spinner *spinner = login.submit()->spinner();
    QVERIFY(spinner->isVisible());
    // The event loop keeps running: the spinner turns and timers fire while the request waits.
    bool timerFired = false;
    // Both the timer and a turning spinner need the event loop running while the request waits;
    // waitFor spins it for up to three seconds.
    QTimer::singleShot(200, login.view, [&] { timerFired = true; });
    const int angle = spinner->angle();
    QVERIFY(waitFor([&] { return timerFired && spinner->angle() != angle; }, 3000));
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_loading")).isEmpty());
    QCOMPARE(login.email()->text(), QStringLiteral("agent@tavro.test"));
    QCOMPARE(login.password()->text(), QStringLiteral("pw"));
    QVERIFY(login.shownError().isEmpty());

    // Waits up to 25 s; the 11.5 s lower bound shows the request ended at the client's limit and
    // not earlier.
    QVERIFY(login.waitUntilIdle(25000));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 11500, qPrintable(QString::number(waited)));
    QVERIFY2(login.shownError().startsWith(QStringLiteral("Network error: ")),
        qPrintable(login.shownError()));
    QCOMPARE(login.email()->text(), QStringLiteral("agent@tavro.test"));
    QCOMPARE(login.password()->text(), QStringLiteral("pw"));
    QVERIFY(login.submit()->isEnabled());
    // The spinner is hidden again once the request has ended.
    QVERIFY(!spinner->isVisible());
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_timed_out")).isEmpty());
}

void LoginViewScriptedTest::closingTheScreenDuringARequestIsSafe()
{
    // The 300 ms delay lets the screen be deleted after the request is received but before the
    // answer arrives.
    _server.route("POST", kLogin, json(200, kOtpRequired).withDelay(300));
    const LoginProbe login = openAlone();
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    // Waiting for the recorded request makes sure it is in flight before the screen goes.
    QVERIFY(waitFor([&] { return _server.requestCount() == 1; }));
    _alone.reset();
    // The answer arrives for a screen that is gone: nothing may touch it.
    QTest::qWait(700);
    // ApiService outlives the screen and still takes the answer: otpRequired is set from it after
    // the 700 ms wait.
    QVERIFY(ApiService::instance()->otpRequired);
}

void LoginViewScriptedTest::connectionLineFollowsTheServer()
{
    // Green with the fixed text only while the server answers; red, saying so, when it does not;
    // and back to green once it answers again.
    const QString down = closedOrigin();
    ApiService::instance()->baseUrl = down;
    const LoginProbe login = openAlone();
    auto *line = findByName<QLabel>(login.view, QStringLiteral("connectedLabel"));
    auto *dot = findByName<StatusDot>(login.view, QStringLiteral("connectedDot"));
    QVERIFY(line && dot);
    // The text names the host only, without the port.
    QVERIFY(waitFor([&] { return line->text() == QStringLiteral("Cannot reach 127.0.0.1"); }));
    QCOMPARE(dot->colour(), theme::color(theme::red500));
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("login_server_unreachable")).isEmpty());

    // Pointing at the scripted server and signing in: even a 401 refusal counts as an answer, so
    // the line turns green.
    ApiService::instance()->baseUrl = _server.baseUrl();
    _server.route("POST", kLogin, json(401, R"({"message":"Invalid credentials."})"));
    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(waitFor([&] { return line->text() == QStringLiteral("Connected to 127.0.0.1"); }));
    QCOMPARE(dot->colour(), theme::color(theme::green500));
    // Screen readers get the same text as the line shows.
    QCOMPARE(line->accessibleName(), line->text());
}

void LoginViewScriptedTest::keyboardOrderAndAccessibleNames()
{
    _server.route("POST", kLogin, json(200, kOtpRequired));
    const LoginProbe login = openAlone();
    // Puts focus on first, presses Tab steps times and records each focused widget, giving steps +
    // 1 entries.
    const auto tabOrderFrom = [](QWidget *first, int steps) {
        QList<QWidget *> order { first };
        first->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        return order;
    };
    // Credentials step order: email, password, the eye button, "Forgot Password?", then submit.
    QCOMPARE(tabOrderFrom(login.email(), 4),
        (QList<QWidget *> {
            login.email(), login.password(), login.eye(), login.forgot(), login.submit() }));
    QCOMPARE(login.email()->accessibleName(), QStringLiteral("Employee Email"));
    QCOMPARE(login.password()->accessibleName(), QStringLiteral("Password"));
    QCOMPARE(login.eye()->accessibleName(), QStringLiteral("Show password"));

    login.signIn(QStringLiteral("agent@tavro.test"), QStringLiteral("pw"));
    QVERIFY(login.waitUntilIdle());
    QVERIFY(login.view->isCodeStep());
    // Code step order: code, resend, change account, then submit.
    QCOMPARE(tabOrderFrom(login.code(), 3),
        (QList<QWidget *> { login.code(), login.resend(), login.changeAccount(), login.submit() }));
    QCOMPARE(login.code()->accessibleName(), QStringLiteral("6-Digit Email Login OTP"));

    // Every field and button a keyboard or screen reader user reaches has a name.
    const ResetProbe reset = openReset(login);
    // static_cast gives both list entries the same QWidget * type.
    for (QWidget *root :
        { static_cast<QWidget *>(login.view), static_cast<QWidget *>(reset.dialog) }) {
        for (QWidget *w : root->findChildren<QWidget *>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
                continue;
            // A button with no accessible name passes when its shown text is not blank.
            const auto *button = qobject_cast<QAbstractButton *>(w);
            const QString name = button && button->accessibleName().isEmpty() ? shownText(button)
                                                                              : w->accessibleName();
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(w->objectName()));
        }
    }
}

void LoginViewScriptedTest::resetRuleIsCheckedBeforeSending_data()
{
    // Each row breaks one rule: a five-digit code, a five-character password, a confirmation
    // differing in case or by a trailing blank (compared as typed), or nothing typed.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");

    QTest::newRow("five-digit code") << "12345"
                                     << "secret"
                                     << "secret";
    QTest::newRow("five-character password") << "123456"
                                             << "short"
                                             << "short";
    QTest::newRow("confirmation differs") << "123456"
                                          << "secret"
                                          << "secreT";
    QTest::newRow("confirmation with a trailing blank") << "123456"
                                                        << "secret"
                                                        << "secret ";
    QTest::newRow("nothing typed") << ""
                                   << ""
                                   << "";
}

void LoginViewScriptedTest::resetRuleIsCheckedBeforeSending()
{
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    const LoginProbe login = openAlone();
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    const ResetProbe reset = openReset(login);
    click(reset.haveOtp());
    reset.fillCodeStep(code, password, confirmation);
    click(reset.primary());
    QCOMPARE(reset.shownMessage(),
        QStringLiteral("Enter valid 6-digit OTP and matching 6+ char passwords."));
    QCOMPARE(reset.message()->kind(), NoticeBox::Kind::SoftError);
    QVERIFY(!reset.dialog->isBusy());
    QVERIFY(reset.dialog->isVisible());
    // Gives any stray request 50 ms to arrive before the zero count is checked.
    QTest::qWait(50);
    QCOMPARE(_server.requestCount(), 0);
}

void LoginViewScriptedTest::resetWithoutServerMessagesUsesDefaults()
{
    _server.route("POST", kForgot, json(200, R"({"status":"success"})"));
    // The 300 ms delay keeps the reset request out long enough to see the busy state.
    _server.route("POST", kReset, json(200, R"({"status":"success"})").withDelay(300));
    const LoginProbe login = openAlone();
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    const ResetProbe reset = openReset(login);
    // Guarded because the dialog is deleted once it closes.
    QPointer<PasswordResetDialog> dialog = reset.dialog;

    // Enter in the e-mail field sends the request, like the primary button.
    QTest::keyClick(reset.email(), Qt::Key_Return);
    QVERIFY(waitFor([&] { return dialog->isCodeStep(); }));
    QCOMPARE(
        reset.shownMessage(), QStringLiteral("A 6-digit password reset OTP has been emailed."));
    QCOMPARE(reset.message()->kind(), NoticeBox::Kind::Success);
    // After the emailed message, focus moves to the code field.
    QVERIFY(waitFor([&] { return reset.code()->hasFocus(); }));
    QCOMPARE(requestsTo(kForgot).first().body, QByteArray(R"({"email":"agent@tavro.test"})"));

    // New passwords go out exactly as typed, blanks included.
    reset.fillCodeStep(
        QStringLiteral("654321"), QStringLiteral(" pass 1 "), QStringLiteral(" pass 1 "));
    click(reset.primary());
    // Busy at once after the click.
    QVERIFY(reset.dialog->isBusy());
    QVERIFY(reset.primary()->spinner()->isVisible());
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("reset_busy")).isEmpty());
    // Either hidden or already deleted counts as closed.
    QVERIFY(waitFor([&] { return !dialog || !dialog->isVisible(); }));
    Toast *toast = Toast::find(login.view);
    QVERIFY(toast && toast->isVisible());
    QCOMPARE(toast->text(), QStringLiteral("Password updated!"));
    QCOMPARE(toast->colour(), theme::color(theme::toastGreen));
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("reset_password_updated_toast")).isEmpty());

    const QList<RecordedRequest> resets = requestsTo(kReset);
    QCOMPARE(resets.size(), 1);
    // Both passwords go out with their blanks; the email field's value from the first step is
    // reused.
    QCOMPARE(resets.first().body,
        QByteArray(R"({"email":"agent@tavro.test","otp":"654321","password":" pass 1 ",)"
                   R"("password_confirmation":" pass 1 "})"));
    QVERIFY(!resets.first().hasHeader("Authorization"));
    // The dialog is deleted, and the screen no longer reports one.
    QVERIFY(waitFor([&] { return dialog.isNull(); }));
    QVERIFY(!login.view->resetDialog());
}

void LoginViewScriptedTest::resetRequestRefusedWithoutMessage()
{
    // A 500 without a message falls back to the dialog's own text; the dialog stays on the email
    // step with the field usable.
    _server.route("POST", kForgot, json(500, R"({"status":"error"})"));
    const LoginProbe login = openAlone();
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    const ResetProbe reset = openReset(login);
    click(reset.primary());
    QVERIFY(waitFor([&] { return !reset.dialog->isBusy(); }));
    QCOMPARE(reset.shownMessage(), QStringLiteral("Could not send password reset OTP."));
    QCOMPARE(reset.message()->kind(), NoticeBox::Kind::SoftError);
    QVERIFY(!reset.dialog->isCodeStep());
    QVERIFY(reset.email()->isEnabled());
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("reset_request_failed")).isEmpty());
}

void LoginViewScriptedTest::resetConfirmationRefusedKeepsTheDialog()
{
    _server.route("POST", kReset,
        json(422, R"({"status":"error","message":"Invalid or expired reset code."})"));
    const LoginProbe login = openAlone();
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    const ResetProbe reset = openReset(login);
    click(reset.haveOtp());
    reset.fillCodeStep(
        QStringLiteral("111111"), QStringLiteral("secret"), QStringLiteral("secret"));
    click(reset.primary());
    QVERIFY(waitFor([&] { return !reset.dialog->isBusy(); }));
    // The server's message is shown as is, the dialog stays open with its fields, and no toast
    // appears.
    QCOMPARE(reset.shownMessage(), QStringLiteral("Invalid or expired reset code."));
    QCOMPARE(reset.message()->kind(), NoticeBox::Kind::SoftError);
    QVERIFY(reset.dialog->isVisible());
    QVERIFY(reset.primary()->isEnabled());
    QCOMPARE(reset.newPassword()->text(), QStringLiteral("secret"));
    QVERIFY(!Toast::find(login.view) || !Toast::find(login.view)->isVisible());
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("reset_confirm_refused")).isEmpty());
}

void LoginViewScriptedTest::haveOtpSkipsTheRequest()
{
    // The sign-in email is left empty, so the dialog opens with an empty address and focus on it.
    const LoginProbe login = openAlone();
    const ResetProbe reset = openReset(login);
    QVERIFY(reset.email()->text().isEmpty());
    QVERIFY(waitFor([&] { return reset.email()->hasFocus(); }));
    click(reset.haveOtp());
    QVERIFY(reset.dialog->isCodeStep());
    QVERIFY(!isShown(reset.haveOtp()));
    QCOMPARE(shownText(reset.primary()), QStringLiteral("Update Password"));
    // No address yet: the field stays open for it, and nothing is sent without it.
    QVERIFY(reset.email()->isEnabled());
    QVERIFY(reset.email()->hasFocus());
    reset.fillCodeStep(
        QStringLiteral("123456"), QStringLiteral("secret"), QStringLiteral("secret"));
    click(reset.primary());
    // Submitting without an address puts focus back on the email field and sends nothing.
    QVERIFY(reset.email()->hasFocus());
    QTest::qWait(50);
    QCOMPARE(_server.requestCount(), 0);
    QVERIFY(!saveScreenshot(login.view, QStringLiteral("reset_have_otp")).isEmpty());
}

void LoginViewScriptedTest::resetDialogClosesOnOutsideClickAndEscape()
{
    const LoginProbe login = openAlone();
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    typeInto(login.password(), QStringLiteral("pw"));
    // The same checks run for each of the three ways to close the dialog.
    for (const char *how : { "outside", "escape", "cancel" }) {
        QPointer<PasswordResetDialog> dialog = openResetDialog(login);
        QVERIFY(dialog && dialog->isVisible());
        // Opening again while one is open returns the same instance.
        QCOMPARE(openResetDialog(login), dialog.data()); // a second click opens no second one
        // The click lands at (3, 3) in the dialog widget's own coordinates; it is expected to
        // close the dialog like Escape and Cancel.
        if (qstrcmp(how, "outside") == 0)
            QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        else if (qstrcmp(how, "escape") == 0)
            QTest::keyClick(ResetProbe { dialog }.email(), Qt::Key_Escape);
        else
            click(ResetProbe { dialog }.cancel());
        // The QPointer goes null only when the dialog is deleted, so hiding alone fails this wait.
        QVERIFY2(waitFor([&] { return dialog.isNull(); }), how);
        QCOMPARE(login.email()->text(), QStringLiteral("agent@tavro.test"));
        QCOMPARE(login.password()->text(), QStringLiteral("pw"));
    }
    // None of the three ways sends a request.
    QCOMPARE(_server.requestCount(), 0);
}

void LoginViewScriptedTest::slowResetRequestEndsAtItsDeadline()
{
    // The forgot-password request never gets an answer, so the dialog's own limit must end it.
    _server.route("POST", kForgot, ScriptedResponse::hang());
    const LoginProbe login = openAlone();
    typeInto(login.email(), QStringLiteral("agent@tavro.test"));
    const ResetProbe reset = openReset(login);
    QElapsedTimer clock;
    click(reset.primary());
    clock.start();
    QVERIFY(reset.dialog->isBusy());
    QVERIFY(!reset.primary()->isEnabled());
    const int angle = reset.primary()->spinner()->angle();
    QVERIFY(waitFor([&] { return reset.primary()->spinner()->angle() != angle; }, 3000));

    QVERIFY(waitFor([&] { return !reset.dialog->isBusy(); }, 20000));
    // A 7.5 s lower bound, against the 11.5 s asserted for sign-in.
    QVERIFY2(clock.elapsed() >= 7500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(reset.shownMessage().startsWith(QStringLiteral("Network error: ")),
        qPrintable(reset.shownMessage()));
    QCOMPARE(reset.email()->text(), QStringLiteral("agent@tavro.test"));
    // After the timeout the dialog keeps the address and stays on the email step.
    QVERIFY(!reset.dialog->isCodeStep());
}

QTEST_MAIN(LoginViewScriptedTest)
#include "login_view_scripted_test.moc"
