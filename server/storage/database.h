#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
class QTemporaryDir;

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

// The server's SQLite database, used from many threads. A Qt SQL connection belongs to the thread
// that opened it, so each thread gets its own connection to the same file (opened on its first
// statement; a thread that stops calls closeThisThread()). WAL lets those readers run side by
// side; writes take one gate, so there is only ever one writer and SQLite never has to make a
// writer wait (or fail one whose snapshot went stale). Every statement is prepared once per
// connection and bound by position: values never become part of SQL text. Failures are returned
// as values and remembered in lastError() (per thread); nothing throws.
// Reads share one read transaction per thread until anything is written (by any thread): taking
// and dropping SQLite's file locks for every statement cost more than the statements. A thread
// that goes idle calls releaseThisThread(), so that no old snapshot keeps the WAL from being
// checkpointed.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // ":memory:" opens a private database file that is deleted with this object, so that every
    // thread still sees the same data.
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
    // For the few read statements on the hottest paths: the statement prepared once on the calling
    // thread's own SQLite handle, reset and unbound, or null. The caller binds, steps and resets
    // it again before returning. sql must be a string literal (statements are kept by its
    // address).
    sqlite3_stmt *nativeStatement(const char *sql);
    // Plain statements without values (schema, pragmas).
    bool run(const QString &sql);

    // A transaction inside another is a savepoint of it.
    bool begin();
    bool commit();
    void rollback();

    // Holds the writer's gate for a whole piece of work (a request that reads, decides and writes),
    // so that no other thread writes in between. Re-entrant on one thread.
    using WriteLock = std::unique_lock<std::recursive_mutex>;
    WriteLock lockWrites() { return WriteLock(_writer); }

    // Ends the calling thread's read transaction, if it has one.
    void releaseThisThread();
    // Closes the calling thread's connection; the next statement on this thread opens a new one.
    void closeThisThread();

    QString lastError() const;

    struct Connection; // one thread's

private:
    Connection *local();
    bool openConnection(Connection &connection, QString *error);
    QSqlQuery *prepared(
        Connection &connection, const QString &sql, const QVariantList &binds, bool writes);
    void beforeRead(Connection &connection);
    void endRead(Connection &connection);
    void wrote(Connection &connection);

    const quint64 _id;
    QString _path;
    std::unique_ptr<QTemporaryDir> _privateFolder;
    std::recursive_mutex _writer;
    std::atomic<quint64> _writes { 0 }; // committed writes, by any thread
    std::mutex _connectionsMutex;
    QList<Connection *> _connections;
};

// Rolls back unless committed; keeps a failed request from leaving half its rows behind, and other
// threads from seeing half of them. Holds the writer's gate while it is active.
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
