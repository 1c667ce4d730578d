#pragma once

#include <QString>
#include <optional>

namespace tavro::server {

class Database;

// The purposes of account-bound codes (password reset codes are ResetCodes', bound to an e-mail
// address rather than an account).
enum class CodePurpose { Login };

enum class CodeCheck {
    Accepted,
    Wrong, // attempts remain
    TooManyAttempts, // the fifth wrong code, or any code after it: the challenge is void
    Expired,
    NotFound, // no such challenge for this account (or already used or replaced)
    ResendLimit,
};

struct IssuedCode {
    QString challengeToken;
    QString code;
};

// Six-digit codes for the sign-in second step, each bound to the challenge its sign-in was given:
// 10 minutes, single use, five wrong tries void a code. A new code for the same account and
// purpose replaces the old one.
class OneTimeCodes {
public:
    static constexpr int kMaxAttempts = 5;
    static constexpr int kMaxResends = 5;
    static constexpr qint64 kLifetimeMs = 10 * 60 * 1000;

    explicit OneTimeCodes(Database &db);

    std::optional<IssuedCode> issue(qint64 userId, CodePurpose purpose, int resends = 0);
    CodeCheck check(
        qint64 userId, CodePurpose purpose, const QString &challengeToken, const QString &code);
    // A new login code and challenge in place of the given (or newest) one.
    CodeCheck resendLogin(qint64 userId, const QString &challengeToken, IssuedCode *issued);

private:
    struct Found;
    std::optional<Found> find(qint64 userId, CodePurpose purpose, const QString &challengeToken);

    Database &_db;
};

} // namespace tavro::server
