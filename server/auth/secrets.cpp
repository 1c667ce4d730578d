/*
 * Thin wrappers over libsodium and Qt hashing for random bytes, tokens, codes and passwords,
 * salted code hashes, constant-time comparison and argon2id password hashes. initialiseSecrets()
 * must succeed before the others draw random bytes or hash.
 */
#include "auth/secrets.h"

#include <QCryptographicHash>
#include <sodium.h>

namespace tavro::server {

bool initialiseSecrets()
{
    // sodium_init() returns 1 when already initialised, which also counts as ready.
    return sodium_init() >= 0;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes;
}

QString randomToken()
{
    // 32 bytes give 43 base64url characters once the padding is left off.
    return QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString randomSixDigitCode()
{
    // randombytes_uniform draws 0..999999 without modulo bias; zero-padding to six places turns 42
    // into "000042".
    return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0'));
}

QByteArray codeHash(const QString &code, const QByteArray &salt)
{
    QByteArray out(crypto_generichash_BYTES, Qt::Uninitialized);
    const QByteArray input = code.toUtf8();
    // The salt is the BLAKE2b key, so equal codes with different salts hash differently.
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()),
        reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()),
        reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()));
    return out;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Only the lengths are compared in plain time; contents of equal length go through
    // sodium_memcmp.
    return a.size() == b.size()
        && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString randomPassword()
{
    // Letters without look-alikes, so a person can type what the console shows.
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 16; ++i)
        password.append(QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]));
    return password;
}

std::optional<QString> hashPassword(const QString &password)
{
    const QByteArray secret = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hashed, secret.constData(), quint64(secret.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return std::nullopt;
    return QString::fromLatin1(hashed);
}

bool verifyPassword(const QString &storedHash, const QString &password)
{
    const QByteArray stored = storedHash.toLatin1();
    const QByteArray secret = password.toUtf8();
    // The stored string must fit crypto_pwhash_STRBYTES together with its terminating NUL before
    // libsodium parses it.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.constData(), secret.constData(), quint64(secret.size()))
        == 0;
}

} // namespace tavro::server
