/*
 * Gives each thread its own lazily opened SQLite connection to one shared file, kept in a
 * thread-local map keyed by the database's id, and runs every statement through it. Reads go
 * through prepared(), which caches one QSqlQuery per SQL text and keeps a read transaction open
 * until the write counter moves. Writes take the recursive writer gate and end the thread's read
 * transaction first. They bump the counter at once outside a transaction, or at the outermost
 * commit inside one. begin(), commit() and rollback() nest as savepoints on one connection and
 * hold the gate from begin to its matching end; Transaction pairs them.
 */
#include "storage/database.h"

#include <QDir>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <sqlite3.h>
#include <unordered_map>

namespace tavro::server {

// One thread's connection to one database.
struct Database::Connection {
    QString name;
    QSqlDatabase handle;
    // Cached queries keyed by SQL text, owned here and deleted with the connection; prepared()
    // hands them out, and callers finish() them rather than delete them.
    QHash<QString, QSqlQuery *> statements;
    QHash<const char *, sqlite3_stmt *> native; // by the SQL literal's address
    QString lastError;
    bool opened = false;
    int depth = 0; // open transactions; an inner one is a savepoint
    bool reading = false; // a read transaction kept open between statements
    // Compared with Database::_writes by beforeRead(): while the two are equal no write has
    // committed since this snapshot began, so the snapshot is reused.
    quint64 readAfterWrites = 0; // the write count when it began

    // Runs a one-off statement with no values, outside the statement cache; a failure's text stays
    // in lastError.
    bool exec(const QString &sql)
    {
        QSqlQuery query(handle);
        if (query.exec(sql))
            return true;
        lastError = query.lastError().text();
        return false;
    }

    // Finalizes the native statements and deletes the cached queries before closing, so none
    // outlives its handle. The handle is emptied before removeDatabase() so that no copy of it is
    // still alive when Qt drops the name.
    ~Connection()
    {
        for (sqlite3_stmt *statement : std::as_const(native))
            sqlite3_finalize(statement);
        qDeleteAll(statements);
        if (handle.isValid()) {
            handle.close();
            handle = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

namespace {

// Starts at 1 and never repeats, so a Database created where a destroyed one lived cannot pick up
// that one's leftover thread connections, which are keyed by id.
std::atomic<quint64> nextDatabaseId { 1 };

// The calling thread's connections, by database id. A thread that ends closes what it still
// holds; the database object may be gone by then, and nothing here points back at it.
struct ThreadConnections {
    std::unordered_map<quint64, std::unique_ptr<Database::Connection>> byDatabase;
};
thread_local ThreadConnections threadConnections;

} // namespace

// Takes a fresh id. The function-local static makes sqlite3_config run at most once per process,
// however many databases are made.
Database::Database() : _id(nextDatabaseId.fetch_add(1))
{
    // SQLite counts its memory use under one process-wide lock, which every statement on every
    // worker would take: off, before the library starts (it refuses once started: harmless).
    static const int countingOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(countingOff);
}

Database::~Database()
{
    // Only the destroying thread's connection is closed here; other threads' stay in their maps
    // until they call closeThisThread() or end.
    closeThisThread();
}

void Database::wrote(Connection &connection)
{
    // Outside a transaction the write is committed now; inside one, when the outermost commits.
    if (connection.depth == 0)
        ++_writes;
}

Database::Connection *Database::local()
{
    // operator[] creates an empty slot on this thread's first use of this database. The random
    // connection name keeps Qt's global connection registry from mixing up connections of
    // different threads or databases.
    auto &slot = threadConnections.byDatabase[_id];
    if (!slot) {
        slot = std::make_unique<Connection>();
        slot->name = QStringLiteral("crm-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    // Opens only once open() has set a path. A failed open leaves opened false, so the next call
    // tries again; prepared(), run() and begin() check opened before using the handle.
    if (!slot->opened && !_path.isEmpty()) {
        QString error;
        if (!openConnection(*slot, &error))
            slot->lastError = error;
    }
    return slot.get();
}

void Database::closeThisThread()
{
    // The read transaction is committed before the erase destroys the connection.
    releaseThisThread();
    threadConnections.byDatabase.erase(_id);
}

bool Database::open(const QString &path, QString *error)
{
    // SQLite's own :memory: gives each connection a separate database, so a file in a temporary
    // folder is used instead, removed with _privateFolder.
    if (path == QLatin1String(":memory:")) {
        _privateFolder = std::make_unique<QTemporaryDir>();
        if (!_privateFolder->isValid()) {
            if (error)
                *error = QStringLiteral("cannot create a folder for the in-memory database");
            return false;
        }
        _path = QDir(_privateFolder->path()).filePath(QStringLiteral("crm.sqlite"));
    } else {
        _path = path;
    }
    // Drops any connection this thread made with an earlier path, so local() opens one on the new
    // path and its error is reported right here. On failure _path is cleared, making isOpen()
    // false and keeping other threads from opening.
    closeThisThread();
    Connection *connection = local();
    if (!connection->opened) {
        if (error)
            *error = connection->lastError;
        _path.clear();
        return false;
    }
    return true;
}

bool Database::openConnection(Connection &connection, QString *error)
{
    connection.handle = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection.name);
    connection.handle.setDatabaseName(_path);
    if (!connection.handle.open()) {
        if (error)
            *error = connection.handle.lastError().text();
        return false;
    }
    connection.opened = true;
    // WAL keeps a crash from losing committed data and lets readers go on while one thread
    // writes; foreign keys are off by default in SQLite. The busy wait covers a checkpoint.
    const QStringList pragmas { QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("PRAGMA synchronous=NORMAL"), QStringLiteral("PRAGMA foreign_keys=ON"),
        QStringLiteral("PRAGMA busy_timeout=5000") };
    for (const QString &pragma : pragmas) {
        QSqlQuery query(connection.handle);
        if (!query.exec(pragma)) {
            if (error)
                *error = query.lastError().text();
            connection.opened = false;
            return false;
        }
    }
    return true;
}

bool Database::isOpen() const
{
    // True once a path is set, whether or not the calling thread has opened its own connection
    // yet.
    return !_path.isEmpty();
}

QString Database::lastError() const
{
    // Looks without creating, so a thread that never touched this database gets an empty text.
    const auto found = threadConnections.byDatabase.find(_id);
    return found == threadConnections.byDatabase.end() ? QString() : found->second->lastError;
}

void Database::beforeRead(Connection &connection)
{
    // Inside a write transaction, reads already see that transaction's own writes, so no separate
    // read snapshot is taken.
    if (!connection.opened || connection.depth > 0)
        return;
    const quint64 writes = _writes.load();
    // Example: the snapshot began at count 3; another thread's insert makes it 4, so the next read
    // commits the old transaction and begins again at 4.
    if (connection.reading && connection.readAfterWrites == writes)
        return;
    endRead(connection);
    // If BEGIN fails, reading stays false and the statement runs in autocommit; the next read
    // tries BEGIN again.
    connection.reading = connection.exec(QStringLiteral("BEGIN"));
    connection.readAfterWrites = writes;
}

void Database::endRead(Connection &connection)
{
    if (!connection.reading)
        return;
    connection.reading = false;
    connection.exec(QStringLiteral("COMMIT"));
}

void Database::releaseThisThread()
{
    const auto found = threadConnections.byDatabase.find(_id);
    if (found != threadConnections.byDatabase.end())
        endRead(*found->second);
}

QSqlQuery *Database::prepared(
    Connection &connection, const QString &sql, const QVariantList &binds, bool writes)
{
    if (!connection.opened)
        return nullptr;
    // A write inside this thread's read snapshot would fail if another thread wrote since it
    // began, so the snapshot ends first; after begin() none is open.
    if (writes)
        endRead(connection);
    else
        beforeRead(connection);
    // Each distinct SQL text is prepared once per connection and kept. The returned query still
    // belongs to the cache, and callers reset it with finish() for its next use.
    QSqlQuery *query = connection.statements.value(sql);
    if (!query) {
        query = new QSqlQuery(connection.handle);
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            connection.lastError = query->lastError().text();
            delete query;
            return nullptr;
        }
        connection.statements.insert(sql, query);
    }
    // Values bind by position: binds[0] fills the first placeholder.
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &value = binds.at(i);
        // The driver stores a null QString as NULL; only a null QVariant means NULL here, so an
        // empty text stays an empty text.
        if (!value.isNull() && value.typeId() == QMetaType::QString && value.toString().isNull())
            query->bindValue(i, QStringLiteral(""));
        else
            query->bindValue(i, value);
    }
    // On failure the query stays cached but is finished, so its next use starts clean.
    if (!query->exec()) {
        connection.lastError = query->lastError().text();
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

// A Row maps by name, so two result columns with the same name (a.id and b.id) leave one key
// holding the later value.
Row rowOf(const QSqlQuery &query, const QStringList &columns)
{
    Row row;
    for (int i = 0; i < columns.size(); ++i)
        row.insert(columns.at(i), query.value(i));
    return row;
}

} // namespace

// Gives nullopt both for a failed statement and for no row. Only the first row is read; finish()
// releases the cursor so the cached statement can be reused.
std::optional<Row> Database::one(const QString &sql, const QVariantList &binds)
{
    QSqlQuery *query = prepared(*local(), sql, binds, false);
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
    Connection &connection = *local();
    beforeRead(connection);
    // Like prepared() reads, it first joins or refreshes the thread's read transaction. A cached
    // statement comes back reset and unbound.
    if (sqlite3_stmt *cached = connection.native.value(sql)) {
        sqlite3_reset(cached);
        sqlite3_clear_bindings(cached);
        return cached;
    }
    // Qt's QSQLITE driver exposes its connection as a QVariant holding a sqlite3*. Another driver
    // or an unopened connection yields null here.
    const QVariant handle = connection.opened ? connection.handle.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *native = *static_cast<sqlite3 *const *>(handle.constData());
    sqlite3_stmt *statement = nullptr;
    if (!native || sqlite3_prepare_v2(native, sql, -1, &statement, nullptr) != SQLITE_OK) {
        connection.lastError = QString::fromUtf8(sqlite3_errmsg(native));
        sqlite3_finalize(statement);
        return nullptr;
    }
    connection.native.insert(sql, statement);
    return statement;
}

bool Database::first(const QString &sql, const QVariantList &binds,
    const std::function<void(const QSqlQuery &)> &read)
{
    QSqlQuery *query = prepared(*local(), sql, binds, false);
    if (!query)
        return false;
    const bool found = query->next();
    if (found)
        read(*query);
    query->finish();
    return found;
}

// Column names are read once, from the first row. An empty list means either no rows or a failed
// statement.
QList<Row> Database::all(const QString &sql, const QVariantList &binds)
{
    QList<Row> rows;
    QSqlQuery *query = prepared(*local(), sql, binds, false);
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

// The fallback comes back on failure, on no row and on a NULL first column. Example: "SELECT
// max(id) FROM leads" with fallback 0 gives 0 on an empty table, since max is NULL.
QVariant Database::scalar(const QString &sql, const QVariantList &binds, const QVariant &fallback)
{
    QSqlQuery *query = prepared(*local(), sql, binds, false);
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
    // The gate is recursive, so this also works inside the same thread's begin(); it is held until
    // return.
    const WriteLock writing = lockWrites();
    Connection &connection = *local();
    QSqlQuery *query = prepared(connection, sql, binds, true);
    if (!query)
        return std::nullopt;
    const QVariant id = query->lastInsertId();
    query->finish();
    wrote(connection);
    bool ok = false;
    // lastInsertId() may be an invalid QVariant, which does not convert, giving nullopt.
    const qint64 value = id.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

int Database::change(const QString &sql, const QVariantList &binds)
{
    const WriteLock writing = lockWrites();
    Connection &connection = *local();
    QSqlQuery *query = prepared(connection, sql, binds, true);
    if (!query)
        return -1;
    // 0 means the statement ran but matched nothing, unlike -1.
    const int affected = query->numRowsAffected();
    query->finish();
    wrote(connection);
    return affected;
}

bool Database::run(const QString &sql)
{
    const WriteLock writing = lockWrites();
    Connection &connection = *local();
    if (!connection.opened)
        return false;
    endRead(connection);
    const bool ran = connection.exec(sql);
    // Counted as a write whether or not it ran, so other threads' next reads start a fresh
    // snapshot.
    wrote(connection);
    return ran;
}

// Nested calls on one thread lock the recursive gate once per level, and each commit() or
// rollback() unlocks once, so the gate opens only after the outermost ends.
bool Database::begin()
{
    // The gate stays taken until commit() or rollback().
    _writer.lock();
    Connection &connection = *local();
    bool begun = false;
    endRead(connection);
    if (connection.opened) {
        if (connection.depth == 0) {
            begun = connection.handle.transaction();
        } else {
            QSqlQuery query(connection.handle);
            // Depth 1 gives SAVEPOINT level1; commit() and rollback() drop depth back to 1 before
            // naming it, so they address the same savepoint.
            begun = query.exec(QStringLiteral("SAVEPOINT level%1").arg(connection.depth));
        }
    }
    // On failure depth stays as it was and the lock taken above is given back, so this level must
    // not be ended with commit() or rollback().
    if (!begun) {
        connection.lastError = connection.handle.lastError().text();
        _writer.unlock();
        return false;
    }
    ++connection.depth;
    return true;
}

bool Database::commit()
{
    Connection &connection = *local();
    --connection.depth;
    bool committed = false;
    if (connection.depth == 0) {
        committed = connection.handle.commit();
        // A failed outermost COMMIT is rolled back, so the connection is not left inside an open
        // transaction.
        if (!committed) {
            connection.lastError = connection.handle.lastError().text();
            connection.handle.rollback();
        }
        // Example: an insert() at depth 2 leaves _writes alone; this commit drops depth to 0 and
        // counts it, so other threads refresh their snapshots once the rows can be seen.
        wrote(connection);
    } else {
        QSqlQuery query(connection.handle);
        // RELEASE folds the savepoint into the enclosing transaction; other threads see nothing
        // until the outermost commits.
        committed = query.exec(QStringLiteral("RELEASE level%1").arg(connection.depth));
        if (!committed)
            connection.lastError = query.lastError().text();
    }
    _writer.unlock();
    return committed;
}

void Database::rollback()
{
    Connection &connection = *local();
    --connection.depth;
    if (connection.depth == 0) {
        connection.handle.rollback();
    } else {
        QSqlQuery query(connection.handle);
        // ROLLBACK TO undoes the savepoint's changes but leaves it open, so RELEASE then removes
        // it. _writes is untouched, since nothing was committed.
        query.exec(QStringLiteral("ROLLBACK TO level%1").arg(connection.depth));
        query.exec(QStringLiteral("RELEASE level%1").arg(connection.depth));
    }
    _writer.unlock();
}

// _active is begin()'s result, so when begin fails the destructor neither rolls back nor unlocks a
// gate it never held.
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
    // Cleared before committing, so the destructor never rolls back afterwards, even when commit
    // fails; a failed outermost commit is already rolled back inside Database::commit().
    _active = false;
    return _db.commit();
}

} // namespace tavro::server
