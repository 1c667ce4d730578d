/*
 * Builds a two-level certificate chain by running the openssl command-line tool three times. It
 * makes a self-signed P-256 authority valid for two days, then a server key and signing request,
 * then the server certificate signed by that authority with the extensions file. Each step needs
 * the files of the step before, so the first failure returns at once with error set, and the later
 * files are never written.
 */
#include "test_certificates.h"

#include <QFile>
#include <QProcess>

namespace tavro::test {

namespace {

bool runOpenssl(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // Counts as a failure a process that does not start, runs past 30 seconds, crashes or exits
    // non-zero; error is written only then.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error
            = QStringLiteral("openssl %1 failed: %2")
                  .arg(arguments.value(0), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

TestCertificates TestCertificates::generate(const QString &folder)
{
    TestCertificates out;
    out.caCert = folder + QStringLiteral("/ca.pem");
    out.serverCert = folder + QStringLiteral("/server.pem");
    out.serverKey = folder + QStringLiteral("/server.key");
    const QString caKey = folder + QStringLiteral("/ca.key");
    const QString request = folder + QStringLiteral("/server.csr");
    const QString extensions = folder + QStringLiteral("/server.ext");

    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) {
        out.error = QStringLiteral("cannot write %1").arg(extensions);
        return out;
    }
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();

    const QStringList ecKey { QStringLiteral("-newkey"), QStringLiteral("ec"),
        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
        QStringLiteral("-nodes") };
    if (!runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ecKey
                + QStringList { QStringLiteral("-keyout"), caKey, QStringLiteral("-out"),
                    out.caCert, QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=TAVRO Test CA"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") },
            &out.error))
        return out;
    if (!runOpenssl(QStringList { QStringLiteral("req") } + ecKey
                + QStringList { QStringLiteral("-keyout"), out.serverKey, QStringLiteral("-out"),
                    request, QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") },
            &out.error))
        return out;
    // The result of this last step is not checked here; its failure shows only through error,
    // which ok() reads.
    runOpenssl(
        { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
            QStringLiteral("-CA"), out.caCert, QStringLiteral("-CAkey"), caKey,
            QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), out.serverCert,
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions },
        &out.error);
    return out;
}

} // namespace tavro::test
