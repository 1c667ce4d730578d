/*
 * Keeps outbox writes as rows of one SQLite table in an owner-only file, with one named
 * QSqlDatabase connection per store. open creates or checks the file, its permissions and the
 * schema. add inserts a write with its headers and form as compact JSON, head reads back the
 * oldest row, and remove and noteFailedAttempt change one row by id. Ids grow with each insert, so
 * ordering by id gives the order the writes were made in, which head and keys rely on.
 */
#include "core/outbox/outbox_store.h"

#include "core/base/private_folder.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tavro {

namespace {

constexpr int kSchemaVersion = 1;

// Gives each store its own connection name, since Qt keeps connections in a global registry by
// name and two open stores must not share one.
QAtomicInteger<quint64> s_connections;

// Each header becomes a [name, value] pair in a list, which keeps order and repeated names where
// an object would not.
QByteArray headersJson(const HttpHeaders &headers)
{
    QJsonArray list;
    for (const auto &[name, value] : headers)
        list.append(QJsonArray { QString::fromLatin1(name), QString::fromLatin1(value) });
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// One element that is not a pair of strings rejects the whole list.
std::optional<HttpHeaders> headersFrom(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return std::nullopt;
    HttpHeaders headers;
    for (const QJsonValue &pair : document.array()) {
        const QJsonArray both = pair.toArray();
        if (both.size() != 2 || !both.at(0).isString() || !both.at(1).isString())
            return std::nullopt;
        headers.append({ both.at(0).toString().toLatin1(), both.at(1).toString().toLatin1() });
    }
    return headers;
}

QByteArray formJson(const QList<OutboxFormPart> &form)
{
    QJsonArray list;
    for (const OutboxFormPart &part : form) {
        QJsonObject object { { QStringLiteral("name"), part.name } };
        if (part.isFile()) {
            object.insert(QStringLiteral("file"), part.filePath);
            object.insert(QStringLiteral("file_name"), part.fileName);
        } else {
            object.insert(QStringLiteral("value"), part.value);
        }
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Missing keys read as empty strings, and an element that is not an object becomes a part with
// every field empty.
std::optional<QList<OutboxFormPart>> formFrom(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return std::nullopt;
    QList<OutboxFormPart> form;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        OutboxFormPart part;
        part.name = object.value(QStringLiteral("name")).toString();
        part.value = object.value(QStringLiteral("value")).toString();
        part.filePath = object.value(QStringLiteral("file")).toString();
        part.fileName = object.value(QStringLiteral("file_name")).toString();
        form.append(part);
    }
    return form;
}

// A null QString binds as SQL NULL; an empty text is still a text.
QString notNull(const QString &text)
{
    // Used for NOT NULL text columns, where a null QString would make the insert fail.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

std::shared_ptr<OutboxStore> OutboxStore::open(const QString &filePath, QString *error)
{
    // When _prepare fails, this store is destroyed on return, which also removes its connection.
    std::shared_ptr<OutboxStore> store(new OutboxStore);
    store->_filePath = filePath;
    QString why;
    if (!store->_prepare(&why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return store;
}

bool OutboxStore::_prepare(QString *error)
{
    // Created empty and narrowed before SQLite writes the first byte of anyone's notes into it.
    if (!QFileInfo::exists(_filePath)) {
        QFile file(_filePath);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot create %1").arg(_filePath);
            return false;
        }
    }
    // A symlink is refused, so permissions are never narrowed on a file somewhere else and nothing
    // is written through the link.
    if (QFileInfo(_filePath).isSymLink() || !makeOwnerOnly(_filePath)) {
        *error = QStringLiteral("cannot make %1 private").arg(_filePath);
        return false;
    }
    // Relaxed ordering is enough: only the uniqueness of the number matters.
    _connection = QStringLiteral("tavro-outbox-%1").arg(s_connections.fetchAndAddRelaxed(1));
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    _db.setDatabaseName(_filePath);
    if (!_db.open()) {
        *error = _db.lastError().text();
        return false;
    }
    QSqlQuery query(_db);
    // WAL keeps a crash from tearing a commit; FULL syncs every commit, so a write the agent was
    // told is saved is on the disk, not only in the system's cache.
    for (const char *pragma :
        { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA busy_timeout=2000" }) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            *error = query.lastError().text();
            return false;
        }
    }
    // A new file has user_version 0, so it takes the creation branch below.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion) {
        *error = QStringLiteral("%1 was written by a newer version").arg(_filePath);
        return false;
    }
    if (version < kSchemaVersion) {
        // AUTOINCREMENT: ids are never reused, so id order is the order the writes were made in.
        const bool created = query.exec(QStringLiteral(R"(CREATE TABLE IF NOT EXISTS writes (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                idempotency_key TEXT NOT NULL UNIQUE,
                method TEXT NOT NULL,
                path TEXT NOT NULL,
                headers TEXT NOT NULL,
                body BLOB,
                form TEXT,
                deadline_ms INTEGER NOT NULL,
                deadline_ends_at_headers INTEGER NOT NULL,
                label TEXT NOT NULL,
                attempts INTEGER NOT NULL DEFAULT 0,
                created_at INTEGER NOT NULL))"))
            && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        if (!created) {
            *error = query.lastError().text();
            return false;
        }
    }
    // SQLite makes its journal files with the database's permissions; these are in a private
    // folder anyway, but stay owner-only in case the folder is ever shared.
    for (const char *suffix : { "-wal", "-shm" }) {
        // Side files exist only once SQLite has written them, so missing ones are skipped; a
        // failure here does not fail the open.
        const QString side = _filePath + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            makeOwnerOnly(side);
    }
    return true;
}

OutboxStore::~OutboxStore()
{
    // The handle is closed and released before removeDatabase, since Qt warns and keeps the
    // connection while a QSqlDatabase still refers to it.
    if (_db.isOpen())
        _db.close();
    _db = QSqlDatabase();
    if (!_connection.isEmpty())
        QSqlDatabase::removeDatabase(_connection);
}

QString OutboxStore::filesFolder() const
{
    // E.g. "/x/outbox-ab.sqlite" gives "/x/outbox-ab-files"; a path without that suffix just gets
    // "-files" appended.
    QString stem = _filePath;
    if (stem.endsWith(QLatin1String(".sqlite")))
        stem.chop(7);
    return stem + QStringLiteral("-files");
}

std::optional<qint64> OutboxStore::add(
    const QString &key, const OutboxWrite &write, qint64 createdAtMs)
{
    // Gives the new row's id, or nothing when the insert fails, e.g. when the key already exists
    // and breaks UNIQUE.
    QSqlQuery query(_db);
    query.prepare(QStringLiteral(
        "INSERT INTO writes (idempotency_key, method, path, headers, body, form, deadline_ms, "
        "deadline_ends_at_headers, label, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(key);
    query.addBindValue(QString::fromLatin1(write.method));
    query.addBindValue(notNull(write.path));
    query.addBindValue(QString::fromLatin1(headersJson(write.headers)));
    // An empty body is still a body; only an absent one is NULL.
    query.addBindValue(write.body ? QVariant(write.body->isNull() ? QByteArray("") : *write.body)
                                  : QVariant(QMetaType(QMetaType::QByteArray)));
    // A write with no form stores NULL, so head leaves the form empty and the request uses the
    // body.
    query.addBindValue(write.form.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                            : QVariant(QString::fromUtf8(formJson(write.form))));
    query.addBindValue(qint64(write.deadline.count()));
    query.addBindValue(write.deadlineEndsAtHeaders ? 1 : 0);
    query.addBindValue(notNull(write.label));
    query.addBindValue(createdAtMs);
    if (!query.exec())
        return std::nullopt;
    return query.lastInsertId().toLongLong();
}

std::optional<OutboxEntry> OutboxStore::head()
{
    // Reads the lowest id, the oldest write still stored; a failed query and an empty table both
    // give nothing.
    QSqlQuery query(_db);
    if (!query.exec(QStringLiteral(
            "SELECT id, idempotency_key, method, path, headers, body, form, deadline_ms, "
            "deadline_ends_at_headers, label, attempts, created_at FROM writes ORDER BY id LIMIT "
            "1"))
        || !query.next())
        return std::nullopt;
    OutboxEntry entry;
    entry.id = query.value(0).toLongLong();
    entry.key = query.value(1).toString();
    entry.write.method = query.value(2).toString().toLatin1();
    entry.write.path = query.value(3).toString();
    // Header JSON that cannot be read gives no headers rather than losing the write.
    entry.write.headers = headersFrom(query.value(4).toString().toUtf8()).value_or(HttpHeaders());
    // NULL keeps the body absent, while an empty blob comes back as an empty body, matching add.
    if (!query.value(5).isNull())
        entry.write.body = query.value(5).toByteArray();
    if (!query.value(6).isNull())
        entry.write.form
            = formFrom(query.value(6).toString().toUtf8()).value_or(QList<OutboxFormPart>());
    entry.write.deadline = std::chrono::milliseconds(query.value(7).toLongLong());
    entry.write.deadlineEndsAtHeaders = query.value(8).toInt() != 0;
    entry.write.label = query.value(9).toString();
    entry.attempts = query.value(10).toInt();
    entry.createdAtMs = query.value(11).toLongLong();
    return entry;
}

bool OutboxStore::remove(qint64 id)
{
    // An id that is already gone still succeeds, changing no row.
    QSqlQuery query(_db);
    query.prepare(QStringLiteral("DELETE FROM writes WHERE id = ?"));
    query.addBindValue(id);
    return query.exec();
}

bool OutboxStore::noteFailedAttempt(qint64 id)
{
    // Attempts start at 0 from the column default and rise by one per failure; head reports the
    // count.
    QSqlQuery query(_db);
    query.prepare(QStringLiteral("UPDATE writes SET attempts = attempts + 1 WHERE id = ?"));
    query.addBindValue(id);
    return query.exec();
}

int OutboxStore::count()
{
    // A failed query counts as 0, so open then reports nothing pending.
    QSqlQuery query(_db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM writes")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

QStringList OutboxStore::keys()
{
    // In id order; Outbox uses these to tell stray file copies from those of stored writes.
    QStringList keys;
    QSqlQuery query(_db);
    if (!query.exec(QStringLiteral("SELECT idempotency_key FROM writes ORDER BY id")))
        return keys;
    while (query.next())
        keys.append(query.value(0).toString());
    return keys;
}

} // namespace tavro
