#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

namespace tavro {

// The key that seals the session token outside Windows: 32 random bytes kept in the user's
// Secret Service (through QtKeychain), never on disk beside the file it protects.
class SecretServiceKey {
public:
    enum class Mode { ReadOnly, CreateWhenMissing };

    static inline const QString serviceName = QStringLiteral("TAVRO_Nuvaline");
    static inline const QString keyName = QStringLiteral("session-key");

    // Nothing when the keychain cannot be reached, refuses, or does not answer within the limit.
    static QCoro::Task<std::optional<QByteArray>> fetch(Mode mode);

    // How long one fetch may take in all (a few seconds): a hung or prompting keychain must not
    // hold sign-in or the restoring page; past it the session is not saved.
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds limit);
};

} // namespace tavro
