// Sign-in, e-mail OTP, password reset and sessions against the real crm-server.
#include "api_client.h"
#include "crm_server_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest>

using namespace tavro::test;

namespace {

// Tests sign-in, the e-mail code second step, sessions, tokens and password reset against a real
// server process. Most tests share the server started in initTestCase. Tests whose throttling or
// failure counters must start empty, or that need special options, start their own process. Codes
// are read from the server's outbox through latestCode, and outboxCount shows whether a mail was
// sent. Raw HTTP helpers send requests from chosen loopback addresses and keep connections open
// for the flood, so the server's per-address handling can be exercised.
const QString kAgent = QStringLiteral("agent@tavro.test");
// This account's sign-in answers otp_required and needs the code step.
const QString kOtpAgent = QStringLiteral("otp.agent@tavro.test");
// On the shared server this account's password is changed by
// passwordResetReplacesPasswordAndEndsSessions. Later tests that sign it in with the demo password
// start their own server.
const QString kSecondAgent = QStringLiteral("second.agent@tavro.test");
// An account and an address nobody has: every answer must be the same for both.
const QString kKnownAndUnknown[2] = { kAgent, QStringLiteral("nobody.here@tavro.test") };

// The fixed device_id is sent with every sign-in, alongside the e-mail and password.
QJsonObject credentials(const QString &email, const QString &password)
{
    return { { QStringLiteral("email"), email }, { QStringLiteral("password"), password },
        { QStringLiteral("device_id"), QStringLiteral("WIN-DESKTOP-TAVRO") } };
}

// The challenge is a QJsonValue, so rows can send null, an empty string or a made-up value in its
// place.
QJsonObject otpBody(const QString &email, const QJsonValue &challenge, const QString &otp)
{
    return { { QStringLiteral("email"), email }, { QStringLiteral("challenge_token"), challenge },
        { QStringLiteral("otp"), otp },
        { QStringLiteral("device_id"), QStringLiteral("WIN-DESKTOP-TAVRO") } };
}

// A six-digit code guaranteed to differ from the real one.
QString wrongCode(const QString &right)
{
    // A result that cannot match: "000000" becomes "111111", and every other code becomes
    // "000000". Both are six digits, so the guess has the right format.
    return right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

// Builds a complete HTTP/1.1 POST with a JSON body and a matching Content-Length. With close set,
// the server ends the connection after answering, which is what the readers wait for. Without it,
// the connection stays open for the next request, as the flood needs.
QByteArray postRequest(const QString &path, const QJsonObject &body, bool close)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST " + path.toLatin1() + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        + (close ? "Connection: close\r\n" : "")
        + "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// Status and message of one POST sent from a given loopback address (the server tells clients
// apart by address), or 0 when no answer came.
QPair<int, QString> postFrom(
    const QString &baseUrl, const QString &from, const QString &path, const QJsonObject &body)
{
    // Returns {0, empty} when binding, connecting or parsing fails, so callers see a status no
    // real answer has.
    const QUrl base(baseUrl);
    QTcpSocket socket;
    // Binding before connecting makes the server see this loopback address as the request's
    // source.
    if (!socket.bind(QHostAddress(from)))
        return { 0, {} };
    socket.connectToHost(base.host(), quint16(base.port()));
    if (!socket.waitForConnected(3000))
        return { 0, {} };
    socket.write(postRequest(path, body, true));
    QByteArray answer;
    QDeadlineTimer deadline(30000);
    // Reads until the server closes the connection or 30 seconds pass. The request was sent with
    // Connection: close.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || bodyAt < 0)
        return { 0, {} };
    // The status is read from offset 9, just after "HTTP/1.1 ". The message is taken from the JSON
    // body, and a body that is not JSON gives an empty message.
    return { answer.mid(9, 3).toInt(),
        QJsonDocument::fromJson(answer.mid(bodyAt + 4))
            .object()
            .value(QStringLiteral("message"))
            .toString() };
}

// Connections from one loopback address that send a wrong-password sign-in, then another as
// soon as each answer is in, for as long as the object lives.
class SignInFlood : public QObject {
public:
    // Each socket is bound to the given address, sends the wrong-password request once it
    // connects, and then sends another after each complete answer. The sockets are children of
    // this object, so destroying the flood ends it.
    SignInFlood(const QString &baseUrl, const QString &from, const QString &email, int connections)
        : _request(postRequest(QStringLiteral("/api/v1/auth/login"),
            credentials(email, QStringLiteral("not-the-password")), false))
    {
        const QUrl base(baseUrl);
        for (int i = 0; i < connections; ++i) {
            auto *socket = new QTcpSocket(this);
            socket->bind(QHostAddress(from));
            // The socket is the connection context, so both lambdas stop when the socket is
            // deleted.
            connect(socket, &QTcpSocket::connected, socket,
                [this, socket] { socket->write(_request); });
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { take(socket); });
            // The requests leave out Connection: close, so one connection carries every request of
            // its own loop.
            socket->connectToHost(base.host(), quint16(base.port()));
        }
    }

    int answers() const { return _answers; }

private:
    // Collects bytes for each socket until a whole answer (head plus Content-Length bytes of body)
    // is present, counts it, and sends the next request. The loop handles several answers that
    // arrive in one read.
    void take(QTcpSocket *socket)
    {
        QByteArray &pending = _pending[socket];
        pending += socket->readAll();
        for (;;) {
            const qsizetype headEnd = pending.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // The search runs on a lowercased copy, so the header matches in any case. ASCII
            // lowercasing keeps the offsets valid for the original bytes.
            const qsizetype at = pending.toLower().indexOf("content-length: ");
            const qsizetype length
                = at < 0 ? 0 : pending.mid(at + 16, 12).split('\r').first().toLongLong();
            // The body is not complete yet, so the code waits for more bytes and keeps what it
            // has.
            if (pending.size() < headEnd + 4 + length)
                return;
            pending.remove(0, headEnd + 4 + length);
            ++_answers;
            socket->write(_request);
        }
    }

    QByteArray _request;
    // Bytes already received but not yet parsed, kept per socket.
    QHash<QTcpSocket *, QByteArray> _pending;
    int _answers = 0;
};

} // namespace

// Most tests use the shared server; each test builds its own clients.
class ServerIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pingAnswersWithHost();
    void loginWithoutOtpGivesTokenAndUser();
    void loginRefusals_data();
    void loginRefusals();
    void otpLoginWithCodeFromOutbox();
    void fiveWrongCodesKillTheChallenge();
    void resendIssuesNewChallengeAndCode();
    void secondStepNeedsItsChallenge_data();
    void secondStepNeedsItsChallenge();
    void logoutRevokesToken();
    void unusedSessionsEndSlidingly();
    void badTokens_data();
    void badTokens();
    void heartbeatNeedsToken();
    void forgotPasswordDoesNotRevealAccounts();
    void passwordResetReplacesPasswordAndEndsSessions();
    void resetsInFlightDoNotHoldUpOtherRequests();
    void repeatedWrongPasswordsSlowDownButNeverLock();
    void signInIsNotHeldUpByAFloodFromElsewhere_data();
    void signInIsNotHeldUpByAFloodFromElsewhere();
    void abandonedSignInsDoNotHoldUpTheNext();
    void resetCodesAnswerAlikeForUnknownAccounts();
    void aStrangerCannotStopTheOwnersReset();
    void codesAndTokensNeverReachTheLog();

private:
    // Returns the whole reply, so tests can check the status, envelope and message of refusals as
    // well as of successes.
    ApiReply login(ApiClient &client, const QString &email, const QString &password)
    {
        return client.post(QStringLiteral("/api/v1/auth/login"), credentials(email, password));
    }

    CrmServerProcess _server;
};

void ServerIdentityTest::initTestCase()
{
    QVERIFY(_server.start());
}

void ServerIdentityTest::pingAnswersWithHost()
{
    // Sent without signing in.
    ApiClient client(_server.baseUrl());
    const ApiReply reply = client.get(QStringLiteral("/api/v1/ping"));
    QCOMPARE(reply.status, 200);
    QVERIFY(!reply.json().value(QStringLiteral("host")).toString().isEmpty());
}

void ServerIdentityTest::loginWithoutOtpGivesTokenAndUser()
{
    ApiClient client(_server.baseUrl());
    const ApiReply reply = login(client, kAgent, CrmServerProcess::demoPassword());
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.envelopeStatus(), QStringLiteral("success"));
    const QString token = reply.data().value(QStringLiteral("token")).toString();
    // The existing comment explains the length; a different token format would change it.
    QCOMPARE(token.size(), 43); // 32 random bytes, base64url
    const QJsonObject user = reply.data().value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("Amira Khan"));
    QCOMPARE(user.value(QStringLiteral("email")).toString(), kAgent);
    QVERIFY(!user.value(QStringLiteral("phone")).toString().isEmpty());
    QVERIFY(
        user.value(QStringLiteral("permissions")).toArray().contains(QStringLiteral("calls.make")));

    client.setToken(token);
    const ApiReply me = client.get(QStringLiteral("/api/v1/auth/me"));
    QCOMPARE(me.status, 200);
    QCOMPARE(me.envelopeStatus(), QStringLiteral("success"));
    // /auth/me returns the same user object as the sign-in did.
    QCOMPARE(me.data().value(QStringLiteral("user")).toObject(), user);

    // Two sign-ins are two sessions with different tokens.
    ApiClient other(_server.baseUrl());
    // A second sign-in by the same agent gets a different token.
    QVERIFY(other.login(kAgent, CrmServerProcess::demoPassword()) != token);
}

// Raw bodies, so malformed and wrongly typed JSON can be sent. A credential mismatch gives 401, a
// wrong shape or type gives 422, and unparseable JSON gives 400.
void ServerIdentityTest::loginRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray password = CrmServerProcess::demoPassword().toUtf8();
    QTest::newRow("wrong password")
        << QByteArray(R"({"email":"agent@tavro.test","password":"nope"})") << 401;
    QTest::newRow("unknown account")
        << QByteArray(R"({"email":"nobody@tavro.test","password":")" + password + R"("})") << 401;
    // The password is not trimmed: the right password padded with spaces is a wrong password.
    QTest::newRow("password with spaces around it")
        << QByteArray(R"({"email":"agent@tavro.test","password":" )" + password + R"( "})") << 401;
    QTest::newRow("missing password") << QByteArray(R"({"email":"agent@tavro.test"})") << 422;
    QTest::newRow("missing email") << QByteArray(R"({"password":")" + password + R"("})") << 422;
    QTest::newRow("password as number")
        << QByteArray(R"({"email":"agent@tavro.test","password":12345678})") << 422;
    QTest::newRow("email as list")
        << QByteArray(R"({"email":["agent@tavro.test"],"password":"x"})") << 422;
    QTest::newRow("array body") << QByteArray(R"(["agent@tavro.test"])") << 422;
    QTest::newRow("not json") << QByteArray("email=agent@tavro.test") << 400;
    QTest::newRow("truncated json") << QByteArray(R"({"email":"agent@tavro.test","pass)") << 400;
}

void ServerIdentityTest::loginRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    ApiClient client(_server.baseUrl());
    const ApiReply reply = client.send("POST", QStringLiteral("/api/v1/auth/login"), body);
    QCOMPARE(reply.status, status);
    // The body is printed if there is no message, so a bare refusal is easy to see.
    QVERIFY2(!reply.message().isEmpty(), reply.body.constData());
    // No refusal may carry a token.
    QVERIFY(!reply.data().contains(QStringLiteral("token")));
}

void ServerIdentityTest::otpLoginWithCodeFromOutbox()
{
    ApiClient client(_server.baseUrl());
    const ApiReply first = login(client, kOtpAgent, CrmServerProcess::demoPassword());
    QCOMPARE(first.status, 200);
    // The first step answers 200 with an otp_required envelope, a challenge and no token.
    QCOMPARE(first.envelopeStatus(), QStringLiteral("otp_required"));
    QVERIFY(!first.data().contains(QStringLiteral("token")));
    const QString challenge = first.data().value(QStringLiteral("challenge_token")).toString();
    QVERIFY(!challenge.isEmpty());
    // The masked address keeps only the first and last letters of the local part, followed by the
    // domain.
    QCOMPARE(first.data().value(QStringLiteral("masked_email")).toString(),
        QStringLiteral("o***t@tavro.test"));

    // The code is taken from the server's outbox, as the agent would read it from the mail.
    const QString code = _server.latestCode(kOtpAgent);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());

    const ApiReply verified = client.post(
        QStringLiteral("/api/v1/auth/verify-login-otp"), otpBody(kOtpAgent, challenge, code));
    QCOMPARE(verified.status, 200);
    QCOMPARE(verified.envelopeStatus(), QStringLiteral("success"));
    client.setToken(verified.data().value(QStringLiteral("token")).toString());
    QCOMPARE(verified.data()
                 .value(QStringLiteral("user"))
                 .toObject()
                 .value(QStringLiteral("name"))
                 .toString(),
        QStringLiteral("Leo Martin"));
    QCOMPARE(client.get(QStringLiteral("/api/v1/auth/me")).status, 200);

    // A code works once.
    ApiClient again(_server.baseUrl());
    const ApiReply replay = again.post(
        QStringLiteral("/api/v1/auth/verify-login-otp"), otpBody(kOtpAgent, challenge, code));
    QCOMPARE(replay.status, 422);
    QVERIFY(!replay.message().isEmpty());
}

// Attempts 1 to 4 with a wrong code give 422 with a fixed message. The fifth gives 429, and after
// that the challenge refuses even the right code and a resend. A new sign-in gets a new challenge
// and code that work.
void ServerIdentityTest::fiveWrongCodesKillTheChallenge()
{
    ApiClient client(_server.baseUrl());
    const QString challenge = login(client, kOtpAgent, CrmServerProcess::demoPassword())
                                  .data()
                                  .value(QStringLiteral("challenge_token"))
                                  .toString();
    const QString code = _server.latestCode(kOtpAgent);
    // The same wrong code every time, so only the attempt count changes between requests.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const ApiReply wrong = client.post(QStringLiteral("/api/v1/auth/verify-login-otp"),
            otpBody(kOtpAgent, challenge, wrongCode(code)));
        QCOMPARE(wrong.status, 422);
        QCOMPARE(wrong.message(), QStringLiteral("Invalid verification code."));
    }
    const ApiReply fifth = client.post(QStringLiteral("/api/v1/auth/verify-login-otp"),
        otpBody(kOtpAgent, challenge, wrongCode(code)));
    QCOMPARE(fifth.status, 429);
    QVERIFY(!fifth.message().isEmpty());

    // Dead: the right code no longer opens it, and it cannot be revived by a resend.
    const ApiReply right = client.post(
        QStringLiteral("/api/v1/auth/verify-login-otp"), otpBody(kOtpAgent, challenge, code));
    QCOMPARE(right.status, 429);
    QVERIFY(!right.data().contains(QStringLiteral("token")));
    const ApiReply resend = client.post(QStringLiteral("/api/v1/auth/resend-login-otp"),
        { { QStringLiteral("email"), kOtpAgent },
            { QStringLiteral("challenge_token"), challenge } });
    QCOMPARE(resend.status, 429);

    // Signing in again starts over.
    const QString fresh = login(client, kOtpAgent, CrmServerProcess::demoPassword())
                              .data()
                              .value(QStringLiteral("challenge_token"))
                              .toString();
    QVERIFY(fresh != challenge);
    // latestCode now returns the code mailed for the new challenge.
    QCOMPARE(client
                 .post(QStringLiteral("/api/v1/auth/verify-login-otp"),
                     otpBody(kOtpAgent, fresh, _server.latestCode(kOtpAgent)))
                 .status,
        200);
}

// A resend replaces the challenge, sends one more mail with a new code, and makes the old
// challenge fail even with its own code.
void ServerIdentityTest::resendIssuesNewChallengeAndCode()
{
    ApiClient client(_server.baseUrl());
    const QString first = login(client, kOtpAgent, CrmServerProcess::demoPassword())
                              .data()
                              .value(QStringLiteral("challenge_token"))
                              .toString();
    // Read before the resend, because latestCode gives only the newest code.
    const QString firstCode = _server.latestCode(kOtpAgent);
    const int mails = _server.outboxCount();

    const ApiReply resend = client.post(QStringLiteral("/api/v1/auth/resend-login-otp"),
        { { QStringLiteral("email"), kOtpAgent }, { QStringLiteral("challenge_token"), first } });
    QCOMPARE(resend.status, 200);
    QCOMPARE(resend.envelopeStatus(), QStringLiteral("success"));
    QVERIFY(!resend.message().isEmpty());
    const QString second = resend.data().value(QStringLiteral("challenge_token")).toString();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    QCOMPARE(_server.outboxCount(), mails + 1);
    const QString secondCode = _server.latestCode(kOtpAgent);

    // The replaced challenge is gone, even with its own code.
    QCOMPARE(client
                 .post(QStringLiteral("/api/v1/auth/verify-login-otp"),
                     otpBody(kOtpAgent, first, firstCode))
                 .status,
        422);
    const ApiReply verified = client.post(
        QStringLiteral("/api/v1/auth/verify-login-otp"), otpBody(kOtpAgent, second, secondCode));
    QCOMPARE(verified.status, 200);
    QVERIFY(!verified.data().value(QStringLiteral("token")).toString().isEmpty());
}

// Challenge values that are not the real challenge: JSON null, no field at all, an empty string,
// and an invented value.
void ServerIdentityTest::secondStepNeedsItsChallenge_data()
{
    QTest::addColumn<QJsonValue>("challenge");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("empty") << QJsonValue(QString());
    QTest::newRow("made up") << QJsonValue(QStringLiteral("not-the-challenge"));
}

// The agent's own verify comes last. If the stranger's requests had spent or replaced the agent's
// challenge, it would fail here.
void ServerIdentityTest::secondStepNeedsItsChallenge()
{
    QFETCH(QJsonValue, challenge);
    ApiClient agent(_server.baseUrl());
    const QString real = login(agent, kOtpAgent, CrmServerProcess::demoPassword())
                             .data()
                             .value(QStringLiteral("challenge_token"))
                             .toString();
    QVERIFY(!real.isEmpty());
    const QString code = _server.latestCode(kOtpAgent);
    // A resend that got through would raise the count checked below.
    const int mailsBefore = _server.outboxCount();

    // Someone who knows only the e-mail address: the right code, many wrong ones and resends
    // without the challenge all fail, and none of them spends or replaces the agent's challenge.
    ApiClient stranger(_server.baseUrl());
    QJsonObject guess = otpBody(kOtpAgent, challenge, code);
    // The "absent" row drops the field itself, rather than sending an undefined value.
    if (challenge.isUndefined())
        guess.remove(QStringLiteral("challenge_token"));
    QCOMPARE(stranger.post(QStringLiteral("/api/v1/auth/verify-login-otp"), guess).status, 422);
    // Only a failure is required here, since the status may move from 422 to 429 as wrong codes
    // pile up.
    for (int i = 0; i < 3; ++i) {
        guess.insert(QStringLiteral("otp"), wrongCode(code));
        QVERIFY(
            stranger.post(QStringLiteral("/api/v1/auth/verify-login-otp"), guess).status >= 400);
    }
    QJsonObject resend { { QStringLiteral("email"), kOtpAgent } };
    if (!challenge.isUndefined())
        resend.insert(QStringLiteral("challenge_token"), challenge);
    QCOMPARE(stranger.post(QStringLiteral("/api/v1/auth/resend-login-otp"), resend).status, 422);
    // No mail went out, so a stranger's resend without the challenge cannot flood the agent's
    // inbox.
    QCOMPARE(_server.outboxCount(), mailsBefore);

    const ApiReply verified = agent.post(
        QStringLiteral("/api/v1/auth/verify-login-otp"), otpBody(kOtpAgent, real, code));
    QCOMPARE(verified.status, 200);
    QVERIFY(!verified.data().value(QStringLiteral("token")).toString().isEmpty());
}

// Starts its own server with a two-second idle limit. Use moves the session's end forward; two and
// a half idle seconds end it; after that the token stays refused.
void ServerIdentityTest::unusedSessionsEndSlidingly()
{
    CrmServerProcess server { CrmServerProcess::Options {
        .extraArgs = { QStringLiteral("--token-idle-seconds"), QStringLiteral("2") } } };
    QVERIFY(server.start());
    ApiClient client(server.baseUrl());
    QVERIFY(!client.login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
    // Used every second, the session outlives its two-second idle limit several times over.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(client.get(QStringLiteral("/api/v1/auth/me")).status, 200);
        QTest::qWait(1000);
    }
    // 2.5 s without use is past the 2 s limit.
    QTest::qWait(2500);
    QCOMPARE(client.get(QStringLiteral("/api/v1/auth/me")).status, 401);
    QCOMPARE(client.get(QStringLiteral("/api/v1/auth/me")).status, 401); // revoked, not revived
    // Signing in again works on the same client after the old session ended.
    QVERIFY(!client.login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
    QCOMPARE(client.get(QStringLiteral("/api/v1/auth/me")).status, 200);
}

// Logging out ends only that session. Another session of the same agent keeps working.
void ServerIdentityTest::logoutRevokesToken()
{
    ApiClient client(_server.baseUrl());
    QVERIFY(!client.login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
    ApiClient otherSession(_server.baseUrl());
    QVERIFY(!otherSession.login(kAgent, CrmServerProcess::demoPassword()).isEmpty());

    QCOMPARE(client.post(QStringLiteral("/api/v1/auth/logout")).status, 200);
    const ApiReply me = client.get(QStringLiteral("/api/v1/auth/me"));
    QCOMPARE(me.status, 401);
    QVERIFY(!me.message().isEmpty());
    // A second logout and a heartbeat with the revoked token both give 401.
    QCOMPARE(client.post(QStringLiteral("/api/v1/auth/logout")).status, 401);
    QCOMPARE(client.post(QStringLiteral("/api/v1/auth/heartbeat")).status, 401);
    // Only that session ends.
    QCOMPARE(otherSession.get(QStringLiteral("/api/v1/auth/me")).status, 200);
}

// Authorization values that must all give 401: absent, empty, an unknown token of the real token's
// length, another scheme, quote-laden text, and a 4000-byte token.
void ServerIdentityTest::badTokens_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("none") << QByteArray();
    QTest::newRow("empty bearer") << QByteArray("Bearer ");
    QTest::newRow("unknown token")
        << QByteArray("Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    QTest::newRow("other scheme") << QByteArray("Basic YWdlbnQ6eA==");
    QTest::newRow("sql text") << QByteArray("Bearer ' OR '1'='1");
    QTest::newRow("huge") << QByteArray("Bearer ") + QByteArray(4000, 'x');
}

// QNetworkAccessManager is used instead of ApiClient, so the Authorization header is exactly the
// row's bytes or is left out.
void ServerIdentityTest::badTokens()
{
    QFETCH(QByteArray, authorization);
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(_server.baseUrl() + QStringLiteral("/api/v1/auth/me")));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waits up to ten seconds for the reply to finish.
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    QVERIFY(!QJsonDocument::fromJson(reply->readAll())
                 .object()
                 .value(QStringLiteral("message"))
                 .toString()
                 .isEmpty());
    // The reply belongs to the manager; deleteLater releases it once control returns to the event
    // loop.
    reply->deleteLater();
}

void ServerIdentityTest::heartbeatNeedsToken()
{
    ApiClient client(_server.baseUrl());
    const QJsonObject beat { { QStringLiteral("status"), QStringLiteral("active") },
        { QStringLiteral("device_id"), QStringLiteral("WIN-DESKTOP-TAVRO") },
        { QStringLiteral("platform"), QStringLiteral("windows") } };
    // Refused before sign-in. The same body then succeeds once signed in, so the 401 came from the
    // missing token and not from the body.
    QCOMPARE(client.post(QStringLiteral("/api/v1/auth/heartbeat"), beat).status, 401);
    client.login(kAgent, CrmServerProcess::demoPassword());
    QCOMPARE(client.post(QStringLiteral("/api/v1/auth/heartbeat"), beat).status, 200);
    // A number where the platform string belongs gives 422.
    QCOMPARE(
        client.post(QStringLiteral("/api/v1/auth/heartbeat"), { { QStringLiteral("platform"), 7 } })
            .status,
        422);
}

// An unknown address gets the same 200 and message as a known one, but no mail. A missing e-mail
// field gives 422.
void ServerIdentityTest::forgotPasswordDoesNotRevealAccounts()
{
    ApiClient client(_server.baseUrl());
    const int mails = _server.outboxCount();
    const ApiReply unknown = client.post(QStringLiteral("/api/v1/auth/forgot-password"),
        { { QStringLiteral("email"), QStringLiteral("nobody@tavro.test") } });
    QCOMPARE(unknown.status, 200);
    QCOMPARE(_server.outboxCount(), mails);
    const ApiReply known = client.post(
        QStringLiteral("/api/v1/auth/forgot-password"), { { QStringLiteral("email"), kAgent } });
    QCOMPARE(known.status, 200);
    QCOMPARE(known.message(), unknown.message());
    QCOMPARE(_server.outboxCount(), mails + 1);
    QCOMPARE(client.post(QStringLiteral("/api/v1/auth/forgot-password"), {}).status, 422);
}

// The reset code is read from the outbox. Refusals do not use it up, the right reset uses it once,
// the agent's existing session ends, and only the new password signs in.
void ServerIdentityTest::passwordResetReplacesPasswordAndEndsSessions()
{
    const QString oldPassword = CrmServerProcess::demoPassword();
    const QString newPassword = QStringLiteral("N3w-secret pass");
    ApiClient session(_server.baseUrl());
    QVERIFY(!session.login(kSecondAgent, oldPassword).isEmpty());

    ApiClient client(_server.baseUrl());
    QCOMPARE(client
                 .post(QStringLiteral("/api/v1/auth/forgot-password"),
                     { { QStringLiteral("email"), kSecondAgent } })
                 .status,
        200);
    // The second argument picks the reset code rather than a sign-in code.
    const QString code = _server.latestCode(kSecondAgent, QStringLiteral("password_reset"));
    QCOMPARE(code.size(), 6);

    const auto reset
        = [&](const QString &otp, const QString &password, const QString &confirmation) {
              return client.post(QStringLiteral("/api/v1/auth/reset-password"),
                  { { QStringLiteral("email"), kSecondAgent }, { QStringLiteral("otp"), otp },
                      { QStringLiteral("password"), password },
                      { QStringLiteral("password_confirmation"), confirmation } });
          };
    // Refusals first; none of them may use up the code.
    QCOMPARE(reset(code, newPassword, QStringLiteral("different")).status, 422);
    QCOMPARE(reset(code, QStringLiteral("short"), QStringLiteral("short")).status, 422);
    const ApiReply wrong = reset(wrongCode(code), newPassword, newPassword);
    QCOMPARE(wrong.status, 422);
    QVERIFY(!wrong.message().isEmpty());

    const ApiReply done = reset(code, newPassword, newPassword);
    QCOMPARE(done.status, 200);
    QCOMPARE(done.envelopeStatus(), QStringLiteral("success"));
    // The same code refused after it has been used.
    QCOMPARE(reset(code, newPassword, newPassword).status, 422); // single use

    // A session that existed before the reset is now rejected.
    QCOMPARE(session.get(QStringLiteral("/api/v1/auth/me")).status, 401);
    ApiClient fresh(_server.baseUrl());
    QCOMPARE(login(fresh, kSecondAgent, oldPassword).status, 401);
    QCOMPARE(login(fresh, kSecondAgent, newPassword).status, 200);
}

void ServerIdentityTest::resetsInFlightDoNotHoldUpOtherRequests()
{
    // Each reset hashes its new password (argon2id, ~100 ms). While three are hashed one after
    // another, a poll repeated as fast as answers come must keep being answered: judged by how many
    // polls land between the first and the last reset answer, not by a time. Were the hashes made
    // on the request thread, a poll could only slip in between two resets.
    CrmServerProcess server;
    // A separate server, so changing these three passwords does not affect the shared server.
    QVERIFY(server.start());
    const QString newPassword = QStringLiteral("Fresh pass 2027");
    const QStringList accounts { kAgent, kOtpAgent, kSecondAgent };
    QStringList codes;
    ApiClient client(server.baseUrl());
    for (const QString &account : accounts) {
        QCOMPARE(client
                     .post(QStringLiteral("/api/v1/auth/forgot-password"),
                         { { QStringLiteral("email"), account } })
                     .status,
            200);
        codes.append(server.latestCode(account, QStringLiteral("password_reset")));
        QCOMPARE(codes.last().size(), 6);
    }

    // Events are recorded in the order answers arrive. Only this order is used for the check.
    QString events; // 'R' a reset answered, 'P' a poll answered
    QList<int> resetStatuses;
    std::function<void()> poll;
    QNetworkAccessManager network; // goes first, while what its replies touch is still there
    for (int i = 0; i < accounts.size(); ++i) {
        QNetworkRequest request(
            QUrl(server.baseUrl() + QStringLiteral("/api/v1/auth/reset-password")));
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject body { { QStringLiteral("email"), accounts.at(i) },
            { QStringLiteral("otp"), codes.at(i) }, { QStringLiteral("password"), newPassword },
            { QStringLiteral("password_confirmation"), newPassword } };
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        // The lambdas capture locals by reference. The connection dies with the reply, and the
        // wait below keeps the locals alive until every reset has answered.
        connect(reply, &QNetworkReply::finished, reply, [&events, &resetStatuses, reply] {
            resetStatuses.append(
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            events.append(QLatin1Char('R'));
            reply->deleteLater();
        });
    }
    // Each ping's answer starts the next ping, so one ping is in flight at a time. The chain stops
    // after all three resets have answered.
    poll = [&] {
        if (resetStatuses.size() == accounts.size())
            return;
        QNetworkReply *reply
            = network.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/api/v1/ping"))));
        connect(reply, &QNetworkReply::finished, reply, [&events, &poll, reply] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                events.append(QLatin1Char('P'));
            reply->deleteLater();
            poll();
        });
    };
    poll();
    QTRY_COMPARE_WITH_TIMEOUT(resetStatuses.size(), accounts.size(), 30000);
    QCOMPARE(resetStatuses, QList<int>({ 200, 200, 200 }));

    // Runs from the first 'R' up to but not including the last 'R'. For example, "PPRPPPPRPPR" has
    // its first R at 2 and its last at 10, so mid(2, 8) gives "RPPPPRPP", which holds 6 polls.
    const QString between = events.mid(events.indexOf(QLatin1Char('R')),
        events.lastIndexOf(QLatin1Char('R')) - events.indexOf(QLatin1Char('R')));
    const qsizetype polls = between.count(QLatin1Char('P'));
    qInfo("polls answered between the first and the last of three resets: %lld", qint64(polls));
    // On failure the full event string is printed, showing where the polls fell.
    QVERIFY2(polls >= 10, qPrintable(events));

    // Every reset took: the new password signs each account in.
    for (const QString &account : accounts)
        QCOMPARE(login(client, account, newPassword).status, 200);
}

void ServerIdentityTest::repeatedWrongPasswordsSlowDownButNeverLock()
{
    // A separate server, so the failure counters start empty.
    CrmServerProcess server;
    QVERIFY(server.start());
    ApiClient client(server.baseUrl());
    // A known and an unknown address get the same answers, slowing down alike: the sixth wrong
    // password waits about a second before it is even checked.
    QList<QPair<int, QString>> answers[2];
    for (int account = 0; account < 2; ++account) {
        qint64 lastMs = 0;
        for (int i = 0; i < 6; ++i) {
            QElapsedTimer took;
            took.start();
            const ApiReply reply
                = login(client, kKnownAndUnknown[account], QStringLiteral("wrong-%1").arg(i));
            // Only the last of the six timings is kept and checked.
            lastMs = took.elapsed();
            answers[account].append({ reply.status, reply.message() });
        }
        QVERIFY2(lastMs >= 900, qPrintable(QString::number(lastMs)));
    }
    // Equal statuses and messages, attempt by attempt, so the answers do not reveal whether an
    // account exists.
    QCOMPARE(answers[0], answers[1]);
    QCOMPARE(answers[0].last().first, 401);
    // Never a lock: the agent's own password still signs in (a little later).
    QCOMPARE(login(client, kAgent, CrmServerProcess::demoPassword()).status, 200);
    // An account with no failures signs in as usual.
    QCOMPARE(login(client, kSecondAgent, CrmServerProcess::demoPassword()).status, 200);
}

void ServerIdentityTest::signInIsNotHeldUpByAFloodFromElsewhere_data()
{
    QTest::addColumn<QString>("account");
    QTest::newRow("the account under attack") << kAgent;
    QTest::newRow("another account") << kSecondAgent;
}

void ServerIdentityTest::signInIsNotHeldUpByAFloodFromElsewhere()
{
    // Forty connections from another address try wrong passwords on the first agent without a
    // pause. The owner's sign-in waits for about one password check of the flood's, and a little
    // for the account's failures, far inside the client's 12 seconds.
    QFETCH(QString, account);
    // A separate server, so failures on the shared server do not weigh on the timing.
    CrmServerProcess server;
    QVERIFY(server.start());
    // Forty keep-alive connections from another loopback address, all trying the first agent's
    // account.
    SignInFlood flood(server.baseUrl(), QStringLiteral("127.0.0.8"), kAgent, 40);
    // Waits until every connection has had at least one answer on average, so the flood is under
    // way before the timed sign-in.
    QTRY_VERIFY_WITH_TIMEOUT(flood.answers() >= 40, 30000); // at full strength
    ApiClient client(server.baseUrl());
    QElapsedTimer took;
    took.start();
    // Sent from the client's default address, not the flood's.
    const ApiReply reply = login(client, account, CrmServerProcess::demoPassword());
    const qint64 ms = took.elapsed();
    qInfo("signed in after %lld ms while the flood had %d answers", ms, flood.answers());
    QCOMPARE(reply.status, 200);
    // Well inside the client's limit even on a machine busy with other work; the sign-in flood
    // benchmark holds the tighter target on a quiet one.
    QVERIFY2(ms < 8000, QByteArray::number(ms));
}

// The timed sign-in comes after 64 abandoned requests and must finish in under three seconds.
void ServerIdentityTest::abandonedSignInsDoNotHoldUpTheNext()
{
    // Sixty-four sign-ins sent from eight addresses, each connection closed right after sending:
    // nobody waits for those answers, so their password checks come after everyone else's.
    CrmServerProcess server;
    QVERIFY(server.start());
    const QUrl base(server.baseUrl());
    std::vector<std::unique_ptr<QTcpSocket>> gone;
    for (int address = 0; address < 8; ++address) {
        for (int i = 0; i < 8; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(address + 1))));
            socket->connectToHost(base.host(), quint16(base.port()));
            QVERIFY(socket->waitForConnected(3000));
            // Keep-alive requests for made-up addresses. The client hangs up right after sending,
            // before any answer.
            socket->write(postRequest(QStringLiteral("/api/v1/auth/login"),
                credentials(QStringLiteral("nobody.%1@tavro.test").arg(i), QStringLiteral("x")),
                false));
            QVERIFY(socket->waitForBytesWritten(3000));
            socket->disconnectFromHost();
            gone.push_back(std::move(socket));
        }
    }
    QTest::qWait(200); // the server has read them all
    ApiClient client(server.baseUrl());
    QElapsedTimer took;
    took.start();
    QCOMPARE(login(client, kAgent, CrmServerProcess::demoPassword()).status, 200);
    // Sixty-four checks ahead of it would take six seconds or more.
    QVERIFY2(took.elapsed() < 3000, QByteArray::number(took.elapsed()));
}

// Own server. Five wrong codes for the real account and for an unknown address give identical
// lists of status and message, and the fifth answer is 429 for both.
void ServerIdentityTest::resetCodesAnswerAlikeForUnknownAccounts()
{
    // Codes asked for an address nobody has are made (and never mailed), so wrong codes are
    // answered alike whether or not the account exists, up to the fifth.
    CrmServerProcess server;
    QVERIFY(server.start());
    ApiClient client(server.baseUrl());
    QList<QPair<int, QString>> answers[2];
    for (int account = 0; account < 2; ++account) {
        QCOMPARE(client
                     .post(QStringLiteral("/api/v1/auth/forgot-password"),
                         { { QStringLiteral("email"), kKnownAndUnknown[account] } })
                     .status,
            200);
        // For the real account this is a code that differs from the mailed one. For the unknown
        // address there is no mail to read, so a fixed guess is used.
        const QString code = account == 0
            ? wrongCode(server.latestCode(kAgent, QStringLiteral("password_reset")))
            : QStringLiteral("000000");
        for (int i = 0; i < 5; ++i) {
            const ApiReply reply = client.post(QStringLiteral("/api/v1/auth/reset-password"),
                { { QStringLiteral("email"), kKnownAndUnknown[account] },
                    { QStringLiteral("otp"), code },
                    { QStringLiteral("password"), QStringLiteral("Another pass 1") },
                    { QStringLiteral("password_confirmation"),
                        QStringLiteral("Another pass 1") } });
            answers[account].append({ reply.status, reply.message() });
        }
    }
    QCOMPARE(answers[0], answers[1]);
    QCOMPARE(answers[0].last().first, 429);
}

void ServerIdentityTest::aStrangerCannotStopTheOwnersReset()
{
    // A stranger asks for the owner's reset codes again and again and guesses wrong codes: the
    // owner, from her own address, still gets a code and resets her password with it.
    CrmServerProcess server;
    QVERIFY(server.start());
    const QString stranger = QStringLiteral("127.0.0.9");
    for (int i = 0; i < 6; ++i)
        QCOMPARE(
            postFrom(server.baseUrl(), stranger, QStringLiteral("/api/v1/auth/forgot-password"),
                { { QStringLiteral("email"), kSecondAgent } })
                .first,
            200);
    // The newest code, so the guesses made from it are wrong codes against the live challenge.
    const QString strangersCode = server.latestCode(kSecondAgent, QStringLiteral("password_reset"));
    const QJsonObject guess { { QStringLiteral("email"), kSecondAgent },
        { QStringLiteral("otp"), wrongCode(strangersCode) },
        { QStringLiteral("password"), QStringLiteral("Stolen pass 1") },
        { QStringLiteral("password_confirmation"), QStringLiteral("Stolen pass 1") } };
    QList<int> guesses;
    for (int i = 0; i < 6; ++i)
        guesses.append(postFrom(
            server.baseUrl(), stranger, QStringLiteral("/api/v1/auth/reset-password"), guess)
                           .first);
    // Four wrong guesses give 422, and the fifth and sixth give 429.
    QCOMPARE(guesses, QList<int>({ 422, 422, 422, 422, 429, 429 }));

    ApiClient owner(server.baseUrl());
    const int mails = server.outboxCount();
    QCOMPARE(owner
                 .post(QStringLiteral("/api/v1/auth/forgot-password"),
                     { { QStringLiteral("email"), kSecondAgent } })
                 .status,
        200);
    // The owner still gets a mail after the stranger's six requests.
    QCOMPARE(server.outboxCount(), mails + 1);
    const QString code = server.latestCode(kSecondAgent, QStringLiteral("password_reset"));
    const QString newPassword = QStringLiteral("Owner's own 2027");
    const ApiReply reset = owner.post(QStringLiteral("/api/v1/auth/reset-password"),
        { { QStringLiteral("email"), kSecondAgent }, { QStringLiteral("otp"), code },
            { QStringLiteral("password"), newPassword },
            { QStringLiteral("password_confirmation"), newPassword } });
    QCOMPARE(reset.status, 200);
    // The new password signs the owner in, showing that the reset took effect.
    QCOMPARE(login(owner, kSecondAgent, newPassword).status, 200);
}

void ServerIdentityTest::codesAndTokensNeverReachTheLog()
{
    CrmServerProcess::Options options;
    // Server output is captured, so the test can search it.
    options.quiet = false;
    CrmServerProcess server(options);
    QVERIFY(server.start());
    ApiClient client(server.baseUrl());
    const ApiReply first = login(client, kOtpAgent, CrmServerProcess::demoPassword());
    const QString challenge = first.data().value(QStringLiteral("challenge_token")).toString();
    const QString code = server.latestCode(kOtpAgent);
    const ApiReply verified = client.post(
        QStringLiteral("/api/v1/auth/verify-login-otp"), otpBody(kOtpAgent, challenge, code));
    const QString token = verified.data().value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    // Only issues a reset code for the search below; the reply is not checked.
    client.post(
        QStringLiteral("/api/v1/auth/forgot-password"), { { QStringLiteral("email"), kOtpAgent } });
    const QString resetCode = server.latestCode(kOtpAgent, QStringLiteral("password_reset"));

    const QByteArray log = server.output();
    // The log must show the request path, otherwise the checks below would pass against an empty
    // log.
    QVERIFY2(log.contains("/api/v1/auth/login"), log.constData()); // the log is on
    QVERIFY(!log.contains(code.toUtf8()));
    QVERIFY(!log.contains(resetCode.toUtf8()));
    QVERIFY(!log.contains(token.toUtf8()));
    QVERIFY(!log.contains(challenge.toUtf8()));
    QVERIFY(!log.contains(CrmServerProcess::demoPassword().toUtf8()));
}

// A core application with no GUI runs the slots in the order they are declared.
QTEST_GUILESS_MAIN(ServerIdentityTest)
#include "server_identity_test.moc"
