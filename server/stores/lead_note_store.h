/*
 * Appends agent notes to a lead. insert writes one lead_notes row with its author, text and time,
 * and returns the id Database::insert yields.
 */
#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

// The one place that writes the lead_notes table.
class LeadNoteStore {
public:
    explicit LeadNoteStore(Database &db) : _db(db) { }

    std::optional<qint64> insert(qint64 userId, qint64 leadId, const QString &note, qint64 at)
    {
        return _db.insert(QStringLiteral("INSERT INTO lead_notes (user_id, lead_id, note, "
                                         "created_at) VALUES (?, ?, ?, ?)"),
            { userId, leadId, note, at });
    }

private:
    Database &_db;
};

} // namespace tavro::server
