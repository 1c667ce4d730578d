#pragma once

#include "storage/database.h"

#include <QJsonObject>
#include <optional>

namespace tavro::server {

class JsonFields;

std::optional<Row> userByEmail(Database &db, const QString &email);
std::optional<Row> userById(Database &db, qint64 id);
// The user record the desktop keeps: id, name, email, phone, role, permissions.
QJsonObject userJson(const Row &user);
// "amira@tavro.test" -> "a***a@tavro.test"
QString maskEmail(const QString &email);
// A password field as typed (never trimmed); empty on error, which is recorded in fields.
QString passwordField(JsonFields &fields, const QString &key, int minLength);

} // namespace tavro::server
