// The HTTP client under every server call: headers, bodies, limits and what counts as an answer.
#include "api_test_support.h"
#include "core/http/direct_http_client.h"
#include "test_certificates.h"

#include <QDir>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace tavro;
using namespace tavro::test;

// Each test builds a fresh DirectHttpClient and sends to one scripted loopback server. Limits run
// at kTimeScale, so a 60-second deadline takes 3 seconds, except where a test sets the scale to
// 1.0.
class ApiTransportTest : public QObject {
    Q_OBJECT

private:
    // Listens once for the whole binary. init resets its script before each test, and a reset also
    // drops a connection it is still serving; aBodyCutHalfwayIsAFailure relies on that to cut an
    // answer short.
    ScriptedHttpServer _server;
    // Owned here: init deletes the previous client before making a new one, cleanupTestCase
    // deletes the last, and deleting the initial null does nothing.
    DirectHttpClient *_client = nullptr;

    QUrl url(const QString &path = QStringLiteral("/api/v1/x")) const
    {
        return QUrl(_server.baseUrl() + path);
    }

    // Times the whole awaited call with a monotonic timer; pass elapsedMs to get the milliseconds,
    // or leave it null when only the response matters.
    HttpResponse send(HttpRequest request, qint64 *elapsedMs = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        HttpResponse response = await(_client->send(std::move(request)));
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        return response;
    }

    // An https server whose certificate a private authority signed; the authority is in
    // certs.caCert.
    struct PrivateTlsServer {
        // dir must come before certs: members are built in declaration order, and certs is
        // generated into dir.path(), so dir must already exist.
        QTemporaryDir dir;
        TestCertificates certs = TestCertificates::generate(dir.path());
        ScriptedHttpServer server;

        // Returns false without listening when the certificates could not be generated; callers
        // then show certs.error.
        bool start() { return certs.ok() && server.listenTls(certs.serverCert, certs.serverKey); }
        HttpRequest ping() const
        {
            HttpRequest request { "GET", QUrl(server.baseUrl() + QStringLiteral("/api/v1/ping")) };
            // 60 s scales to 3 s, which is enough for a local handshake but still ends a request
            // the server never answers.
            request.deadline = 60s;
            return request;
        }
    };

    // TAVRO_CA_CERTS names `bundle` (unset when null), and the client reads it again.
    void trustBundle(const QString &bundle)
    {
        // A null bundle removes the variable entirely, leaving only the system store.
        if (bundle.isNull())
            qunsetenv("TAVRO_CA_CERTS");
        else
            qputenv("TAVRO_CA_CERTS", bundle.toUtf8());
        _client->reloadTrustedCertificates();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_server.listen());
        DirectHttpClient::setTimeScaleForTests(kTimeScale);
    }

    void init()
    {
        // Each test starts with no trust bundle, no plain-http opt-in and a new client, so neither
        // the environment settings nor the open connections of one test reach the next.
        _server.reset();
        qunsetenv("TAVRO_CA_CERTS");
        qunsetenv("TAVRO_ALLOW_INSECURE_HTTP");
        delete _client;
        _client = new DirectHttpClient;
        // Set again for each test, because some tests switch to real-length limits.
        DirectHttpClient::setTimeScaleForTests(kTimeScale);
    }

    void cleanupTestCase() { delete _client; }

    void everyMethodCarriesTheUserAgentAndExactBody_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("GET") << QByteArray("GET") << false;
        QTest::newRow("POST") << QByteArray("POST") << true;
        QTest::newRow("POST without body") << QByteArray("POST") << false;
        QTest::newRow("PUT") << QByteArray("PUT") << true;
        QTest::newRow("PATCH") << QByteArray("PATCH") << true;
        QTest::newRow("DELETE") << QByteArray("DELETE") << false;
    }

    void everyMethodCarriesTheUserAgentAndExactBody()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, withBody);
        // The body holds non-ASCII characters, so the byte comparison also shows that UTF-8 passes
        // through unchanged.
        const QByteArray body = QStringLiteral(R"({"name":"Zoë ☎","n":1})").toUtf8();
        HttpRequest request;
        request.method = method;
        // The query string must reach the server as part of the target.
        request.url = url(QStringLiteral("/api/v1/leads/7?per_page=100"));
        request.headers = { { "Content-Type", "application/json; charset=utf-8" } };
        if (withBody)
            request.body = body;
        const HttpResponse response = send(request);
        QVERIFY2(!response.failed(), qPrintable(response.error));
        QCOMPARE(response.statusCode, 200);

        const RecordedRequest seen = _server.lastRequest();
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.target, QByteArray("/api/v1/leads/7?per_page=100"));
        // The client adds this User-Agent when the caller sets none.
        QCOMPARE(seen.header("User-Agent"), QByteArray("TAVRO-Desktop-CRM/1.0"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // Rows without a body expect nothing on the wire, the bodiless POST included.
        QCOMPARE(seen.body, withBody ? body : QByteArray());
    }

    void aUserAgentOfTheCallerIsKept()
    {
        HttpRequest request;
        request.url = url();
        // A User-Agent set by the caller is sent instead of the default.
        request.headers = { { "User-Agent", "Probe/2" } };
        send(request);
        QCOMPARE(_server.lastRequest().header("User-Agent"), QByteArray("Probe/2"));
    }

    // Any status the server sends is an answer, including 4xx and 5xx with empty or non-JSON
    // bodies: the response is not failed, and its status, body and content type pass through.
    void statusesAreAnswersNotFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << QByteArray(R"({"status":"success"})");
        QTest::newRow("201") << 201 << QByteArray(R"({"data":{}})");
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Unauthenticated."})");
        QTest::newRow("403") << 403 << QByteArray(R"({"message":"Lead is on DNC"})");
        QTest::newRow("404 empty") << 404 << QByteArray();
        QTest::newRow("422") << 422 << QByteArray("<html>nope</html>");
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"boom"})");
    }

    void statusesAreAnswersNotFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        _server.enqueue(ScriptedResponse::json(status, body));
        const HttpResponse response = send({ "GET", url() });
        QVERIFY2(!response.failed(), qPrintable(response.error));
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.body, body);
        QCOMPARE(response.contentType, QByteArray("application/json"));
    }

    void transportFailuresGiveNoStatus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("refused") << "refused";
        QTest::newRow("cut before answering") << "cut";
        QTest::newRow("no such host") << "host";
        QTest::newRow("not a URL") << "garbage";
    }

    void transportFailuresGiveNoStatus()
    {
        QFETCH(QString, kind);
        QUrl target = url();
        if (kind == QLatin1String("refused")) {
            // Port 0 asks the system for a free port; closing the listener at once leaves a port
            // that refuses the connection.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            target
                = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/ping").arg(closed.serverPort()));
            closed.close();
        } else if (kind == QLatin1String("cut")) {
            // Qt resends once when a reused connection turns out closed, so every try is cut.
            _server.setDefault(ScriptedResponse::cut());
        } else if (kind == QLatin1String("host")) {
            // Names under .invalid never resolve, so this fails at name lookup.
            target = QUrl(QStringLiteral("https://no-such-host.invalid/api/v1/ping"));
        } else {
            // Not a usable URL, so the request cannot even start.
            target = QUrl(QStringLiteral("::not a url::"));
        }
        const HttpResponse response = send({ "GET", target });
        // Every transport failure reports status 0 and an empty body, so it cannot be mistaken for
        // an answer such as a 404.
        QVERIFY(response.failed());
        QCOMPARE(response.statusCode, 0);
        QVERIFY(response.body.isEmpty());
    }

    void aBodyCutHalfwayIsAFailure()
    {
        // The headers promise far more than arrives before the server drops the connection.
        _server.enqueue(ScriptedResponse::drip(5));
        HttpRequest request { "GET", url() };
        request.deadline = 60s;
        QTimer cutter; // local, so it cannot fire into a later test
        cutter.setSingleShot(true);
        // When the timer fires, it resets the server, which drops the connection in the middle of
        // the promised body.
        connect(&cutter, &QTimer::timeout, &_server, [this] { _server.reset(); });
        // The timer starts only once the request is recorded, so the 100 ms count begins while the
        // server is dripping its answer.
        connect(&_server, &ScriptedHttpServer::requestRecorded, &cutter,
            [&cutter] { cutter.start(100); });
        const HttpResponse response = send(request);
        // A status line and headers did arrive, yet the result is a failure with status 0, because
        // the body is incomplete.
        QVERIFY(response.failed());
        QCOMPARE(response.statusCode, 0);
    }

    // The limits scale to 150 ms and 600 ms. A hanging server sends nothing, while a dripping one
    // keeps sending small pieces.
    void deadlineEndsHangingAndDrippingAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("limitSeconds");
        QTest::newRow("hang 3 s") << "hang" << 3;
        QTest::newRow("drip 3 s") << "drip" << 3;
        QTest::newRow("hang 12 s") << "hang" << 12;
        QTest::newRow("drip 12 s") << "drip" << 12;
    }

    void deadlineEndsHangingAndDrippingAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(int, limitSeconds);
        // For example, 3 s gives 150 ms and 12 s gives 600 ms.
        const int scaledMs = qRound(limitSeconds * 1000 * kTimeScale);
        // Dripping at half the scaled limit (75 ms or 300 ms) keeps data arriving well inside the
        // limit, so only a deadline over the whole request, not an idle timer, can end it.
        _server.enqueue(mode == QLatin1String("hang") ? ScriptedResponse::hang()
                                                      : ScriptedResponse::drip(scaledMs / 2));
        HttpRequest request { "POST", url(), {}, QByteArray("{}") };
        request.deadline = std::chrono::seconds(limitSeconds);
        qint64 elapsed = 0;
        const HttpResponse response = send(request, &elapsed);
        QVERIFY(response.failed());
        QCOMPARE(response.statusCode, 0);
        // The message names the limit in unscaled seconds, so it reads the same under test
        // scaling.
        QVERIFY2(response.error.contains(QStringLiteral("within %1 seconds").arg(limitSeconds)),
            qPrintable(response.error));
        // For the 3-second rows this passes between 145 and 550 ms elapsed.
        TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsed, limitSeconds);
    }

    void anAnswerInsideTheDeadlineArrives()
    {
        _server.enqueue(ScriptedResponse::json(200, "{}").withDelay(100)); // limit is 150 ms
        HttpRequest request { "GET", url() };
        request.deadline = 3s;
        const HttpResponse response = send(request);
        QVERIFY2(!response.failed(), qPrintable(response.error));
    }

    void anUploadDeadlineStopsAtTheHeaders()
    {
        // 3 s limit (150 ms here); the body then takes about 400 ms and is still read whole.
        _server.enqueue(ScriptedResponse::drip(20, QByteArray(20, ' ')));
        HttpRequest request { "POST", url(), {}, QByteArray("x") };
        request.deadline = 3s;
        // With this flag, the limit covers only the wait for the headers; the slower body is still
        // read in full.
        request.deadlineEndsAtHeaders = true;
        const HttpResponse response = send(request);
        QVERIFY2(!response.failed(), qPrintable(response.error));
        // All 20 bytes arrive, although reading them outlasts the limit.
        QCOMPARE(response.body, QByteArray(20, ' '));
    }

    void aRequestWithoutDeadlineWaitsForASlowAnswer()
    {
        // Longer than the connect limit (500 ms here): once sent, only the answer counts.
        _server.enqueue(ScriptedResponse::json(201, R"({"ok":1})").withDelay(800));
        const HttpResponse response = send({ "POST", url(), {}, QByteArray("{}") });
        QVERIFY2(!response.failed(), qPrintable(response.error));
        QCOMPARE(response.statusCode, 201);
    }

    void anOpenConnectionIsNotMistakenForAStuckOne_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST without body") << QByteArray("POST") << QByteArray();
        QTest::newRow("POST with body") << QByteArray("POST") << QByteArray("{}");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    }

    void anOpenConnectionIsNotMistakenForAStuckOne()
    {
        // The server takes the request and never answers: the 30-second deadline ends it (1.5 s
        // here), not the 10-second connect limit (0.5 s here).
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        // setDefault rather than enqueue, so a request the network stack resends hangs as well.
        _server.setDefault(ScriptedResponse::hang());
        HttpRequest request { method, url() };
        if (!body.isEmpty())
            request.body = body;
        request.deadline = 30s;
        qint64 elapsed = 0;
        const HttpResponse response = send(request, &elapsed);
        QVERIFY(response.failed());
        QVERIFY2(response.error.contains(QStringLiteral("within 30 seconds")),
            qPrintable(response.error));
        TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsed, 30);
        // GET and DELETE send no Content-Length, while a POST sends its body size: "0" when empty
        // and "2" for "{}". That header being recorded also shows the request left the client.
        QCOMPARE(_server.lastRequest().header("Content-Length"),
            method == "GET" || method == "DELETE" ? QByteArray() : QByteArray::number(body.size()));
    }

    void connectLimitEndsAConnectionThatNeverOpens_data()
    {
        // 0 means no deadline.
        QTest::addColumn<int>("deadlineSeconds");
        QTest::newRow("no deadline") << 0;
        QTest::newRow("longer deadline") << 30;
    }

    void connectLimitEndsAConnectionThatNeverOpens()
    {
        // An https request to a plain server that reads the TLS hello and never answers it: the
        // connection is never open, so the request is never sent.
        QFETCH(int, deadlineSeconds);
        // The scripted server speaks plain http on this port, so the TLS handshake never
        // completes.
        HttpRequest request { "GET",
            QUrl(QStringLiteral("https://127.0.0.1:%1/api/v1/ping").arg(_server.port())) };
        // Whether the deadline is absent or 30 s, the 10-second connect limit (500 ms here) is
        // what ends the request.
        request.deadline = std::chrono::seconds(deadlineSeconds);
        qint64 elapsed = 0;
        const HttpResponse response = send(request, &elapsed);
        QVERIFY(response.failed());
        QVERIFY2(response.error.contains(QStringLiteral("within 10 seconds")),
            qPrintable(response.error));
        // Passes between 495 and 900 ms elapsed.
        TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsed, 10);
    }

    void oversizedAnswersAreRefused_data()
    {
        QTest::addColumn<bool>("declareLength");
        QTest::newRow("50 MB with Content-Length") << true;
        QTest::newRow("50 MB until the connection closes") << false;
    }

    void oversizedAnswersAreRefused()
    {
        QFETCH(bool, declareLength);
        // 52428800 bytes, far above the default 16 MB cap; one row declares the length up front,
        // and the other only streams until the connection closes.
        _server.enqueue(ScriptedResponse::oversized(50LL * 1024 * 1024, declareLength));
        HttpRequest request { "GET", url() };
        request.deadline = 60s;
        const HttpResponse response = send(request);
        QVERIFY(response.failed());
        QVERIFY2(response.error.contains(QStringLiteral("larger than 16 MB")),
            qPrintable(response.error));
        // The part read before the refusal is not handed back.
        QVERIFY(response.body.isEmpty());
    }

    void bodyCapIsInclusive_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // The rows straddle a 4096-byte cap: exactly 4096 bytes is accepted, and 4097 is refused.
        QTest::newRow("at the cap") << qint64(4096) << true;
        QTest::newRow("one byte over") << qint64(4097) << false;
    }

    void bodyCapIsInclusive()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        _server.enqueue(ScriptedResponse::oversized(size, false)); // no length: the stream decides
        HttpRequest request { "GET", url() };
        // A per-request cap, here far below the default one.
        request.maxBodyBytes = 4096;
        const HttpResponse response = send(request);
        QCOMPARE(!response.failed(), accepted);
        // A refused answer returns no body at all, not its first 4096 bytes.
        QCOMPARE(response.body.size(), accepted ? size : 0);
    }

    void multipartIsSentAndFreed()
    {
        // Created with new and handed over: once it is set on the request, the client is
        // responsible for freeing it.
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"phone\"");
        field.setBody("+44 20 7946 0958");
        multipart->append(field);
        // QPointer turns null when the object is deleted, so it can watch for the free without
        // owning the object.
        QPointer<QHttpMultiPart> watch(multipart);
        HttpRequest request { "POST", url() };
        request.multipart = multipart;
        request.headers = { { "Accept", "application/json" } };
        const HttpResponse response = send(request);
        QVERIFY2(!response.failed(), qPrintable(response.error));
        const QList<MultipartPart> parts = _server.lastRequest().multipartParts();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0].name, QByteArray("phone"));
        QCOMPARE(parts[0].data, QByteArray("+44 20 7946 0958"));
        // QTRY_VERIFY keeps processing events while it waits, so a deletion scheduled after the
        // reply finishes is still seen; aRefusedFormIsFreed instead expects the form gone at once.
        QTRY_VERIFY(watch.isNull());
    }

    // 303 turns a POST into a bodiless GET, 307 and 308 repeat both method and body, and 301 or
    // 302 keep a GET as GET; a hop to another origin drops the credentials.
    void redirectsAreFollowedWithoutCredentialsElsewhere_data()
    {
        QTest::addColumn<bool>("otherOrigin");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("expectedMethod");
        QTest::addColumn<bool>("bodyKept");
        QTest::newRow("same origin keeps the token")
            << false << 302 << QByteArray("GET") << QByteArray("GET") << false;
        QTest::newRow("canonical host: followed without the token")
            << true << 301 << QByteArray("GET") << QByteArray("GET") << false;
        QTest::newRow("303 after POST asks with GET")
            << true << 303 << QByteArray("POST") << QByteArray("GET") << false;
        QTest::newRow("307 repeats the POST and its body")
            << true << 307 << QByteArray("POST") << QByteArray("POST") << true;
        QTest::newRow("308 repeats the POST, same origin")
            << false << 308 << QByteArray("POST") << QByteArray("POST") << true;
    }

    void redirectsAreFollowedWithoutCredentialsElsewhere()
    {
        QFETCH(bool, otherOrigin);
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, expectedMethod);
        QFETCH(bool, bodyKept);
        ScriptedHttpServer other;
        QVERIFY(other.listen());
        ScriptedHttpServer &target = otherOrigin ? other : _server;
        const QString next
            = (otherOrigin ? other.baseUrl() : _server.baseUrl()) + QStringLiteral("/api/v1/moved");
        // The first hop answers with the redirect status and a Location on either the same server
        // or the other one.
        _server.route(method, "/api/v1/x",
            ScriptedResponse::json(status, {}).withHeader("Location", next.toUtf8()));
        // The second hop is routed only for the expected method and answers with its own body,
        // which the final response must carry.
        target.route(expectedMethod, "/api/v1/moved", ScriptedResponse::json(200, R"({"ok":1})"));

        HttpRequest request { method, url() };
        request.headers = { { "Authorization", "Bearer secret-token" }, { "Cookie", "s=1" },
            { "Content-Type", "application/json" } };
        if (method == "POST")
            request.body = QByteArray(R"({"a":1})");
        const HttpResponse response = send(request);
        QVERIFY2(!response.failed(), qPrintable(response.error));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, QByteArray(R"({"ok":1})"));
        const RecordedRequest hop = target.lastRequest();
        QCOMPARE(hop.path(), QByteArray("/api/v1/moved"));
        QCOMPARE(hop.method, expectedMethod);
        QCOMPARE(hop.body, bodyKept ? QByteArray(R"({"a":1})") : QByteArray());
        // The token and the cookie reach the second hop only when it is on the same origin; the
        // User-Agent goes on every hop.
        QCOMPARE(hop.header("Authorization"),
            otherOrigin ? QByteArray() : QByteArray("Bearer secret-token"));
        QCOMPARE(hop.hasHeader("Cookie"), !otherOrigin);
        QCOMPARE(hop.header("User-Agent"), QByteArray("TAVRO-Desktop-CRM/1.0"));
    }

    void redirectsThatAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("https to plain http") << "downgrade";
        QTest::newRow("endless loop") << "loop";
        QTest::newRow("not a web address") << "scheme";
    }

    void redirectsThatAreRefused()
    {
        QFETCH(QString, kind);
        ScriptedHttpServer plain;
        QVERIFY(plain.listen());
        plain.setDefault(ScriptedResponse::json(200, R"({"leaked":true})"));
        // A TLS server signed by a private authority and trusted through TAVRO_CA_CERTS, so the
        // downgrade row starts from a verified https origin.
        QTemporaryDir dir;
        const TestCertificates certs = TestCertificates::generate(dir.path());
        QVERIFY2(certs.ok(), qPrintable(certs.error));
        ScriptedHttpServer tls;
        QVERIFY(tls.listenTls(certs.serverCert, certs.serverKey));
        qputenv("TAVRO_CA_CERTS", certs.caCert.toUtf8());
        _client->reloadTrustedCertificates();

        QUrl start = url();
        if (kind == QLatin1String("downgrade")) {
            start = QUrl(tls.baseUrl() + QStringLiteral("/api/v1/x"));
            // The verified https origin redirects to plain http.
            tls.setDefault(ScriptedResponse::json(302, {}).withHeader(
                "Location", (plain.baseUrl() + QStringLiteral("/steal")).toUtf8()));
        } else if (kind == QLatin1String("loop")) {
            // Points back at the same path on every request.
            _server.setDefault(ScriptedResponse::json(302, {}).withHeader("Location", "/api/v1/x"));
        } else {
            // A Location that is not an http or https address.
            _server.setDefault(
                ScriptedResponse::json(302, {}).withHeader("Location", "file:///etc/passwd"));
        }
        HttpRequest request { "GET", start };
        request.headers = { { "Authorization", "Bearer secret-token" } };
        request.deadline = 60s;
        const HttpResponse response = send(request);
        QVERIFY(response.failed());
        QCOMPARE(response.statusCode, 0);
        // The plain server never hears from the client, so the token never travels unencrypted.
        QCOMPARE(plain.requestCount(), 0);
        // The loop is given up after the server has seen five requests: the first one and four
        // redirected ones.
        if (kind == QLatin1String("loop"))
            QCOMPARE(_server.requestCount(), 5);
    }

    // Following this 307 would resend the form; instead, the client returns the 307 itself as the
    // answer and never contacts the new address.
    void aFormIsNotSentTwice()
    {
        ScriptedHttpServer other;
        QVERIFY(other.listen());
        _server.enqueue(ScriptedResponse::json(307, {}).withHeader(
            "Location", (other.baseUrl() + QStringLiteral("/upload")).toUtf8()));
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"a\"");
        field.setBody("1");
        multipart->append(field);
        HttpRequest request { "POST", url() };
        request.multipart = multipart;
        const HttpResponse response = send(request);
        QCOMPARE(response.statusCode, 307);
        QCOMPARE(other.requestCount(), 0);
    }

    // Plain http goes only to loopback names and addresses, or anywhere when
    // TAVRO_ALLOW_INSECURE_HTTP is exactly "1". A refusal suggests the https form: host in lower
    // case, port 80 dropped, other ports and the path kept.
    void plainHttpGoesOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QByteArray>("optIn"); // null: unset
        QTest::addColumn<QString>("httpsForm"); // empty: the request is sent
        QTest::newRow("another machine by name")
            << "http://crm.example.com" << QByteArray() << "https://crm.example.com/api/v1/x";
        QTest::newRow("private address, port and path kept")
            << "http://10.0.0.5:8080/crm" << QByteArray() << "https://10.0.0.5:8080/crm/api/v1/x";
        QTest::newRow("port 80 is not carried to https")
            << "http://CRM.example.com:80" << QByteArray() << "https://crm.example.com/api/v1/x";
        QTest::newRow("opt-in only with 1")
            << "http://crm.example.com" << QByteArray("yes") << "https://crm.example.com/api/v1/x";
        QTest::newRow("opted in") << "http://crm.example.com" << QByteArray("1") << QString();
        QTest::newRow("localhost") << "http://localhost:8787" << QByteArray() << QString();
        QTest::newRow("loopback range") << "http://127.0.0.2" << QByteArray() << QString();
        QTest::newRow("IPv6 loopback") << "http://[::1]:8787" << QByteArray() << QString();
    }

    void plainHttpGoesOnlyToThisMachine()
    {
        QFETCH(QString, origin);
        QFETCH(QByteArray, optIn);
        QFETCH(QString, httpsForm);
        // A null optIn leaves the variable unset, as init left it.
        if (!optIn.isNull())
            qputenv("TAVRO_ALLOW_INSECURE_HTTP", optIn);
        // The scripted server is the proxy of every request, so whatever the client sends
        // arrives there, whichever host the address names.
        _client->manager()->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), _server.port()));
        // A password sits in the body, so any request that escapes the refusal would be visible at
        // the proxy.
        HttpRequest request { "POST", QUrl(origin + QStringLiteral("/api/v1/x")) };
        request.body = QByteArray(R"({"password":"secret"})");
        const HttpResponse response = send(request);
        if (httpsForm.isEmpty()) {
            QVERIFY2(!response.failed(), qPrintable(response.error));
            // Allowed rows: exactly one request reaches the proxy.
            QCOMPARE(_server.requestCount(), 1);
            return;
        }
        QVERIFY(response.failed());
        // Refused rows: nothing reaches the proxy, so the refusal happens before any connection is
        // made.
        QCOMPARE(_server.requestCount(), 0);
        QVERIFY2(response.error.contains(QStringLiteral("Use %1 ").arg(httpsForm)),
            qPrintable(response.error));
        QVERIFY(response.error.contains(QStringLiteral("TAVRO_ALLOW_INSECURE_HTTP=1")));
        // plainHttpRefusal builds the same text from the URL alone, so the message can be shown
        // without sending a request.
        QCOMPARE(DirectHttpClient::plainHttpRefusal(request.url), response.error);
    }

    void aRefusedFormIsFreed()
    {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QPointer<QHttpMultiPart> watch(multipart);
        HttpRequest request { "POST", QUrl(QStringLiteral("http://crm.example.com/upload")) };
        request.multipart = multipart;
        QVERIFY(send(request).failed());
        // A plain QVERIFY with no waiting: the refused form must already be deleted when send
        // returns.
        QVERIFY(watch.isNull());
    }

    // The text is the code plus a reason phrase: the server's words when it sent some, the
    // standard words when it did not, and the bare code when the code is unknown. Control
    // characters become spaces, and the phrase is cut to 80 characters.
    void statusTextNamesTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("the server's words")
            << 502 << QByteArray("Bad Gateway") << "502 Bad Gateway";
        QTest::newRow("own words kept")
            << 503 << QByteArray("Down For Upgrade") << "503 Down For Upgrade";
        QTest::newRow("none sent: the usual words") << 504 << QByteArray() << "504 Gateway Timeout";
        // "Bad\r\nGateway\x01" gives "Bad Gateway": the line break becomes a single space, and the
        // trailing character disappears.
        QTest::newRow("control characters become spaces")
            << 502 << QByteArray("Bad\r\nGateway\x01") << "502 Bad Gateway";
        QTest::newRow("unknown code alone") << 599 << QByteArray() << "599";
        // 200 'x' characters become "500 " plus the first 80 of them.
        QTest::newRow("long phrase cut")
            << 500 << QByteArray(200, 'x') << "500 " + QString(80, 'x');
    }

    void statusTextNamesTheStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QString, text);
        QCOMPARE(DirectHttpClient::statusText(status, reason), text);
    }

    void theReasonPhraseArrivesWithTheAnswer()
    {
        // The reason phrase is read from the server's status line and returned beside the status
        // code.
        _server.enqueue(ScriptedResponse::raw(502, "text/html", "<html>nginx</html>"));
        const HttpResponse response = send({ "GET", url() });
        QCOMPARE(response.statusCode, 502);
        QCOMPARE(response.reasonPhrase, QByteArray("Bad Gateway"));
    }

    void anUnusableCaBundleIsNamed_data()
    {
        // Each row is one bundle problem the client names: a missing file, a folder, a file it may
        // not read, and a file with no PEM certificate.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "missing"
                                 << "does not exist";
        QTest::newRow("a folder") << "folder"
                                  << "cannot be read";
        QTest::newRow("not readable") << "unreadable"
                                      << "cannot be read";
        QTest::newRow("no certificate in it") << "empty"
                                              << "holds no PEM certificate";
    }

    void anUnusableCaBundleIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        PrivateTlsServer tls;
        QVERIFY2(tls.start(), qPrintable(tls.certs.error));
        const QDir dir(tls.dir.path());
        // Nothing is written at this name, so the default row points at a missing file.
        QString bundle = dir.filePath(QStringLiteral("missing.pem"));
        if (kind == QLatin1String("folder")) {
            bundle = dir.path();
        } else if (kind == QLatin1String("unreadable")) {
            // Root ignores permission bits, so the unreadable case cannot be set up.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            bundle = writeFile(dir.filePath(QStringLiteral("locked.pem")), "x");
            // Write-only for the owner, so opening the file for reading fails.
            QFile::setPermissions(bundle, QFile::WriteOwner);
        } else if (kind == QLatin1String("empty")) {
            bundle = writeFile(dir.filePath(QStringLiteral("notes.pem")), "not a certificate\n");
        }
        trustBundle(bundle);
        const QString expected
            = QStringLiteral("TAVRO_CA_CERTS names %1, which %2").arg(bundle, problem);
        // The problem is known right after the reload, before any request is sent.
        QCOMPARE(_client->trustStoreProblem().value_or(QString()), expected);

        // The server's authority is only in the bundle that could not be used: the handshake
        // fails, and the failure says why.
        const HttpResponse response = send(tls.ping());
        QVERIFY(response.failed());
        // The handshake error ends with the bundle problem in parentheses, so the request's own
        // message says why trust failed.
        QVERIFY2(response.error.endsWith(QStringLiteral(" (%1)").arg(expected)),
            qPrintable(response.error));
        // No request reached the server, because the failure came during the handshake.
        QCOMPARE(tls.server.requestCount(), 0);

        // Loading a usable bundle clears the problem.
        trustBundle(tls.certs.caCert);
        QVERIFY(!_client->trustStoreProblem());
    }

    void caBundleIsAddedToTheSystemStore()
    {
        QTemporaryDir dir;
        const TestCertificates certs = TestCertificates::generate(dir.path());
        QVERIFY2(certs.ok(), qPrintable(certs.error));
        // Taken before the bundle is loaded, to show that reloading adds to the system store
        // rather than replacing it.
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();

        qputenv("TAVRO_CA_CERTS", certs.caCert.toUtf8());
        _client->reloadTrustedCertificates();
        const QSslConfiguration config = _client->sslConfiguration();
        const QList<QSslCertificate> trusted = config.caCertificates();
        // The first certificate in the authority's file; an empty list yields a null certificate,
        // which contains() would not find.
        const QSslCertificate ca = QSslCertificate::fromPath(certs.caCert).value(0);
        QVERIFY(trusted.contains(ca));
        for (const QSslCertificate &root : system)
            QVERIFY(trusted.contains(root));
        // Loading a bundle must not turn off peer verification.
        QVERIFY(config.peerVerifyMode() != QSslSocket::VerifyNone);
    }

    void trustComesOnlyFromTheSystemOrTheBundle_data()
    {
        QTest::addColumn<bool>("bundleNamesIt");
        QTest::newRow("bundle names the authority") << true;
        QTest::newRow("unknown authority") << false;
    }

    void trustComesOnlyFromTheSystemOrTheBundle()
    {
        QFETCH(bool, bundleNamesIt);
        PrivateTlsServer tls;
        QVERIFY2(tls.start(), qPrintable(tls.certs.error));
        // A null string unsets the variable, leaving only the system store, which does not hold
        // the private authority.
        trustBundle(bundleNamesIt ? tls.certs.caCert : QString());

        const HttpResponse response = send(tls.ping());
        QCOMPARE(!response.failed(), bundleNamesIt);
        // One request on success, and none when the handshake is refused.
        QCOMPARE(tls.server.requestCount(), bundleNamesIt ? 1 : 0);
        if (bundleNamesIt)
            QCOMPARE(
                tls.server.lastRequest().header("User-Agent"), QByteArray("TAVRO-Desktop-CRM/1.0"));
    }

    void reloadedTrustAppliesToOpenConnections()
    {
        PrivateTlsServer tls;
        QVERIFY2(tls.start(), qPrintable(tls.certs.error));
        trustBundle(tls.certs.caCert);
        // The first ping, under the trusted bundle, succeeds and may leave its connection open.
        QVERIFY(!send(tls.ping()).failed());

        // The connection verified under the old trust stays open; it must not be reused.
        trustBundle(QString());
        // After the bundle is removed, the same ping fails and the server still counts only the
        // first request, so no kept-alive connection carried the second one.
        QVERIFY(send(tls.ping()).failed());
        QCOMPARE(tls.server.requestCount(), 1);
    }

    // The limits at their real length, once: the scaled runs above prove the ratios.
    void realLimitsHoldAtFullLength_data()
    {
        // Real limits: 3 s for the hang and drip rows, and the 10-second connect limit for the
        // last row.
        QTest::addColumn<QString>("mode");
        QTest::newRow("hang for 3 s") << "hang";
        QTest::newRow("drip every 1.5 s") << "drip";
        QTest::newRow("connection never opens") << "connect";
    }

    void realLimitsHoldAtFullLength()
    {
        QFETCH(QString, mode);
        // Real length for this test only; the scale is restored a few lines below, and init sets
        // it again as well.
        DirectHttpClient::setTimeScaleForTests(1.0);
        HttpRequest request { "POST", url(), {}, QByteArray("{}") };
        request.deadline = 3s;
        qint64 expectedMs = 3000;
        if (mode == QLatin1String("hang")) {
            _server.enqueue(ScriptedResponse::hang());
        } else if (mode == QLatin1String("drip")) {
            // One piece every 1.5 s keeps data flowing, so only the 3-second deadline can end the
            // request.
            _server.enqueue(ScriptedResponse::drip(1500));
        } else {
            // An https request to the plain server never opens, and 0 s means no deadline, so the
            // 10-second connect limit decides.
            request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(_server.port()));
            request.deadline = 0s;
            expectedMs = 10000;
        }
        qint64 elapsed = 0;
        const HttpResponse response = send(request, &elapsed);
        // Restored before the checks, since a failing QVERIFY returns at once.
        DirectHttpClient::setTimeScaleForTests(kTimeScale);
        QVERIFY(response.failed());
        // A window from 5 ms early to 500 ms late: 2995 to 3500 ms for the 3-second rows.
        QVERIFY2(elapsed >= expectedMs - 5 && elapsed <= expectedMs + 500,
            qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(ApiTransportTest)
#include "api_transport_test.moc"
