/*
 * Looks up user rows, renders one as the JSON the client keeps, masks e-mail addresses for display
 * and reads a password field along with its validation messages.
 */
#include "auth/user_records.h"

#include "base/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavro::server {

std::optional<Row> userByEmail(Database &db, const QString &email)
{
    // Only surrounding whitespace is removed before the equality lookup; letter case is left as
    // typed.
    return db.one(QStringLiteral("SELECT * FROM users WHERE email = ?"), { email.trimmed() });
}

std::optional<Row> userById(Database &db, qint64 id)
{
    return db.one(QStringLiteral("SELECT * FROM users WHERE id = ?"), { id });
}

QJsonObject userJson(const Row &user)
{
    // role is always "agent"; permissions come from stored JSON text, and text that is not a JSON
    // array yields an empty array.
    return QJsonObject {
        { QStringLiteral("id"), user.value(QStringLiteral("id")).toLongLong() },
        { QStringLiteral("name"), user.value(QStringLiteral("name")).toString() },
        { QStringLiteral("email"), user.value(QStringLiteral("email")).toString() },
        { QStringLiteral("phone"), user.value(QStringLiteral("phone")).toString() },
        { QStringLiteral("role"), QStringLiteral("agent") },
        { QStringLiteral("otp_enabled"), user.value(QStringLiteral("otp_enabled")).toInt() != 0 },
        { QStringLiteral("permissions"),
            QJsonDocument::fromJson(user.value(QStringLiteral("permissions")).toByteArray())
                .array() },
    };
}

QString maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 1)
        return QStringLiteral("***");
    const QString local = email.left(at);
    const QString tail = local.size() > 2 ? local.right(1) : QString();
    return local.left(1) + QStringLiteral("***") + tail + email.mid(at);
}

QString passwordField(JsonFields &fields, const QString &key, int minLength)
{
    const std::optional<QString> typed = fields.rawText(key, 1024);
    if (!typed || typed->isEmpty()) {
        fields.fail(key, QStringLiteral("The %1 field is required.").arg(fieldLabel(key)));
        return {};
    }
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
    // as two toward minLength.
    if (typed->size() < minLength) {
        fields.fail(key,
            QStringLiteral("The %1 must be at least %2 characters.")
                .arg(fieldLabel(key))
                .arg(minLength));
        return {};
    }
    return *typed;
}

} // namespace tavro::server
