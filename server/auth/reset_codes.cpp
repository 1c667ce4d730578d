/*
 * Issues and checks six-digit reset codes kept in the database. issue() prunes rows older than an
 * hour, enforces the per-address request limit, retires surplus live codes and stores only a
 * salted hash of the new code. check() compares the typed code with each unexpired live code for
 * the e-mail key and spends them all on a match. Wrong guesses are counted in reset_guesses per
 * (email_key, address) pair: issuing clears that pair's row, and an accepted code clears every row
 * for the key.
 */
#include "auth/reset_codes.h"

#include "auth/secrets.h"
#include "base/server_clock.h"
#include "storage/database.h"

#include <QRegularExpression>

namespace tavro::server {

namespace {
// One hour: the window for counting requests and for remembering wrong guesses.
constexpr qint64 kHourMs = 3600 * 1000;
}

ResetCodes::ResetCodes(Database &db) : _db(db) { }

std::optional<QString> ResetCodes::issue(const QString &emailKey, const QString &address)
{
    const qint64 now = ServerClock::nowMs();
    Transaction transaction(_db);
    // Rows older than the counting window tell nothing any more.
    _db.change(QStringLiteral("DELETE FROM reset_codes WHERE created_at <= ?"), { now - kHourMs });
    _db.change(
        QStringLiteral("DELETE FROM reset_guesses WHERE updated_at <= ?"), { now - kHourMs });
    // Counts rows from this address for any e-mail key and in any state, because only the deletes
    // above remove them; for example, five requests within the hour make the sixth return nothing.
    const int recent = _db.scalar(QStringLiteral("SELECT count(*) FROM reset_codes "
                                                 "WHERE requested_from = ?"),
                              { address }, 0)
                           .toInt();
    if (recent >= kMaxCodesPerHour)
        return std::nullopt;
    // The oldest live codes make room; a handful is enough for an owner who asked twice.
    _db.change(QStringLiteral("UPDATE reset_codes SET state = 'replaced' WHERE id IN ("
                              "SELECT id FROM reset_codes WHERE email_key = ? AND state = 'live' "
                              "ORDER BY id DESC LIMIT -1 OFFSET ?)"),
        { emailKey, kMaxLiveCodes - 1 });
    // The update above leaves at most kMaxLiveCodes - 1 live codes. With six live, ORDER BY id
    // DESC with OFFSET 4 skips the newest four and LIMIT -1 (no limit in SQLite) marks the other
    // two replaced, so this insert makes five.
    const QString code = randomSixDigitCode();
    const QByteArray salt = randomBytes(16);
    const auto id = _db.insert(
        QStringLiteral("INSERT INTO reset_codes (email_key, requested_from, code_salt, "
                       "code_hash, expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
        { emailKey, address, salt, codeHash(code, salt), now + kLifetimeMs, now });
    // Asking for a new code gives this address its guesses back for this e-mail address.
    _db.change(QStringLiteral("DELETE FROM reset_guesses WHERE email_key = ? AND address = ?"),
        { emailKey, address });
    // A failed insert or commit gives the same empty answer as the request limit.
    if (!id || !transaction.commit())
        return std::nullopt;
    return code;
}

CodeCheck ResetCodes::check(const QString &emailKey, const QString &address, const QString &code)
{
    const qint64 now = ServerClock::nowMs();
    Transaction transaction(_db);
    // Guesses older than any code they could have been aimed at are forgotten.
    const int wrong = _db.scalar(QStringLiteral("SELECT wrong FROM reset_guesses "
                                                "WHERE email_key = ? AND address = ? "
                                                "AND updated_at > ?"),
                             { emailKey, address, now - kHourMs }, 0)
                          .toInt();
    // Refused before the code is looked at, and this try is not counted.
    if (wrong >= kMaxWrongGuesses)
        return CodeCheck::TooManyAttempts;

    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    const QString typed = code.trimmed();
    bool anyLive = false;
    bool anyExpired = false;
    for (const Row &row : _db.all(QStringLiteral("SELECT id, code_salt, code_hash, expires_at "
                                                 "FROM reset_codes WHERE email_key = ? AND "
                                                 "state = 'live'"),
             { emailKey })) {
        // Expired rows keep state 'live'; they are only skipped here, and they decide the Expired
        // answer when nothing unexpired remains.
        if (row.value(QStringLiteral("expires_at")).toLongLong() <= now) {
            anyExpired = true;
            continue;
        }
        anyLive = true;
        if (!sixDigits.match(typed).hasMatch()
            || !constantTimeEquals(
                codeHash(typed, row.value(QStringLiteral("code_salt")).toByteArray()),
                row.value(QStringLiteral("code_hash")).toByteArray()))
            continue;
        // Spent, with every other live code for this address: one reset per code mailed.
        _db.change(QStringLiteral("UPDATE reset_codes SET state = 'used' WHERE id = ?"),
            { row.value(QStringLiteral("id")) });
        _db.change(QStringLiteral("UPDATE reset_codes SET state = 'replaced' "
                                  "WHERE email_key = ? AND state = 'live'"),
            { emailKey });
        _db.change(QStringLiteral("DELETE FROM reset_guesses WHERE email_key = ?"), { emailKey });
        return transaction.commit() ? CodeCheck::Accepted : CodeCheck::NotFound;
    }
    if (!anyLive && anyExpired)
        return CodeCheck::Expired;
    // Upserts the incremented count. A row older than the hour was read as zero above, so it
    // restarts at one; this also runs when no code exists at all.
    _db.change(
        QStringLiteral("INSERT INTO reset_guesses (email_key, address, wrong, updated_at) "
                       "VALUES (?, ?, ?, ?) ON CONFLICT (email_key, address) "
                       "DO UPDATE SET wrong = excluded.wrong, updated_at = excluded.updated_at"),
        { emailKey, address, wrong + 1, now });
    transaction.commit();
    // For example, after four earlier wrong guesses this one writes five and already answers
    // TooManyAttempts.
    if (wrong + 1 >= kMaxWrongGuesses)
        return CodeCheck::TooManyAttempts;
    return anyLive ? CodeCheck::Wrong : CodeCheck::NotFound;
}

} // namespace tavro::server
