#include "storage/database.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>
#include <sqlite3.h>

namespace tavro::server {

Database::Database()
    : _connectionName(QStringLiteral("crm-") + QUuid::createUuid().toString(QUuid::Id128))
{ }

Database::~Database()
{
    for (sqlite3_stmt *statement : std::as_const(_native))
        sqlite3_finalize(statement);
    _native.clear();
    qDeleteAll(_statements);
    _statements.clear();
    if (_handle.isValid()) {
        _handle.close();
        _handle = QSqlDatabase();
        QSqlDatabase::removeDatabase(_connectionName);
    }
}

bool Database::open(const QString &path, QString *error)
{
    _handle = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
    _handle.setDatabaseName(path);
    if (!_handle.open()) {
        if (error)
            *error = _handle.lastError().text();
        return false;
    }
    // The server is the database's only user: holding the lock for the whole run saves two file
    // lock calls per statement. WAL keeps a crash from losing committed data; foreign keys are off
    // by default in SQLite.
    const QStringList pragmas { QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"),
        QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL"),
        QStringLiteral("PRAGMA foreign_keys=ON"), QStringLiteral("PRAGMA busy_timeout=5000") };
    for (const QString &pragma : pragmas) {
        if (!run(pragma)) {
            if (error)
                *error = _lastError;
            return false;
        }
    }
    return true;
}

bool Database::isOpen() const
{
    return _handle.isValid() && _handle.isOpen();
}

QSqlQuery *Database::prepared(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *query = _statements.value(sql);
    if (!query) {
        query = new QSqlQuery(_handle);
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            _lastError = query->lastError().text();
            delete query;
            return nullptr;
        }
        _statements.insert(sql, query);
    }
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &value = binds.at(i);
        // The driver stores a null QString as NULL; only a null QVariant means NULL here, so an
        // empty text stays an empty text.
        if (!value.isNull() && value.typeId() == QMetaType::QString && value.toString().isNull())
            query->bindValue(i, QStringLiteral(""));
        else
            query->bindValue(i, value);
    }
    if (!query->exec()) {
        _lastError = query->lastError().text();
        query->finish();
        return nullptr;
    }
    return query;
}

namespace {

QStringList columnsOf(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

Row rowOf(const QSqlQuery &query, const QStringList &columns)
{
    Row row;
    for (int i = 0; i < columns.size(); ++i)
        row.insert(columns.at(i), query.value(i));
    return row;
}

} // namespace

std::optional<Row> Database::one(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return std::nullopt;
    std::optional<Row> result;
    if (query->next())
        result = rowOf(*query, columnsOf(*query));
    query->finish();
    return result;
}

sqlite3_stmt *Database::nativeStatement(const char *sql)
{
    const QByteArray key(sql);
    if (sqlite3_stmt *cached = _native.value(key)) {
        sqlite3_reset(cached);
        sqlite3_clear_bindings(cached);
        return cached;
    }
    const QVariant handle = _handle.isValid() ? _handle.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    sqlite3_stmt *statement = nullptr;
    if (!connection || sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
        _lastError = QString::fromUtf8(sqlite3_errmsg(connection));
        sqlite3_finalize(statement);
        return nullptr;
    }
    _native.insert(key, statement);
    return statement;
}

bool Database::first(const QString &sql, const QVariantList &binds,
    const std::function<void(const QSqlQuery &)> &read)
{
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return false;
    const bool found = query->next();
    if (found)
        read(*query);
    query->finish();
    return found;
}

QList<Row> Database::all(const QString &sql, const QVariantList &binds)
{
    QList<Row> rows;
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return rows;
    QStringList columns;
    while (query->next()) {
        if (columns.isEmpty())
            columns = columnsOf(*query);
        rows.append(rowOf(*query, columns));
    }
    query->finish();
    return rows;
}

QVariant Database::scalar(const QString &sql, const QVariantList &binds, const QVariant &fallback)
{
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return fallback;
    QVariant value = fallback;
    if (query->next() && !query->isNull(0))
        value = query->value(0);
    query->finish();
    return value;
}

std::optional<qint64> Database::insert(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return std::nullopt;
    const QVariant id = query->lastInsertId();
    query->finish();
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

int Database::change(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return -1;
    const int affected = query->numRowsAffected();
    query->finish();
    return affected;
}

bool Database::run(const QString &sql)
{
    QSqlQuery query(_handle);
    if (!query.exec(sql)) {
        _lastError = query.lastError().text();
        return false;
    }
    return true;
}

bool Database::begin()
{
    return _handle.transaction();
}

bool Database::commit()
{
    if (_handle.commit())
        return true;
    _lastError = _handle.lastError().text();
    return false;
}

void Database::rollback()
{
    _handle.rollback();
}

Transaction::Transaction(Database &db) : _db(db), _active(db.begin()) { }

Transaction::~Transaction()
{
    if (_active)
        _db.rollback();
}

bool Transaction::commit()
{
    if (!_active)
        return false;
    _active = false;
    return _db.commit();
}

} // namespace tavro::server
