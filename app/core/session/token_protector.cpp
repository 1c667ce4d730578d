/*
 * Makes the bearer token readable only by this user of this machine, and reverses it. On Windows
 * both directions go straight to DPAPI, with the bytes carried through std::string. Elsewhere,
 * protect fetches the keychain key, creating one when missing, and seals the token under a fresh
 * nonce. Unprotect only reads the key, so it never replaces one that another file is sealed with.
 * The sealed layout is the nonce followed by the secretbox output, which is the MAC and then the
 * ciphertext.
 */
#include "core/session/token_protector.h"

#include "core/session/platform/dpapi_protector.h"
#include "core/session/platform/secret_service_key.h"

#include <sodium.h>

namespace tavro {

namespace {

constexpr qsizetype nonceSize = crypto_secretbox_NONCEBYTES;
// A sealed value is always this much longer than the plain bytes. With libsodium's 24-byte nonce
// and 16-byte MAC, a 10-byte token seals to 50 bytes.
constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

bool usableKey(const QByteArray &key)
{
    // sodium_init returns 0 or 1 (already initialised) on success and -1 on failure, hence the >=
    // 0 test; it must run before any other libsodium call here.
    return key.size() == crypto_secretbox_KEYBYTES && sodium_init() >= 0;
}

#ifdef Q_OS_WIN
std::string_view bytesOf(const QByteArray &data)
{
    return std::string_view(data.constData(), std::size_t(data.size()));
}

std::optional<QByteArray> toByteArray(const std::optional<std::string> &bytes)
{
    if (!bytes)
        return std::nullopt;
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}
#endif

} // namespace

std::optional<QByteArray> TokenProtector::seal(const QByteArray &plain, const QByteArray &key)
{
    if (!usableKey(key))
        return std::nullopt;
    QByteArray sealed(overhead + plain.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    // A new random nonce for every seal, kept in front so open can read it back without storing it
    // anywhere else.
    randombytes_buf(out, nonceSize);
    crypto_secretbox_easy(out + nonceSize,
        reinterpret_cast<const unsigned char *>(plain.constData()), quint64(plain.size()), out,
        reinterpret_cast<const unsigned char *>(key.constData()));
    return sealed;
}

std::optional<QByteArray> TokenProtector::open(const QByteArray &sealed, const QByteArray &key)
{
    if (sealed.size() < overhead || !usableKey(key))
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    // The length counts the MAC as well as the ciphertext. A wrong key or any altered byte fails
    // the MAC check, so the caller gets nothing rather than garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), in + nonceSize,
            quint64(sealed.size() - nonceSize), in,
            reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return std::nullopt;
    return plain;
}

QCoro::Task<std::optional<QByteArray>> TokenProtector::protect(QByteArray plain)
{
#ifdef Q_OS_WIN
    co_return toByteArray(dpapi::protect(bytesOf(plain)));
#else
    // The first save on a machine is what creates the key.
    const auto key = co_await SecretServiceKey::fetch(SecretServiceKey::Mode::CreateWhenMissing);
    if (!key)
        co_return std::nullopt;
    co_return seal(plain, *key);
#endif
}

QCoro::Task<std::optional<QByteArray>> TokenProtector::unprotect(QByteArray blob)
{
#ifdef Q_OS_WIN
    co_return toByteArray(dpapi::unprotect(bytesOf(blob)));
#else
    // Too short to be sealed: no need to wake the keychain for what is surely a plain token.
    if (blob.size() < overhead)
        co_return std::nullopt;
    // ReadOnly: a read never creates or replaces a key.
    const auto key = co_await SecretServiceKey::fetch(SecretServiceKey::Mode::ReadOnly);
    if (!key)
        co_return std::nullopt;
    co_return open(blob, *key);
#endif
}

} // namespace tavro
