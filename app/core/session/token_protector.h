#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavro {

// Keeps the bearer token unreadable at rest for anyone but the signed-in user of this machine.
// Windows seals it with DPAPI in the user's scope; elsewhere it is sealed with a random key that
// lives in the Secret Service. Both operations yield nothing when protection is not possible, so
// a caller is never handed the clear text as if it were protected.
class TokenProtector {
public:
    static QCoro::Task<std::optional<QByteArray>> protect(QByteArray plain);
    // Never creates a key: a blob that cannot be opened with what the keychain holds is refused.
    static QCoro::Task<std::optional<QByteArray>> unprotect(QByteArray blob);

    // The sealed form outside Windows: random nonce, then the authenticated secretbox ciphertext.
    static std::optional<QByteArray> seal(const QByteArray &plain, const QByteArray &key);
    static std::optional<QByteArray> open(const QByteArray &sealed, const QByteArray &key);
};

} // namespace tavro
