#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tavro::server {

// Makes libsodium ready; false when the library cannot start (the server must not run then).
bool initialiseSecrets();

// 32 random bytes as unpadded base64url text: bearer tokens and OTP challenge tokens.
QString randomToken();
// Hex SHA-256 of a token: only this is stored, so a copied database holds no usable token.
QString tokenHash(const QString &token);
// Six decimal digits, uniformly drawn.
QString randomSixDigitCode();
QByteArray randomBytes(int count);
// Keyed hash of a one-time code with its per-code salt (so codes are not stored in the clear).
QByteArray codeHash(const QString &code, const QByteArray &salt);
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
// A readable random password for demo accounts when none was given.
QString randomPassword();

// argon2id (libsodium crypto_pwhash_str, INTERACTIVE limits).
std::optional<QString> hashPassword(const QString &password);
bool verifyPassword(const QString &storedHash, const QString &password);

} // namespace tavro::server
