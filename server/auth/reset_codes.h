#pragma once

#include "auth/one_time_codes.h"

#include <QString>
#include <optional>

namespace tavro::server {

class Database;

// Six-digit password reset codes, kept by the e-mail address asked for (as typed, normalised),
// whether or not an account has it: a code is made for an unknown address too and simply never
// mailed, so no answer and no count differs between the two. Limits go by the requesting client
// address, never by the account, so a stranger cannot use up the owner's codes or guesses:
// at most kMaxCodesPerHour codes asked from one address, and kMaxWrongGuesses wrong codes from
// one address per e-mail address until that address asks for a new code. Several codes may be
// live at once (one per request); each lasts ten minutes and opens the reset once.
class ResetCodes {
public:
    static constexpr int kMaxCodesPerHour = 5;
    static constexpr int kMaxWrongGuesses = 5;
    static constexpr int kMaxLiveCodes = 5;
    static constexpr qint64 kLifetimeMs = OneTimeCodes::kLifetimeMs;

    explicit ResetCodes(Database &db);

    // A new code for emailKey asked from address, or nothing when that address asked for too
    // many this hour (or the code could not be stored).
    std::optional<QString> issue(const QString &emailKey, const QString &address);
    // Accepted spends the code (and every other live one for that e-mail address).
    CodeCheck check(const QString &emailKey, const QString &address, const QString &code);

private:
    Database &_db;
};

} // namespace tavro::server
