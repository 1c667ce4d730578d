#pragma once

#include "core/direct_http_client.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcorotask.h>

namespace tavro {

// The one client of the CRM server. Every operation catches everything and returns its failure
// value; the server's words reach the agent only through lastCallError, lastAuthError, a returned
// text or the "message" of a result map. State fields are replaced whole, never edited in place.
class ApiService : public QObject {
    Q_OBJECT
public:
    static ApiService *instance(); // created on first use by _init()

    QString baseUrl; // compiled default, TAVRO_API_BASE_URL overrides (no trailing slash)
    std::optional<QString> token;
    std::optional<QJsonObject> currentUser;
    std::optional<QString> lastCallError, lastAuthError, challengeToken, maskedEmail;
    bool otpRequired = false;
    QList<QJsonObject> templates, scripts;
    DirectHttpClient *client() const { return _client; }

    bool isAuthenticated() const { return token.has_value(); }
    bool hasPermission(const QString &permission) const;
    // {"success": bool, "statusCode": int, "data": QVariantMap} or {..., "error": QString}
    QCoro::Task<QVariantMap> ping();

    // Identity
    QCoro::Task<bool> tryAutoLogin();
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> verifyLoginOtp(QString email, QString code);
    QCoro::Task<QString> resendLoginOtp(QString email);
    // {"success": bool, "message": QString (absent when there is none)}
    QCoro::Task<QVariantMap> requestPasswordReset(QString email);
    QCoro::Task<QVariantMap> confirmPasswordResetWithOtp(
        QString email, QString otp, QString password, QString passwordConfirmation);
    QCoro::Task<void> logout();
    QCoro::Task<bool> sendHeartbeat();

    // Test-only: puts the singleton back to its first-use state (base URL and trusted CAs re-read
    // from the environment, identity, errors and caches cleared) so test cases do not leak state.
    void resetForTests();

private:
    explicit ApiService(QObject *parent = nullptr);
    void _init();

    QUrl _url(const QString &path) const;
    HttpHeaders _headers(bool withBody) const;
    static HttpHeaders _signInHeaders();

    DirectHttpClient *_client = nullptr;
};

} // namespace tavro
