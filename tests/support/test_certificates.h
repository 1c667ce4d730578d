#pragma once

#include <QString>

namespace tavro::test {

// A private certificate authority and a server certificate for 127.0.0.1 / localhost, made with
// the openssl command-line tool into a folder the caller owns (a QTemporaryDir).
struct TestCertificates {
    QString caCert; // PEM of the authority: what TAVRO_CA_CERTS names to trust the server
    QString serverCert; // PEM, signed by the authority
    QString serverKey; // PEM, unencrypted
    QString error; // why generation failed; empty on success

    static TestCertificates generate(const QString &folder);
    bool ok() const { return error.isEmpty(); }
};

} // namespace tavro::test
