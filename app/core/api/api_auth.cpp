// Sign-in, the e-mail code step, password reset, session restore, sign-out and the heartbeat.
#include "core/api/api_service.h"
#include "core/http/api_json.h"
#include "core/session/session_service.h"
#include "models/ordered_json.h"

#include <QPointer>

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Deadlines passed with each request. kSignInLimit is shared by the password step, the code check
// and the code resend.
constexpr auto kMeLimit = 5s;
constexpr auto kSignInLimit = 12s;
constexpr auto kResetLimit = 8s;
constexpr auto kLogoutLimit = 3s;
constexpr auto kHeartbeatLimit = 4s;

// Fixed text sent as device_id by the password step, the code check and the heartbeat. Every
// install of this build reports the same value.
const QString kDeviceId = QStringLiteral("WIN-DESKTOP-TAVRO");

// For example, networkError("unexpected failure") gives "Network error: unexpected failure".
// Sign-in and reset failures that never produced a readable answer reach the agent in this form.
QString networkError(const QString &description)
{
    return QStringLiteral("Network error: ") + description;
}

// Keeps the key in the body in every case. When no challenge is held, for instance when the code
// step runs without a password step that stored one, the key goes out as JSON null instead.
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The token and user record of a "success" answer; absent (with a description) when either is
// missing or of the wrong type, which the callers treat like a broken answer.
struct Identity {
    // Never empty when built by identityOf, which rejects an empty token string.
    QString token;
    QJsonObject user;
};

// Reads data.token and data.user. *error is written only on the failing path, so callers must pass
// a valid pointer. For example, {"data":{"token":"","user":{}}} fails because the token is empty,
// and a user given as an array fails as well.
std::optional<Identity> identityOf(const QJsonObject &answer, QString *error)
{
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const QJsonValue token = api::field(data, QStringLiteral("token"));
    const QJsonValue user = api::field(data, QStringLiteral("user"));
    if (!token.isString() || token.toString().isEmpty() || !user.isObject()) {
        *error = QStringLiteral("the server's answer has no token or user record");
        return std::nullopt;
    }
    return Identity { token.toString(), user.toObject() };
}

// The result map of the two password-reset calls.
QVariantMap resetResult(
    bool success, const QJsonValue &message, const std::optional<QString> &fallback)
{
    // The server's message wins whenever the key is present, whatever its JSON type, because it is
    // converted with toVariant. Only without it is the fallback used. When both are absent the map
    // has no "message" key, which happens when forgot-password fails without a server message.
    QVariantMap result { { QStringLiteral("success"), success } };
    if (isPresent(message))
        result.insert(QStringLiteral("message"), message.toVariant());
    else if (fallback)
        result.insert(QStringLiteral("message"), *fallback);
    return result;
}

// The sign-in steps never carry a token, even one left over from an earlier session.
HttpRequest signInRequest(
    QUrl url, HttpHeaders headers, QByteArray body, std::chrono::milliseconds deadline)
{
    // Only the headers given here go out, so the header set built by the caller is the whole of
    // what the server sees.
    HttpRequest request { "POST", std::move(url), std::move(headers) };
    request.body = std::move(body);
    request.deadline = deadline;
    return request;
}

} // namespace

// The QPointer lets each step after a suspension check that the service still exists before
// touching its members. The outbox is opened only after a successful restore.
QCoro::Task<bool> ApiService::tryAutoLogin()
{
    QPointer<ApiService> self(this);
    const bool restored = co_await _restoreSession();
    // Writes left waiting by the last run go out under the restored identity.
    if (self && restored)
        _openOutbox();
    co_return restored;
}

// Returns true when the agent may enter. A check the server refuses signs the agent out. A server
// that cannot be reached, or an answer that cannot be read, lets the agent in on the saved token
// and user.
QCoro::Task<bool> ApiService::_restoreSession()
{
    QPointer<ApiService> self(this);
    try {
        const std::optional<QJsonObject> session = co_await SessionService::loadSession();
        if (!self || !session)
            co_return false;
        const QJsonValue savedToken = session->value(QStringLiteral("token"));
        const QJsonValue savedUser = session->value(QStringLiteral("user"));
        // A saved token or user of the wrong type rejects the whole session. A missing user is
        // allowed here, but a missing or empty token is not.
        if (isPresent(savedToken) && !savedToken.isString())
            co_return false;
        if (isPresent(savedUser) && !savedUser.isObject())
            co_return false;
        if (savedToken.toString().isEmpty())
            co_return false;

        // Set before the /me check, so the fallbacks below can still hand back the saved identity
        // when the check fails.
        token = savedToken.toString();
        currentUser = savedUser.isObject() ? std::optional(savedUser.toObject()) : std::nullopt;

        const HttpResponse response = co_await _client->get(
            _url(QStringLiteral("/api/v1/auth/me")), _headers(false), kMeLimit);
        if (!self)
            co_return false;
        // Unreachable server or broken answer: the agent still enters with the saved identity.
        const bool keepSaved = token.has_value() && currentUser.has_value();
        if (response.failed())
            co_return keepSaved;
        // The server refused the token. logout clears both the in-memory identity and the stored
        // session.
        if (response.statusCode == 401 || response.statusCode == 403) {
            co_await logout();
            co_return false;
        }
        // Any other status admits the agent only if a saved user exists.
        if (response.statusCode != 200)
            co_return currentUser.has_value();

        const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
        if (!answer)
            co_return keepSaved;
        const QJsonValue data = answer->value(QStringLiteral("data"));
        const QJsonValue user = api::field(data, QStringLiteral("user"));
        // A present data or user of the wrong shape counts as an unreadable answer, so the saved
        // identity is kept.
        if ((isPresent(data) && !data.isObject()) || (isPresent(user) && !user.isObject()))
            co_return keepSaved;
        // A readable answer that reports no success, or has no user object, does not admit the
        // agent.
        if (!api::isSuccess(*answer) || !user.isObject())
            co_return false;
        // The user from the server replaces the saved one and is written back under the same
        // token.
        currentUser = user.toObject();
        co_await SessionService::saveSession(*token, *currentUser);
        co_return true;
    } catch (...) {
        // A thrown exception follows the same rule as keepSaved, provided the service still
        // exists.
        co_return self &&token.has_value() && currentUser.has_value();
    }
}

QCoro::Task<bool> ApiService::login(QString email, QString password)
{
    QPointer<ApiService> self(this);
    // Code-step state and the last error are cleared first. A new attempt therefore never shows a
    // challenge or message from an earlier one.
    otpRequired = false;
    challengeToken.reset();
    maskedEmail.reset();
    lastAuthError.reset();
    // Said in the settings' own words rather than as a network error: nothing was sent.
    if (const std::optional<QString> refusal = DirectHttpClient::plainHttpRefusal(QUrl(baseUrl))) {
        lastAuthError = *refusal;
        co_return false;
    }
    try {
        // OrderedJsonObject writes the keys in the order they are added.
        const QByteArray body = OrderedJsonObject()
                                    .add(QStringLiteral("email"), email)
                                    .add(QStringLiteral("password"), password)
                                    .add(QStringLiteral("device_id"), kDeviceId)
                                    .toJson();
        const HttpResponse response = co_await _client->post(
            _url(QStringLiteral("/api/v1/auth/login")), _signInHeaders(), body, kSignInLimit);
        if (!self)
            co_return false;
        QString error;
        // No JSON object could be read from the exchange. The helper's description is shown as a
        // network error.
        const std::optional<QJsonObject> answer = api::answerObject(response, &error);
        if (!answer) {
            lastAuthError = networkError(error);
            co_return false;
        }
        const QString status = answer->value(QStringLiteral("status")).toString();
        const QJsonValue data = answer->value(QStringLiteral("data"));
        // A false return with otpRequired set means the code step is next, not a failure. The
        // challenge token is kept for verifyLoginOtp and resendLoginOtp. The masked address is
        // read from masked_email, falling back to email_masked.
        if (response.statusCode == 200 && status == QLatin1String("otp_required")) {
            otpRequired = true;
            challengeToken = jsonText(api::field(data, QStringLiteral("challenge_token")));
            maskedEmail = jsonText(api::field(data, QStringLiteral("masked_email")));
            if (!maskedEmail)
                maskedEmail = jsonText(api::field(data, QStringLiteral("email_masked")));
            co_return false;
        }
        // A success answer without a usable token and user is reported as a network error, and no
        // identity is kept.
        if (response.statusCode == 200 && status == QLatin1String("success")) {
            const std::optional<Identity> identity = identityOf(*answer, &error);
            if (!identity) {
                lastAuthError = networkError(error);
                co_return false;
            }
            token = identity->token;
            currentUser = identity->user;
            // The outbox opens before the session file is written, so it does not wait on that
            // write.
            _openOutbox();
            co_await SessionService::saveSession(identity->token, identity->user);
            co_return true;
        }
        // The server's message is used when it is text. Otherwise the status is shown, for example
        // "Login failed (HTTP 401)".
        lastAuthError
            = jsonText(answer->value(QStringLiteral("message")))
                  .value_or(QStringLiteral("Login failed (HTTP %1)").arg(response.statusCode));
        co_return false;
    } catch (...) {
        // An exception after the service is gone writes nothing, and only false is returned.
        if (self)
            lastAuthError = networkError(QStringLiteral("unexpected failure"));
        co_return false;
    }
}

QCoro::Task<bool> ApiService::verifyLoginOtp(QString email, QString code)
{
    QPointer<ApiService> self(this);
    // otpRequired, challengeToken and maskedEmail are left as they are here. A wrong code keeps
    // the challenge, so the agent can try again or ask for a resend.
    lastAuthError.reset();
    try {
        const QByteArray body = OrderedJsonObject()
                                    .add(QStringLiteral("email"), email)
                                    .add(QStringLiteral("challenge_token"), orNull(challengeToken))
                                    .add(QStringLiteral("otp"), code)
                                    .add(QStringLiteral("device_id"), kDeviceId)
                                    .toJson();
        const HttpResponse response
            = co_await _client->post(_url(QStringLiteral("/api/v1/auth/verify-login-otp")),
                _signInHeaders(), body, kSignInLimit);
        if (!self)
            co_return false;
        QString error;
        const std::optional<QJsonObject> answer = api::answerObject(response, &error);
        if (!answer) {
            lastAuthError = networkError(error);
            co_return false;
        }
        // Success needs both status 200 and a success answer. Only then is the code-step state
        // cleared and the identity stored, in the same order as the password step.
        if (response.statusCode == 200 && api::isSuccess(*answer)) {
            const std::optional<Identity> identity = identityOf(*answer, &error);
            if (!identity) {
                lastAuthError = networkError(error);
                co_return false;
            }
            otpRequired = false;
            challengeToken.reset();
            maskedEmail.reset();
            token = identity->token;
            currentUser = identity->user;
            _openOutbox();
            co_await SessionService::saveSession(identity->token, identity->user);
            co_return true;
        }
        // A readable refusal without a text message shows "Invalid verification code.".
        lastAuthError = jsonText(answer->value(QStringLiteral("message")))
                            .value_or(QStringLiteral("Invalid verification code."));
        co_return false;
    } catch (...) {
        if (self)
            lastAuthError = networkError(QStringLiteral("unexpected failure"));
        co_return false;
    }
}

QCoro::Task<QString> ApiService::resendLoginOtp(QString email)
{
    // Carries the challenge held from the password step, or null when none is held.
    const QByteArray body = OrderedJsonObject()
                                .add(QStringLiteral("email"), email)
                                .add(QStringLiteral("challenge_token"), orNull(challengeToken))
                                .toJson();
    // The result is always text to show the agent. It is either a server message, a fixed wording,
    // or a network error, which is also the default passed to _call.
    return _call<QString>(
        networkError(QStringLiteral("unexpected failure")),
        signInRequest(_url(QStringLiteral("/api/v1/auth/resend-login-otp")), _signInHeaders(), body,
            kSignInLimit),
        [this](const HttpResponse &response) {
            QString error;
            const std::optional<QJsonObject> answer = api::answerObject(response, &error);
            if (!answer)
                return networkError(error);
            const std::optional<QString> message
                = jsonText(answer->value(QStringLiteral("message")));
            if (response.statusCode == 200 && api::isSuccess(*answer)) {
                const std::optional<QString> next = jsonText(api::field(
                    answer->value(QStringLiteral("data")), QStringLiteral("challenge_token")));
                // The challenge is replaced only when the answer carries a new one. Otherwise the
                // earlier challenge stays in use for the next code check.
                if (next)
                    challengeToken = next;
                return message.value_or(
                    QStringLiteral("A new login OTP has been sent to your email."));
            }
            return message.value_or(QStringLiteral("Could not resend OTP."));
        },
        Guard::None);
}

QCoro::Task<QVariantMap> ApiService::requestPasswordReset(QString email)
{
    const QByteArray body = OrderedJsonObject().add(QStringLiteral("email"), email).toJson();
    // Only a success has fallback wording. A failure without a server message gives a map with
    // success false and no message.
    return _passwordResetCall(QStringLiteral("/api/v1/auth/forgot-password"), body,
        QStringLiteral("A 6-digit password reset OTP has been emailed."), std::nullopt);
}

QCoro::Task<QVariantMap> ApiService::confirmPasswordResetWithOtp(
    QString email, QString otp, QString password, QString passwordConfirmation)
{
    const QByteArray body = OrderedJsonObject()
                                .add(QStringLiteral("email"), email)
                                .add(QStringLiteral("otp"), otp)
                                .add(QStringLiteral("password"), password)
                                .add(QStringLiteral("password_confirmation"), passwordConfirmation)
                                .toJson();
    // The reverse of the request step: only a failure has fallback wording.
    return _passwordResetCall(QStringLiteral("/api/v1/auth/reset-password"), body, std::nullopt,
        QStringLiteral("Password reset failed."));
}

QCoro::Task<QVariantMap> ApiService::_passwordResetCall(QString path, QByteArray body,
    std::optional<QString> succeededText, std::optional<QString> failedText)
{
    // The default result is a failure carrying "Network error: unexpected failure". The lambda
    // copies both texts, because it may run after this call has returned.
    return _call<QVariantMap>(
        resetResult(false, {}, networkError(QStringLiteral("unexpected failure"))),
        signInRequest(_url(path), _signInHeaders(), body, kResetLimit),
        [succeededText, failedText](const HttpResponse &response) {
            QString error;
            const std::optional<QJsonObject> answer = api::answerObject(response, &error);
            if (!answer)
                return resetResult(false, {}, networkError(error));
            // Success needs status 200 and a success answer. For example, a 200 whose status is
            // not a success gives success false, with the server's message or failedText.
            const bool success = response.statusCode == 200 && api::isSuccess(*answer);
            return resetResult(success, answer->value(QStringLiteral("message")),
                success ? succeededText : failedText);
        },
        Guard::None);
}

QCoro::Task<void> ApiService::logout()
{
    QPointer<ApiService> self(this);
    // Waiting writes stay in the agent's file for the next sign-in; none goes out meanwhile.
    _outbox->close();
    try {
        // The server is told only when a token is held. Its answer is not read.
        if (token) {
            co_await _client->post(_url(QStringLiteral("/api/v1/auth/logout")), _headers(false),
                std::nullopt, kLogoutLimit);
            // If the service was destroyed during the request, nothing local is cleared.
            if (!self)
                co_return;
        }
    } catch (...) {
        // Signing out always completes locally.
    }
    // Reached even when the server call threw, so the in-memory identity is always dropped while
    // the service exists.
    token.reset();
    currentUser.reset();
    try {
        // A failure to remove the stored session is ignored.
        co_await SessionService::clearSession();
    } catch (...) { }
}

QCoro::Task<bool> ApiService::sendHeartbeat()
{
    // The same fixed body goes out on every beat.
    const QByteArray body = OrderedJsonObject()
                                .add(QStringLiteral("status"), QStringLiteral("active"))
                                .add(QStringLiteral("device_id"), kDeviceId)
                                .add(QStringLiteral("platform"), QStringLiteral("windows"))
                                .toJson();
    return _call<bool>(false,
        _request("POST", QStringLiteral("/api/v1/auth/heartbeat"), body, kHeartbeatLimit),
        [](const HttpResponse &response) {
            // True only for a completed exchange with status 200. The answer body is not read.
            return !response.failed() && response.statusCode == 200;
        });
}

} // namespace tavro
