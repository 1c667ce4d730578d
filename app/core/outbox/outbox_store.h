#pragma once

#include "core/outbox/outbox_write.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tavro {

// One agent's outbox file: an SQLite database of writes in the order they were made. Every change
// is committed before the call returns, so what is in the file survives a crash of the program.
// Nothing throws; failures come back as false or absent.
class OutboxStore {
public:
    // Opens (creating when missing) the database at `filePath`, owner-only. Absent with the reason
    // in `error` when the file cannot be used.
    static std::shared_ptr<OutboxStore> open(const QString &filePath, QString *error = nullptr);
    ~OutboxStore();
    OutboxStore(const OutboxStore &) = delete;
    OutboxStore &operator=(const OutboxStore &) = delete;

    QString filePath() const { return _filePath; }
    // Where the copies of files to upload live: beside the database, one folder per account.
    QString filesFolder() const;

    // The new entry's id (later writes get larger ids), or absent.
    std::optional<qint64> add(const QString &key, const OutboxWrite &write, qint64 createdAtMs);
    // The oldest entry still waiting.
    std::optional<OutboxEntry> head();
    bool remove(qint64 id);
    bool noteFailedAttempt(qint64 id);
    int count();
    QStringList keys();

private:
    OutboxStore() = default;
    bool _prepare(QString *error);

    QString _filePath;
    QString _connection;
    QSqlDatabase _db;
};

} // namespace tavro
