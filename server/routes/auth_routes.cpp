/*
 * Registers the public sign-in routes (ping, login, and the second steps that verify or resend an
 * e-mailed code) and the signed-in agent's me, logout and heartbeat routes. Login waits out the
 * throttle's delay, then has PasswordChecker check the password against the account's hash or a
 * decoy. It then runs finishLogin back on a worker under the write lock, which either issues a
 * session token or mails a one-time code and answers otp_required with a challenge token. The
 * verify and resend steps go through runThrottled. That wrapper delays each request by the
 * throttle, runs the handler under the write lock, and counts 401, 422 and 429 answers against
 * both the address and the account. Both second steps must name the e-mail address and the
 * challenge token of their sign-in.
 */
#include "auth/secrets.h"
#include "auth/user_records.h"
#include "base/date_text.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

#include <QJsonDocument>
#include <QSysInfo>

namespace tavro::server {

namespace {

using Method = HttpMethod;

const QString kTooManyWrongCodes
    = QStringLiteral("Too many wrong codes. Please sign in again to get a new code.");
// The same words cover an unknown e-mail address and a challenge that is not found or has reached
// its resend limit.
const QString kNoPendingSignIn
    = QStringLiteral("No pending sign-in for this account. Please sign in again.");

// Unknown accounts still cost one password check, so response times do not tell which e-mail
// addresses exist.
const QString &decoyHash()
{
    // Built once, on the first sign-in for an unknown account, from a random password;
    // initialising a function-local static is thread-safe in C++11.
    static const QString hash = hashPassword(randomPassword()).value_or(QString());
    return hash;
}

HttpResponse signedIn(
    ServerContext &context, const Row &user, const QString &deviceId, const QString &message)
{
    // The token is tied to both the user id and the device id the client sent; if no token can be
    // issued the answer is a 500 rather than a partial body.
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

HttpResponse otpRequired(const QString &email, const IssuedCode &issued, const QString &message)
{
    // The top level carries status "otp_required" instead of the usual success form, though the
    // HTTP status is still 200. The masked address appears under two keys, and expires_in is
    // kLifetimeMs in seconds.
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
    // Returns false when the outbox does not take the mail; every caller turns that into a 500.
    return context.outbox.send(
        email, QStringLiteral("Your TAVRO sign-in code"), QStringLiteral("login_otp"), code);
}

const QString kBusy
    = QStringLiteral("Too many sign-in attempts right now. Please try again shortly.");

// After the password check, back on a worker.
HttpResponse finishLogin(ServerContext &context, const QString &email, bool matches,
    const QString &deviceId, const QString &address)
{
    // The lock is held for the rest of the function, so the user read, the throttle bookkeeping
    // and the code issue all happen under it.
    const Database::WriteLock writing = context.db.lockWrites();
    const QString account = SignInThrottle::accountKey(email);
    // Read again: the account may have changed while the check ran.
    const std::optional<Row> user = matches ? userByEmail(context.db, email) : std::nullopt;
    // A wrong password and an account that vanished during the check get the same 401 and count as
    // a failure for both the address and the account.
    if (!user) {
        context.throttle.recordFailure(address, account, ServerClock::nowMs());
        return failure(HttpStatus::Unauthorized, QStringLiteral("Invalid email or password."));
    }
    // Counted as a success as soon as the password matches, before any code step.
    context.throttle.recordSuccess(address, account);
    if (user->value(QStringLiteral("otp_enabled")).toInt() == 0)
        return signedIn(context, *user, deviceId, QStringLiteral("Signed in."));

    // The code goes to the address stored on the account, not to the text the client typed.
    const QString mailTo = user->value(QStringLiteral("email")).toString();
    const std::optional<IssuedCode> issued
        = context.codes.issue(user->value(QStringLiteral("id")).toLongLong(), CodePurpose::Login);
    if (!issued || !mailLoginCode(context, mailTo, issued->code))
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("Could not send the sign-in code."));
    return otpRequired(
        mailTo, *issued, QStringLiteral("A 6-digit sign-in code has been sent to your email."));
}

// Known and unknown addresses take the same road: the throttle's delay, then one argon2id check
// (against a decoy hash when there is no such account), then the same answer. A sign-in whose
// client closed its connection meanwhile waits behind every other check (see PasswordChecker).
void login(ServerContext *context, const HttpRequest &request, const Reply &reply)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return reply(failure(*error));
    const QString email = fields.requiredText(QStringLiteral("email"), 254);
    // Requires at least one character.
    const QString password = passwordField(fields, QStringLiteral("password"), 1);
    const QString deviceId
        = fields.optionalText(QStringLiteral("device_id"), 100).value_or(QString());
    // Every field is read before this check, so the answer reports the field errors together.
    if (!fields.ok())
        return reply(failure(fields.error()));

    // These values are copied out of the request because check may run later, after the throttle's
    // delay, from a posted task.
    const QString address = request.remoteAddress().toString();
    const QByteArray lane = RouteRegistry::laneOf(request);
    const PasswordChecker::Gone gone = request.goneFlag();
    const auto check = [context, email, password, deviceId, address, lane, gone, reply] {
        const std::optional<Row> user = userByEmail(context->db, email);
        const QString hash
            = user ? user->value(QStringLiteral("password_hash")).toString() : decoyHash();
        const bool queued = context->passwords.verify(address, gone, hash, password,
            [context, email, deviceId, address, lane, reply, known = user.has_value()](
                std::optional<bool> matches) {
                // No result means the checker did not check the password, so the client is told to
                // retry later.
                if (!matches)
                    return reply(failure(HttpStatus::TooManyRequests, kBusy));
                // Posted back onto the request's lane so finishLogin runs on a worker, not on the
                // checker's thread.
                context->work.post(
                    lane, [context, email, deviceId, address, reply, matched = known && *matches] {
                        reply(finishLogin(*context, email, matched, deviceId, address));
                    });
            });
        // Only this address has that many checks waiting (or the whole server is flooded): it
        // counts against the address, so a flood's next tries wait rather than spin.
        if (!queued) {
            // An empty account key: only the address is charged for a refused queue entry.
            context->throttle.recordFailure(address, QString(), ServerClock::nowMs());
            reply(failure(HttpStatus::TooManyRequests, kBusy));
        }
    };
    const qint64 delay = context->throttle.delayMs(
        address, SignInThrottle::accountKey(email), ServerClock::nowMs());
    // With no delay the check runs at once, on the current thread.
    if (delay > 0)
        context->work.postAfter(delay, lane, check);
    else
        check();
}

// The account and challenge that a second-step request (verify, resend) names.
struct SecondStep {
    // Empty when a field was bad or no account has that e-mail address.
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
    // The account is looked up only when both fields read cleanly; callers still check fields.ok()
    // after reading their own extra fields.
    if (fields.ok())
        step.user = userByEmail(context.db, email);
    return step;
}

HttpResponse verifyLoginOtp(ServerContext &context, const PublicCall &call)
{
    auto [fields, error] = readBody(call.body);
    if (error)
        return failure(*error);
    const SecondStep step = readSecondStep(context, fields);
    // Limited to 20 characters.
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
    // A challenge that is not found, or one at its resend limit, gets the same answer as an
    // unknown account.
    case CodeCheck::NotFound:
    case CodeCheck::ResendLimit:
        break;
    }
    return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
}

HttpResponse resendLoginOtp(ServerContext &context, const PublicCall &call)
{
    auto [fields, error] = readBody(call.body);
    if (error)
        return failure(*error);
    const SecondStep step = readSecondStep(context, fields);
    if (!fields.ok())
        return failure(fields.error());
    if (!step.user)
        return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
    // Read only in the Accepted case.
    IssuedCode issued;
    switch (context.codes.resendLogin(
        step.user->value(QStringLiteral("id")).toLongLong(), step.challenge, &issued)) {
    case CodeCheck::Accepted: {
        const QString address = step.user->value(QStringLiteral("email")).toString();
        if (!mailLoginCode(context, address, issued.code))
            return failure(HttpStatus::InternalServerError,
                QStringLiteral("Could not send the sign-in code."));
        // The answer carries the challenge token from the reissue; the next verify or resend must
        // name that token.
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
    // Every other outcome, Wrong, Expired and NotFound among them, gets the no-pending-sign-in
    // answer.
    default:
        break;
    }
    return failure(HttpStatus::UnprocessableEntity, kNoPendingSignIn);
}

HttpResponse ping()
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

namespace {

using AnswerLater = std::function<void(ServerContext &, const PublicCall &, const Reply &)>;

void throttled(ServerContext *context, const HttpRequest &request, const Reply &reply,
    AnswerLater handler, bool successForgives)
{
    PublicCall call { request.body(), request.remoteAddress().toString(),
        RouteRegistry::laneOf(request), request.goneFlag() };
    // The e-mail address is read leniently from the raw body: a body that is not a JSON object
    // gives an empty address, and so an empty account key.
    const QString account = SignInThrottle::accountKey(
        QJsonDocument::fromJson(call.body).object().value(QStringLiteral("email")).toString());
    // Counted when the answer is known, which for a reset is after its hash was saved.
    const Reply counted = [context, address = call.address, account, reply, successForgives](
                              HttpResponse &&response) {
        const int status = int(response.statusCode());
        // Wrong credentials (401), rejected input (422) and refusals (429) count as failures; a
        // 200 clears the counts only when successForgives is set.
        if (status == 401 || status == 422 || status == 429)
            context->throttle.recordFailure(address, account, ServerClock::nowMs());
        else if (status == 200 && successForgives)
            context->throttle.recordSuccess(address, account);
        reply(std::move(response));
    };
    const qint64 delay = context->throttle.delayMs(call.address, account, ServerClock::nowMs());
    const QByteArray lane = call.lane;
    // Always posted, even when the delay is 0, so the handler runs on the request's lane under the
    // write lock. A handler that replies later may reply after that lock is released.
    context->work.postAfter(
        delay, lane, [context, call = std::move(call), counted, handler = std::move(handler)] {
            const Database::WriteLock writing = context->db.lockWrites();
            handler(*context, call, counted);
        });
}

} // namespace

void runThrottled(ServerContext *context, const HttpRequest &request, const Reply &reply,
    HttpResponse (*handler)(ServerContext &, const PublicCall &), bool successForgives)
{
    // Wraps a handler that answers at once in the deferred form that throttled expects.
    throttled(
        context, request, reply,
        [handler](ServerContext &target, const PublicCall &call, const Reply &answer) {
            answer(handler(target, call));
        },
        successForgives);
}

void runThrottled(ServerContext *context, const HttpRequest &request, const Reply &reply,
    void (*handler)(ServerContext &, const PublicCall &, const Reply &), bool successForgives)
{
    // The function pointer converts to the AnswerLater std::function directly.
    throttled(context, request, reply, handler, successForgives);
}

void registerAuthRoutes(RouteRegistry &routes, ServerContext &context)
{
    // The routes keep this raw pointer, so the context must outlive the registry's handlers.
    ServerContext *ctx = &context;
    routes.addPublic(
        Method::Get, QStringLiteral("/api/v1/ping"), [](const HttpRequest &) { return ping(); });
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/login"),
        [ctx](const HttpRequest &request, const Reply &reply) { login(ctx, request, reply); });
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/verify-login-otp"),
        [ctx](const HttpRequest &request, const Reply &reply) {
            // Verify passes true, so a correct code clears the throttle's counts for the address
            // and the account.
            runThrottled(ctx, request, reply, &verifyLoginOtp, true);
        });
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/resend-login-otp"),
        [ctx](const HttpRequest &request, const Reply &reply) {
            // Resend passes no successForgives, so it takes the default from the declaration.
            runThrottled(ctx, request, reply, &resendLoginOtp);
        });

    routes.addAgent(Method::Get, QStringLiteral("/api/v1/auth/me"),
        [ctx](const HttpRequest &, const Agent &agent) {
            const std::optional<Row> user = userById(ctx->db, agent.id);
            // The token can still be valid after its user row is gone; that case answers 401.
            if (!user)
                return failure(HttpStatus::Unauthorized, QStringLiteral("Unauthenticated."));
            return success(QJsonObject { { QStringLiteral("user"), userJson(*user) } });
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/auth/logout"),
        [ctx](const HttpRequest &, const Agent &agent) {
            ctx->tokens.revoke(agent);
            return success(QJsonObject {}, QStringLiteral("Signed out."));
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/auth/heartbeat"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            auto [fields, error] = readBody(request.body());
            if (error)
                return failure(*error);
            // status is only echoed in the answer; touch() receives the device and the platform.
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
