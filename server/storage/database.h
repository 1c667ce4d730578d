#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace tavro::server {

using Row = QVariantMap;

// A NULL to bind (a null QVariant); an empty QString binds as ''.
inline QVariant sqlNull()
{
    return QVariant();
}

// NULL for an empty text, so "" and "absent" read the same.
inline QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? sqlNull() : QVariant(text);
}

// NULL for an absent value.
template<typename T> QVariant valueOrNull(const std::optional<T> &value)
{
    return value ? QVariant(*value) : sqlNull();
}

// The one SQLite connection of the server (the server runs on one thread). Every statement is
// prepared once and bound by position: values never become part of SQL text. Failures are
// returned as values and remembered in lastError(); nothing throws.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool open(const QString &path, QString *error);
    bool isOpen() const;

    std::optional<Row> one(const QString &sql, const QVariantList &binds = {});
    QList<Row> all(const QString &sql, const QVariantList &binds = {});
    // A single value of the first row (count(*), an id), or the fallback.
    QVariant scalar(
        const QString &sql, const QVariantList &binds = {}, const QVariant &fallback = {});
    // Insert: the new row id, or nothing on failure.
    std::optional<qint64> insert(const QString &sql, const QVariantList &binds = {});
    // Update/delete: rows affected, -1 on failure.
    int change(const QString &sql, const QVariantList &binds = {});
    // Hot paths read columns by position, without building a Row; false on failure or no row.
    bool first(const QString &sql, const QVariantList &binds,
        const std::function<void(const QSqlQuery &)> &read);
    // For the few statements on the hottest paths: the statement prepared once on the
    // connection's own SQLite handle, reset and unbound, or null. The caller binds, steps and
    // resets it again before returning.
    sqlite3_stmt *nativeStatement(const char *sql);
    // Plain statements without values (schema, pragmas).
    bool run(const QString &sql);

    bool begin();
    bool commit();
    void rollback();

    QString lastError() const { return _lastError; }

private:
    QSqlQuery *prepared(const QString &sql, const QVariantList &binds);

    QString _connectionName;
    QSqlDatabase _handle;
    QHash<QString, QSqlQuery *> _statements;
    QHash<QByteArray, sqlite3_stmt *> _native;
    QString _lastError;
};

// Rolls back unless committed; keeps a failed request from leaving half its rows behind.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    bool commit();
    bool isActive() const { return _active; }

private:
    Database &_db;
    bool _active = false;
};

} // namespace tavro::server
