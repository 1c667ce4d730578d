// crm-server over HTTPS with a certificate and key given on the command line.
#include "api_client.h"
#include "crm_server_process.h"
#include "test_certificates.h"

#include <QSslConfiguration>
#include <QtTest>

using namespace tavro::test;

// Both slots share _dir, which lives as long as the test object and is removed with it.
class ServerTlsTest : public QObject {
    Q_OBJECT

private slots:
    void servesHttpsWithTheGivenCertificate();
    void refusesAKeyItCannotRead();

private:
    QTemporaryDir _dir;
};

void ServerTlsTest::servesHttpsWithTheGivenCertificate()
{
    // Certificates are made into the temporary directory. If that fails, the test is skipped with
    // the error instead of failing.
    const TestCertificates certificates = TestCertificates::generate(_dir.path());
    if (!certificates.ok())
        QSKIP(qPrintable(certificates.error));
    // A certificate and key are passed, so the base URL must use https.
    CrmServerProcess server(CrmServerProcess::Options {
        .tlsCert = certificates.serverCert, .tlsKey = certificates.serverKey });
    QVERIFY(server.start());
    QVERIFY(server.baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));

    // Trusting only our private authority; certificate checking stays on.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(certificates.caCert));
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/api/v1/auth/login")));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request,
        QJsonDocument(QJsonObject { { QStringLiteral("email"), QStringLiteral("agent@tavro.test") },
                          { QStringLiteral("password"), CrmServerProcess::demoPassword() } })
            .toJson());
    // The spy can be attached after post() because finished is only emitted once the event loop
    // runs, and wait() runs that loop for up to 10 seconds.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // A successful login must return a non-empty token under data.token.
    QVERIFY(!QJsonDocument::fromJson(reply->readAll())
                 .object()
                 .value(QStringLiteral("data"))
                 .toObject()
                 .value(QStringLiteral("token"))
                 .toString()
                 .isEmpty());
    reply->deleteLater();

    // Plain HTTP to the TLS port gets no answer.
    QString plain = server.baseUrl();
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    ApiClient client(plain);
    // A status of 0 means no HTTP answer came back at all.
    QCOMPARE(client.get(QStringLiteral("/api/v1/ping")).status, 0);

    // Without trusting the authority the handshake fails.
    ApiClient untrusting(server.baseUrl());
    // This client uses the default CA list, which lacks the private authority, so the handshake is
    // refused.
    const ApiReply refused = untrusting.get(QStringLiteral("/api/v1/ping"));
    QCOMPARE(refused.status, 0);
    QVERIFY(!refused.networkError.isEmpty());
}

void ServerTlsTest::refusesAKeyItCannotRead()
{
    const QString bogus = _dir.filePath(QStringLiteral("bogus.pem"));
    QFile file(bogus);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a key");
    file.close();
    QProcess process;
    // The program is started directly rather than through CrmServerProcess so that its exit code
    // and output streams can be read. The same unreadable file is given as both the certificate
    // and the key, and port 0 is passed.
    process.start(CrmServerProcess::serverProgram(),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
            _dir.filePath(QStringLiteral("data")), QStringLiteral("--tls-cert"), bogus,
            QStringLiteral("--tls-key"), bogus });
    // The server must exit by itself within 15 seconds instead of serving.
    QVERIFY(process.waitForFinished(15000));
    QVERIFY(process.exitCode() != 0);
    // The failure is reported on stderr, and "listening" never appears on stdout, which shows it
    // stopped before listening.
    QVERIFY(process.readAllStandardError().contains("certificate"));
    QVERIFY(!process.readAllStandardOutput().contains("listening"));
}

// Uses a core application, without a GUI, so that network replies and QSignalSpy::wait have an
// event loop.
QTEST_GUILESS_MAIN(ServerTlsTest)
#include "server_tls_test.moc"
