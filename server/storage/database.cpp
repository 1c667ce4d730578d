#include "storage/database.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace tavro::server {

Database::Database()
    : _connectionName(QStringLiteral("crm-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

Database::~Database()
{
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
    // WAL keeps readers and the writer apart; foreign keys are off by default in SQLite.
    const QStringList pragmas{QStringLiteral("PRAGMA journal_mode=WAL"),
                              QStringLiteral("PRAGMA synchronous=NORMAL"),
                              QStringLiteral("PRAGMA foreign_keys=ON"),
                              QStringLiteral("PRAGMA busy_timeout=5000")};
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

Row rowOf(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    Row row;
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), query.value(i));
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
        result = rowOf(*query);
    query->finish();
    return result;
}

QList<Row> Database::all(const QString &sql, const QVariantList &binds)
{
    QList<Row> rows;
    QSqlQuery *query = prepared(sql, binds);
    if (!query)
        return rows;
    while (query->next())
        rows.append(rowOf(*query));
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

Transaction::Transaction(Database &db)
    : _db(db)
    , _active(db.begin())
{
}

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
