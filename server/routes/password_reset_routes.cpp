#include "auth/user_records.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

#include <QElapsedTimer>
#include <QTimer>

namespace tavro::server {

namespace {

using Method = QHttpServerRequest::Method;

constexpr int kMaxResetCodesPerHour = 5;
constexpr int kMinPasswordLength = 8;

// Longer than making and mailing a code takes.
constexpr int kForgotAnswerMs = 300;

const QString kInvalidResetCode = QStringLiteral("Invalid or expired reset code.");

void mailResetCode(ServerContext &context, const QString &email)
{
    const std::optional<Row> user = userByEmail(context.db, email);
    if (!user)
        return;
    const qint64 userId = user->value(QStringLiteral("id")).toLongLong();
    // Each code allows a few guesses, so the number of codes per hour is capped too.
    const int recent
        = context.db
              .scalar(QStringLiteral("SELECT count(*) FROM one_time_codes WHERE user_id = ? "
                                     "AND purpose = 'reset' AND created_at > ?"),
                  { userId, ServerClock::nowMs() - 3600 * 1000 }, 0)
              .toInt();
    if (recent >= kMaxResetCodesPerHour)
        return;
    const std::optional<IssuedCode> issued = context.codes.issue(userId, CodePurpose::Reset);
    if (!issued
        || !context.outbox.send(user->value(QStringLiteral("email")).toString(),
            QStringLiteral("Your TAVRO password reset code"), QStringLiteral("password_reset"),
            issued->code))
        qWarning("crm-server: a password reset code could not be mailed");
}

QHttpServerResponse forgotPassword(ServerContext &context, const QByteArray &body)
{
    auto [fields, error] = readBody(body);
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
    mailResetCode(context, email);
    return success(QJsonObject {}, answer);
}

// Answers through reply once the new password's hash is saved: argon2id runs on the password
// worker, so a reset does not hold up every other agent's requests for its ~100 ms.
void resetPassword(ServerContext &context, const QByteArray &body, const Reply &reply)
{
    auto [fields, error] = readBody(body);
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

    const std::optional<Row> user = userByEmail(context.db, email);
    if (!user)
        return reply(failure(HttpStatus::UnprocessableEntity, kInvalidResetCode));
    const qint64 userId = user->value(QStringLiteral("id")).toLongLong();
    switch (context.codes.check(userId, CodePurpose::Reset, {}, otp)) {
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

    // The code is spent now: the same code sent again while this hashes is refused.
    ServerContext *target = &context;
    context.passwords.hash(password, [target, userId, reply](const std::optional<QString> &hash) {
        if (!hash || !target->stores.users.setPasswordHash(userId, *hash))
            return reply(failure(HttpStatus::InternalServerError,
                QStringLiteral("Could not save the new password.")));
        // Whoever held a session under the old password loses it, including one begun with the
        // old password while the hash was being made.
        target->tokens.revokeAllFor(userId);
        reply(success(QJsonObject {},
            QStringLiteral(
                "Your password has been reset. Please sign in with your new password.")));
    });
}

} // namespace

void registerPasswordResetRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/forgot-password"),
        [ctx](const QHttpServerRequest &request, const Reply &reply) {
            QElapsedTimer arrived;
            arrived.start();
            runThrottled(
                ctx, request,
                [ctx, arrived, reply](QHttpServerResponse &&response) {
                    auto held = std::make_shared<QHttpServerResponse>(std::move(response));
                    QTimer::singleShot(qMax<qint64>(0, kForgotAnswerMs - arrived.elapsed()),
                        &ctx->passwords, [reply, held] { reply(std::move(*held)); });
                },
                &forgotPassword);
        });
    routes.addPublicDeferred(Method::Post, QStringLiteral("/api/v1/auth/reset-password"),
        [ctx](const QHttpServerRequest &request, const Reply &reply) {
            runThrottled(ctx, request, reply, &resetPassword, true);
        });
}

} // namespace tavro::server
