#include "auth/secrets.h"
#include "auth/user_records.h"
#include "base/date_text.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

#include <QSysInfo>

namespace tavro::server {

namespace {

using Method = QHttpServerRequest::Method;

constexpr int kMaxFailedLogins = 10;
constexpr qint64 kLockoutMs = 15 * 60 * 1000;

const QString kTooManyWrongCodes
    = QStringLiteral("Too many wrong codes. Please sign in again to get a new code.");
const QString kNoPendingSignIn
    = QStringLiteral("No pending sign-in for this account. Please sign in again.");

// Unknown accounts still cost one password check, so response times do not tell which e-mail
// addresses exist.
const QString &decoyHash()
{
    static const QString hash = hashPassword(randomPassword()).value_or(QString());
    return hash;
}

QHttpServerResponse signedIn(
    ServerContext &context, const Row &user, const QString &deviceId, const QString &message)
{
    const std::optional<QString> token
        = context.tokens.issue(user.value(QStringLiteral("id")).toLongLong(), deviceId);
    if (!token)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("Could not start a session."));
    return success(QJsonObject { { QStringLiteral("token"), *token },
                       { QStringLiteral("token_type"), QStringLiteral("Bearer") },
                       { QStringLiteral("user"), userJson(user) } },
        message);
}

QHttpServerResponse otpRequired(
    const QString &email, const IssuedCode &issued, const QString &message)
{
    QJsonObject body { { QStringLiteral("status"), QStringLiteral("otp_required") },
        { QStringLiteral("message"), message },
        { QStringLiteral("data"),
            QJsonObject { { QStringLiteral("challenge_token"), issued.challengeToken },
                { QStringLiteral("masked_email"), maskEmail(email) },
                { QStringLiteral("email_masked"), maskEmail(email) },
                { QStringLiteral("expires_in"), OneTimeCodes::kLifetimeMs / 1000 } } } };
    return envelope(body, HttpStatus::Ok);
}

bool mailLoginCode(ServerContext &context, const QString &email, const QString &code)
{
    return context.outbox.send(
        email, QStringLiteral("Your TAVRO sign-in code"), QStringLiteral("login_otp"), code);
}

QHttpServerResponse login(ServerContext &context, const QHttpServerRequest &request)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const QString email = fields.requiredText(QStringLiteral("email"), 254);
    const QString password = passwordField(fields, QStringLiteral("password"), 1);
    const QString deviceId
        = fields.optionalText(QStringLiteral("device_id"), 100).value_or(QString());
    if (!fields.ok())
        return failure(fields.error());

    const std::optional<Row> user = userByEmail(context.db, email);
    if (!user) {
        verifyPassword(decoyHash(), password);
        return failure(HttpStatus::Unauthorized, QStringLiteral("Invalid email or password."));
    }
    const qint64 userId = user->value(QStringLiteral("id")).toLongLong();
    const qint64 now = ServerClock::nowMs();
    if (user->value(QStringLiteral("locked_until")).toLongLong() > now)
        return failure(HttpStatus::TooManyRequests,
            QStringLiteral("Too many failed sign-in attempts. Please try again in 15 minutes."));

    if (!verifyPassword(user->value(QStringLiteral("password_hash")).toString(), password)) {
        const int failed = user->value(QStringLiteral("failed_logins")).toInt() + 1;
        const bool lock = failed >= kMaxFailedLogins;
        context.db.change(
            QStringLiteral("UPDATE users SET failed_logins = ?, locked_until = ? WHERE id = ?"),
            { lock ? 0 : failed, lock ? now + kLockoutMs : 0, userId });
        return failure(HttpStatus::Unauthorized, QStringLiteral("Invalid email or password."));
    }
    context.db.change(
        QStringLiteral("UPDATE users SET failed_logins = 0, locked_until = 0 WHERE id = ?"),
        { userId });

    if (user->value(QStringLiteral("otp_enabled")).toInt() == 0)
        return signedIn(context, *user, deviceId, QStringLiteral("Signed in."));

    const QString address = user->value(QStringLiteral("email")).toString();
    const std::optional<IssuedCode> issued = context.codes.issue(userId, CodePurpose::Login);
    if (!issued || !mailLoginCode(context, address, issued->code))
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("Could not send the sign-in code."));
    return otpRequired(
        address, *issued, QStringLiteral("A 6-digit sign-in code has been sent to your email."));
}

// The account and challenge that a second-step request (verify, resend) names.
struct SecondStep {
    std::optional<Row> user;
    QString challenge;
};

SecondStep readSecondStep(ServerContext &context, JsonFields &fields)
{
    SecondStep step;
    const QString email = fields.requiredText(QStringLiteral("email"), 254);
    // The second step names the challenge its sign-in was given: someone who knows only the
    // e-mail address can neither spend that challenge's attempts nor replace it with a resend.
    step.challenge = fields.requiredText(QStringLiteral("challenge_token"), 200);
    if (fields.ok())
        step.user = userByEmail(context.db, email);
    return step;
}

QHttpServerResponse verifyLoginOtp(ServerContext &context, const QHttpServerRequest &request)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const SecondStep step = readSecondStep(context, fields);
    const QString otp = fields.requiredText(QStringLiteral("otp"), 20);
    const QString deviceId
        = fields.optionalText(QStringLiteral("device_id"), 100).value_or(QString());
    if (!fields.ok())
        return failure(fields.error());
    if (!step.user)
        return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
    switch (context.codes.check(step.user->value(QStringLiteral("id")).toLongLong(),
        CodePurpose::Login, step.challenge, otp)) {
    case CodeCheck::Accepted:
        return signedIn(context, *step.user, deviceId, QStringLiteral("Signed in."));
    case CodeCheck::Wrong:
        return failure(
            HttpStatus::UnprocessableEntity, QStringLiteral("Invalid verification code."));
    case CodeCheck::TooManyAttempts:
        return failure(HttpStatus::TooManyRequests, kTooManyWrongCodes);
    case CodeCheck::Expired:
        return failure(HttpStatus::UnprocessableEntity,
            QStringLiteral("The verification code has expired. Please sign in again."));
    case CodeCheck::NotFound:
    case CodeCheck::ResendLimit:
        break;
    }
    return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
}

QHttpServerResponse resendLoginOtp(ServerContext &context, const QHttpServerRequest &request)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const SecondStep step = readSecondStep(context, fields);
    if (!fields.ok())
        return failure(fields.error());
    if (!step.user)
        return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
    IssuedCode issued;
    switch (context.codes.resendLogin(
        step.user->value(QStringLiteral("id")).toLongLong(), step.challenge, &issued)) {
    case CodeCheck::Accepted: {
        const QString address = step.user->value(QStringLiteral("email")).toString();
        if (!mailLoginCode(context, address, issued.code))
            return failure(HttpStatus::InternalServerError,
                QStringLiteral("Could not send the sign-in code."));
        return success(QJsonObject { { QStringLiteral("challenge_token"), issued.challengeToken },
                           { QStringLiteral("masked_email"), maskEmail(address) },
                           { QStringLiteral("expires_in"), OneTimeCodes::kLifetimeMs / 1000 } },
            QStringLiteral("A new login OTP has been sent to your email."));
    }
    case CodeCheck::TooManyAttempts:
        return failure(HttpStatus::TooManyRequests, kTooManyWrongCodes);
    case CodeCheck::ResendLimit:
        return failure(HttpStatus::TooManyRequests,
            QStringLiteral("Too many codes requested. Please sign in again."));
    default:
        break;
    }
    return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
}

QHttpServerResponse ping()
{
    const QString host = QSysInfo::machineHostName();
    const QString now = isoMoment(ServerClock::nowMs());
    // The self-test reads "host" from the top level of the answer.
    return envelope(QJsonObject { { QStringLiteral("status"), QStringLiteral("success") },
                        { QStringLiteral("host"), host },
                        { QStringLiteral("service"), QStringLiteral("tavro-crm-server") },
                        { QStringLiteral("server_time"), now },
                        { QStringLiteral("data"),
                            QJsonObject { { QStringLiteral("host"), host },
                                { QStringLiteral("server_time"), now } } } },
        HttpStatus::Ok);
}

} // namespace

void registerAuthRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addPublic(Method::Get, QStringLiteral("/api/v1/ping"),
        [](const QHttpServerRequest &) { return ping(); });
    routes.addPublic(Method::Post, QStringLiteral("/api/v1/auth/login"),
        [ctx](const QHttpServerRequest &request) { return login(*ctx, request); });
    routes.addPublic(Method::Post, QStringLiteral("/api/v1/auth/verify-login-otp"),
        [ctx](const QHttpServerRequest &request) { return verifyLoginOtp(*ctx, request); });
    routes.addPublic(Method::Post, QStringLiteral("/api/v1/auth/resend-login-otp"),
        [ctx](const QHttpServerRequest &request) { return resendLoginOtp(*ctx, request); });

    routes.addAgent(Method::Get, QStringLiteral("/api/v1/auth/me"),
        [ctx](const QHttpServerRequest &, const Agent &agent) {
            const std::optional<Row> user = userById(ctx->db, agent.id);
            if (!user)
                return failure(HttpStatus::Unauthorized, QStringLiteral("Unauthenticated."));
            return success(QJsonObject { { QStringLiteral("user"), userJson(*user) } });
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/auth/logout"),
        [ctx](const QHttpServerRequest &, const Agent &agent) {
            ctx->tokens.revoke(agent);
            return success(QJsonObject {}, QStringLiteral("Signed out."));
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/auth/heartbeat"),
        [ctx](const QHttpServerRequest &request, const Agent &agent) {
            auto [fields, error] = readBody(request.body());
            if (error)
                return failure(*error);
            const QString status = fields.optionalText(QStringLiteral("status"), 40)
                                       .value_or(QStringLiteral("active"));
            const QString device
                = fields.optionalText(QStringLiteral("device_id"), 100).value_or(QString());
            const QString platform
                = fields.optionalText(QStringLiteral("platform"), 40).value_or(QString());
            if (!fields.ok())
                return failure(fields.error());
            ctx->tokens.touch(agent, device, platform);
            return success(QJsonObject { { QStringLiteral("status"), status },
                { QStringLiteral("server_time"), isoMoment(ServerClock::nowMs()) } });
        });
}

} // namespace tavro::server
