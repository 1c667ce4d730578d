#pragma once

#include <QString>
#include <optional>

namespace tavro::server {

class Database;

enum class CodePurpose { Login, Reset };

enum class CodeCheck {
    Accepted,
    Wrong, // attempts remain
    TooManyAttempts, // the fifth wrong code, or any code after it: the challenge is void
    Expired,
    NotFound, // no such challenge for this account (or already used or replaced)
    ResendLimit,
};

struct IssuedCode {
    QString challengeToken; // empty for password resets, which are bound to the account only
    QString code;
};

// Six-digit codes for the sign-in second step and the password reset: 10 minutes, single use,
// five wrong tries void a code. A new code for the same account and purpose replaces the old one.
class OneTimeCodes {
public:
    static constexpr int kMaxAttempts = 5;
    static constexpr int kMaxResends = 5;
    static constexpr qint64 kLifetimeMs = 10 * 60 * 1000;

    explicit OneTimeCodes(Database &db);

    std::optional<IssuedCode> issue(qint64 userId, CodePurpose purpose, int resends = 0);
    // challengeToken empty: the account's newest code of that purpose.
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
