// The client behind Debian's nginx, as an office deploys it (packaging/nginx-tavro-crm.conf):
// TLS from a private authority named in TAVRO_CA_CERTS, sign-in, an authenticated call and the
// session restored at the next start, certificates that are refused, and a proxy whose server is
// down answering with its own 502 page.
#include "../unit/api_test_support.h"
#include "../unit/private_secret_service.h"
#include "core/session/session_service.h"
#include "crm_server_process.h"
#include "nginx_process.h"
#include "test_certificates.h"

#include <QDir>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString kAgent = QStringLiteral("agent@tavro.test");

// The shipped site, on loopback ports and this test's certificate: the same lines an admin
// installs, so the test proves the example too.
QString siteFor(const QString &shipped, quint16 httpPort, quint16 tlsPort, quint16 upstreamPort,
    const TestCertificates &certs)
{
    QStringList lines;
    for (QString line : shipped.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("[::]")))
            continue; // the test machine may have no IPv6
        line.replace(
            QLatin1String("listen 80;"), QStringLiteral("listen 127.0.0.1:%1;").arg(httpPort));
        line.replace(QLatin1String("listen 443 ssl;"),
            QStringLiteral("listen 127.0.0.1:%1 ssl;").arg(tlsPort));
        line.replace(
            QLatin1String("127.0.0.1:8787"), QStringLiteral("127.0.0.1:%1").arg(upstreamPort));
        line.replace(QLatin1String("/etc/ssl/tavro/crm.example.com.pem"), certs.serverCert);
        line.replace(QLatin1String("/etc/ssl/tavro/crm.example.com.key"), certs.serverKey);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class ProxyTest : public QObject {
    Q_OBJECT

private:
    PrivateSecretService _secrets;
    QTemporaryDir _appData;
    QTemporaryDir _certDir;
    TestCertificates _certs;
    CrmServerProcess _server;
    NginxProcess _nginx;
    quint16 _tlsPort = 0;
    quint16 _deadTlsPort = 0;

    ApiService *api() const { return ApiService::instance(); }

    // Points a freshly started client at `port` through the proxy, trusting `caBundle`.
    void useProxy(quint16 port, const QByteArray &caBundle)
    {
        qputenv("TAVRO_API_BASE_URL", QStringLiteral("https://127.0.0.1:%1").arg(port).toUtf8());
        if (caBundle.isNull())
            qunsetenv("TAVRO_CA_CERTS");
        else
            qputenv("TAVRO_CA_CERTS", caBundle);
        api()->resetForTests();
    }

private slots:
    void initTestCase()
    {
        if (NginxProcess::program().isEmpty())
            QSKIP("nginx is not installed (scripts/deps installs it)");
        QString error;
        QVERIFY2(_secrets.start(&error), qPrintable(error));
        qputenv("APPDATA", _appData.path().toUtf8());
        _certs = TestCertificates::generate(_certDir.path());
        QVERIFY2(_certs.ok(), qPrintable(_certs.error));
        QVERIFY2(_server.start(), _server.output().constData());

        QFile shipped(QDir(qEnvironmentVariable("TAVRO_SOURCE_DIR"))
                          .filePath(QStringLiteral("packaging/nginx-tavro-crm.conf")));
        QVERIFY2(shipped.open(QIODevice::ReadOnly), "packaging/nginx-tavro-crm.conf is missing");
        const QString site = QString::fromUtf8(shipped.readAll());
        const quint16 serverPort = QUrl(_server.baseUrl()).port();
        // Free ports are only free until taken: a clash is tried again with new ones. A port
        // where nothing listens stands for a server that is down.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            const QList<quint16> ports = NginxProcess::freePorts(5);
            _tlsPort = ports[0];
            _deadTlsPort = ports[1];
            const QString servers = siteFor(site, ports[2], _tlsPort, serverPort, _certs)
                + siteFor(site, ports[3], _deadTlsPort, ports[4], _certs);
            started = _nginx.start(servers, { _tlsPort, _deadTlsPort }, &error);
            if (!started)
                _nginx.stop();
        }
        QVERIFY2(started, qPrintable(error));
    }

    void cleanupTestCase()
    {
        _nginx.stop();
        qunsetenv("TAVRO_CA_CERTS");
        _secrets.stop();
    }

    void init() { await(SessionService::clearSession()); }

    void signInCallAndRestoreThroughTheProxy()
    {
        useProxy(_tlsPort, _certs.caCert.toUtf8());
        QVERIFY(api()->settingsProblems().isEmpty());
        QVERIFY2(await(api()->login(kAgent, CrmServerProcess::demoPassword())),
            qPrintable(shown(api()->lastAuthError)));
        QVERIFY(!await(api()->fetchLeads()).isEmpty());
        QVERIFY(await(api()->sendHeartbeat()));

        // The next start restores the sealed session and the server, behind the proxy, keeps it.
        const QString token = *api()->token;
        api()->resetForTests();
        QVERIFY(await(api()->tryAutoLogin()));
        QCOMPARE(shown(api()->token), token);

        const QString log = _nginx.accessLog();
        for (const char *line : { "POST /api/v1/auth/login 200", "GET /api/v1/leads",
                 "POST /api/v1/auth/heartbeat 200", "GET /api/v1/auth/me 200" })
            QVERIFY2(log.contains(QLatin1String(line)), qPrintable(line + (u'\n' + log)));
    }

    void certificatesThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("caBundle"); // null: unset
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("authority not trusted") << QByteArray() << QString();
        QTest::newRow("bundle missing")
            << QByteArray("/nonexistent/tavro-ca.pem")
            << "(TAVRO_CA_CERTS names /nonexistent/tavro-ca.pem, which does not exist)";
    }

    void certificatesThatAreRefused()
    {
        QFETCH(QByteArray, caBundle);
        QFETCH(QString, errorPart);
        const int requestsBefore = _nginx.accessLog().count(QLatin1Char('\n'));
        useProxy(_tlsPort, caBundle);
        QVERIFY(!await(api()->login(kAgent, CrmServerProcess::demoPassword())));
        const QString error = shown(api()->lastAuthError);
        QVERIFY2(error.startsWith(QStringLiteral("Network error: ")), qPrintable(error));
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        QVERIFY(!api()->isAuthenticated());
        // The handshake failed: no request reached the proxy's log.
        QCOMPARE(_nginx.accessLog().count(QLatin1Char('\n')), requestsBefore);
    }

    void aProxyWhoseServerIsDownNamesItsStatus()
    {
        useProxy(_deadTlsPort, _certs.caCert.toUtf8());
        QVERIFY(!await(api()->login(kAgent, CrmServerProcess::demoPassword())));
        QCOMPARE(shown(api()->lastAuthError),
            QStringLiteral("Network error: the server answered 502 Bad Gateway"));
        const QVariantMap ping = await(api()->ping());
        QCOMPARE(ping.value("success").toBool(), false);
        QCOMPARE(ping.value("statusCode").toInt(), 502);
        QVERIFY(_nginx.accessLog().contains(QLatin1String("POST /api/v1/auth/login 502")));
    }
};

QTEST_GUILESS_MAIN(ProxyTest)
#include "proxy_test.moc"
