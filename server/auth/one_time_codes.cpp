/*
 * Keeps second-step sign-in codes in the one_time_codes table, storing only a salted hash of each
 * code and a hash of its challenge token, so the plain code and token exist only in the IssuedCode
 * handed back. issue() marks any live code for the account and purpose as replaced and inserts the
 * new row in one transaction. check() and resendLogin() both look the row up through find() by the
 * challenge token and act on its state: live, used, replaced or void. check() counts wrong tries
 * and voids the code at kMaxAttempts; resendLogin() issues a fresh code that carries the resend
 * count forward.
 */
#include "auth/one_time_codes.h"

#include "auth/secrets.h"
#include "base/server_clock.h"
#include "storage/database.h"

#include <QRegularExpression>

namespace tavro::server {

namespace {

// Every CodePurpose is stored under the key "login"; Login is the enum's only value.
QString purposeKey(CodePurpose)
{
    return QStringLiteral("login");
}

} // namespace

struct OneTimeCodes::Found {
    qint64 id = 0;
    QString state;
    int attempts = 0;
    int resends = 0;
    qint64 expiresAt = 0;
    QByteArray salt;
    QByteArray hash;
};

OneTimeCodes::OneTimeCodes(Database &db) : _db(db) { }

// resends is stored with the row so resendLogin can cap a chain of resends.
std::optional<IssuedCode> OneTimeCodes::issue(qint64 userId, CodePurpose purpose, int resends)
{
    IssuedCode issued;
    issued.code = randomSixDigitCode();
    issued.challengeToken = randomToken();
    // A fresh 16-byte salt for each code.
    const QByteArray salt = randomBytes(16);
    const qint64 now = ServerClock::nowMs();

    Transaction transaction(_db);
    // Marking older live codes replaced means a later check() or resend of an earlier challenge
    // answers NotFound.
    _db.change(QStringLiteral("UPDATE one_time_codes SET state = 'replaced' "
                              "WHERE user_id = ? AND purpose = ? AND state = 'live'"),
        { userId, purposeKey(purpose) });
    const auto id = _db.insert(
        QStringLiteral(
            "INSERT INTO one_time_codes (user_id, purpose, challenge_hash, code_salt, "
            "code_hash, resends, expires_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        { userId, purposeKey(purpose), tokenHash(issued.challengeToken), salt,
            codeHash(issued.code, salt), resends, now + kLifetimeMs, now });
    // Nothing is returned when the insert or the commit fails.
    if (!id || !transaction.commit())
        return std::nullopt;
    return issued;
}

std::optional<OneTimeCodes::Found> OneTimeCodes::find(
    qint64 userId, CodePurpose purpose, const QString &challengeToken)
{
    static const QString columns
        = QStringLiteral("SELECT id, state, attempts, resends, expires_at, code_salt, code_hash "
                         "FROM one_time_codes ");
    // A code is found only through the challenge it was issued with.
    if (challengeToken.isEmpty())
        return std::nullopt;
    // The row is matched by the token's hash, so the plain token is never stored or compared.
    const std::optional<Row> row = _db.one(
        columns + QStringLiteral("WHERE user_id = ? AND purpose = ? AND challenge_hash = ?"),
        { userId, purposeKey(purpose), tokenHash(challengeToken) });
    if (!row)
        return std::nullopt;
    Found found;
    found.id = row->value(QStringLiteral("id")).toLongLong();
    found.state = row->value(QStringLiteral("state")).toString();
    found.attempts = row->value(QStringLiteral("attempts")).toInt();
    found.resends = row->value(QStringLiteral("resends")).toInt();
    found.expiresAt = row->value(QStringLiteral("expires_at")).toLongLong();
    found.salt = row->value(QStringLiteral("code_salt")).toByteArray();
    found.hash = row->value(QStringLiteral("code_hash")).toByteArray();
    return found;
}

CodeCheck OneTimeCodes::check(
    qint64 userId, CodePurpose purpose, const QString &challengeToken, const QString &code)
{
    const std::optional<Found> found = find(userId, purpose, challengeToken);
    // Used and replaced codes answer exactly as a missing one does.
    if (!found || found->state == QLatin1String("used")
        || found->state == QLatin1String("replaced"))
        return CodeCheck::NotFound;
    // A voided code stays refused whatever is typed, even the right code.
    if (found->state == QLatin1String("void"))
        return CodeCheck::TooManyAttempts;
    // Expiry is tested before the code and costs no attempt; a code issued at time t expires at t
    // + 600000 ms, and a check at exactly that moment is already Expired.
    if (found->expiresAt <= ServerClock::nowMs())
        return CodeCheck::Expired;

    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    const QString typed = code.trimmed();
    // Input is trimmed and must be exactly six digits; anything else is counted as a wrong try
    // without hashing.
    if (sixDigits.match(typed).hasMatch()
        && constantTimeEquals(codeHash(typed, found->salt), found->hash)) {
        // Only a live code turns into a used one, so two racing requests cannot both succeed.
        const int used = _db.change(QStringLiteral("UPDATE one_time_codes SET state = 'used' "
                                                   "WHERE id = ? AND state = 'live'"),
            { found->id });
        // Zero rows changed means the row was no longer live, for example another request had just
        // used it.
        return used == 1 ? CodeCheck::Accepted : CodeCheck::NotFound;
    }
    // Example: with 4 wrong tries stored, one more makes 5, which reaches kMaxAttempts, voids the
    // code and answers TooManyAttempts; from 0 to 3 stored the answer is Wrong.
    const int attempts = found->attempts + 1;
    const bool exhausted = attempts >= kMaxAttempts;
    _db.change(QStringLiteral("UPDATE one_time_codes SET attempts = ?, state = ? WHERE id = ?"),
        { attempts, exhausted ? QStringLiteral("void") : QStringLiteral("live"), found->id });
    return exhausted ? CodeCheck::TooManyAttempts : CodeCheck::Wrong;
}

CodeCheck OneTimeCodes::resendLogin(
    qint64 userId, const QString &challengeToken, IssuedCode *issued)
{
    const std::optional<Found> found = find(userId, CodePurpose::Login, challengeToken);
    if (!found || found->state == QLatin1String("used")
        || found->state == QLatin1String("replaced"))
        return CodeCheck::NotFound;
    // A voided challenge needs the password again; resending would reset the attempt budget.
    if (found->state == QLatin1String("void"))
        return CodeCheck::TooManyAttempts;
    // The first issue stores resends 0 and each resend stores one more, so codes at 0 to 4 can be
    // resent and at most five resends follow one sign-in.
    if (found->resends >= kMaxResends)
        return CodeCheck::ResendLimit;
    // issue() replaces the current row, so the challenge given here stops working once the fresh
    // one exists.
    const std::optional<IssuedCode> fresh = issue(userId, CodePurpose::Login, found->resends + 1);
    // A failed issue is reported as NotFound.
    if (!fresh)
        return CodeCheck::NotFound;
    *issued = *fresh;
    return CodeCheck::Accepted;
}

} // namespace tavro::server
