#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace tavro {

// Keeps the signed-in agent's bearer token and user record between runs in one small JSON file
// under the user's application-data folder. It never reports an error: a file that cannot be
// written is simply not written, and one that cannot be read is no session.
class SessionService {
public:
    SessionService() = delete;

    static QCoro::Task<void> saveSession(QString token, QJsonObject user);
    // The stored object with `token` in plain form, or nothing.
    static QCoro::Task<std::optional<QJsonObject>> loadSession();
    static QCoro::Task<void> clearSession();

    // Creates the folder (and any missing parents) when it does not exist yet.
    static QString _getSessionFile();
};

} // namespace tavro
