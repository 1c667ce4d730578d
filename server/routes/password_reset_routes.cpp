#include "auth/user_records.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

#include <QElapsedTimer>

namespace tavro::server {

namespace {

using Method = HttpMethod;

constexpr int kMinPasswordLength = 8;

// Longer than making and mailing a code takes.
constexpr int kForgotAnswerMs = 300;

const QString kInvalidResetCode = QStringLiteral("Invalid or expired reset code.");

// A code is made for any address asked for, known or not (see ResetCodes); only a known
// account's is mailed.
void mailResetCode(ServerContext &context, const QString &email, const QString &requestedFrom)
{
    const std::optional<QString> code
        = context.resetCodes.issue(SignInThrottle::accountKey(email), requestedFrom);
    if (!code)
        return;
    const std::optional<Row> user = userByEmail(context.db, email);
    if (!user)
        return;
    if (!context.outbox.send(user->value(QStringLiteral("email")).toString(),
            QStringLiteral("Your TAVRO password reset code"), QStringLiteral("password_reset"),
            *code))
        qWarning("crm-server: a password reset code could not be mailed");
}

HttpResponse forgotPassword(ServerContext &context, const PublicCall &call)
{
    auto [fields, error] = readBody(call.body);
    if (error)
        return failure(*error);
    const QString email = fields.requiredText(QStringLiteral("email"), 254);
    if (!fields.ok())
        return failure(fields.error());

    // The answer is the same whether or not the account exists.
    const QString answer = QStringLiteral("If an account exists for this email, a 6-digit password "
                                          "reset OTP has been emailed.");
    // Known or not, the answer waits until kForgotAnswerMs after the request arrived (see the
    // route), so its timing does not tell whether the account exists; a mail failure is logged,
    // not answered, for the same reason.
    mailResetCode(context, email, call.address);
    return success(QJsonObject {}, answer);
}

// Answers through reply once the new password's hash is saved: argon2id runs on the password
// checker's thread, so a reset does not hold a worker for its ~100 ms. Known and unknown addresses
// take the same road up to the code check (an unknown address's code is never mailed, so it is
// only ever "wrong").
void resetPassword(ServerContext &context, const PublicCall &call, const Reply &reply)
{
    auto [fields, error] = readBody(call.body);
    if (error)
        return reply(failure(*error));
    const QString email = fields.requiredText(QStringLiteral("email"), 254);
    const QString otp = fields.requiredText(QStringLiteral("otp"), 20);
    const QString password = passwordField(fields, QStringLiteral("password"), kMinPasswordLength);
    const QString confirmation
        = fields.rawText(QStringLiteral("password_confirmation"), 1024).value_or(QString());
    if (!fields.ok())
        return reply(failure(fields.error()));
    // Checked before the code, so a typo in the new password does not use up a guess.
    if (password != confirmation)
        return reply(failure(invalidField(QStringLiteral("password_confirmation"),
            QStringLiteral("The password confirmation does not match."))));

    switch (context.resetCodes.check(SignInThrottle::accountKey(email), call.address, otp)) {
    case CodeCheck::Accepted:
        break;
    case CodeCheck::TooManyAttempts:
        return reply(failure(HttpStatus::TooManyRequests,
            QStringLiteral("Too many wrong codes. Please request a new reset code.")));
    case CodeCheck::Expired:
        return reply(failure(HttpStatus::UnprocessableEntity,
            QStringLiteral("The reset code has expired. Please request a new one.")));
    default:
        return reply(failure(HttpStatus::UnprocessableEntity, kInvalidResetCode));
    }
    const std::optional<Row> user = userByEmail(context.db, email);
    if (!user)
        return reply(failure(HttpStatus::UnprocessableEntity, kInvalidResetCode));
    const qint64 userId = user->value(QStringLiteral("id")).toLongLong();

    // The code is spent now: the same code sent again while this hashes is refused.
    ServerContext *target = &context;
    const bool queued = context.passwords.hash(call.address, call.gone, password,
        [target, userId, reply, lane = call.lane](const std::optional<QString> &hash) {
            target->work.post(lane, [target, userId, reply, hash] {
                const Database::WriteLock writing = target->db.lockWrites();
                if (!hash || !target->stores.users.setPasswordHash(userId, *hash))
                    return reply(failure(HttpStatus::InternalServerError,
                        QStringLiteral("Could not save the new password.")));
                // Whoever held a session under the old password loses it, including one begun
                // with the old password while the hash was being made.
                target->tokens.revokeAllFor(userId);
                reply(success(QJsonObject {},
                    QStringLiteral(
                        "Your password has been reset. Please sign in with your new password.")));
            });
        });
    if (!queued)
        reply(failure(HttpStatus::TooManyRequests,
            QStringLiteral("Too many sign-in attempts right now. Please try again shortly.")));
}

} // namespace

void registerPasswordResetRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/forgot-password"),
        [ctx](const HttpRequest &request, const Reply &reply) {
            QElapsedTimer arrived;
            arrived.start();
            const QByteArray lane = RouteRegistry::laneOf(request);
            runThrottled(
                ctx, request,
                [ctx, arrived, reply, lane](HttpResponse &&response) {
                    auto held = std::make_shared<HttpResponse>(std::move(response));
                    ctx->work.postAfter(qMax<qint64>(0, kForgotAnswerMs - arrived.elapsed()), lane,
                        [reply, held] { reply(std::move(*held)); });
                },
                &forgotPassword);
        });
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/reset-password"),
        [ctx](const HttpRequest &request, const Reply &reply) {
            runThrottled(ctx, request, reply, &resetPassword, true);
        });
}

} // namespace tavro::server
