#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

struct NewScheduledCall {
    qint64 userId = 0;
    qint64 leadId = 0;
    QString title = QStringLiteral("Callback");
    QString notes; // empty: none
    qint64 scheduledAt = 0;
    bool autoQueue = true;
    std::optional<qint64> completedAt; // set: booked as already done (demo history)
    qint64 createdAt = 0;
};

// The one place that writes the scheduled_calls table (scheduler routes, call outcomes, demo).
class ScheduledCallStore {
public:
    explicit ScheduledCallStore(Database &db) : _db(db) { }

    std::optional<qint64> insert(const NewScheduledCall &call);
    // A moved callback is wanted again, even if it had been ticked off; notes empty: kept.
    bool reschedule(qint64 userId, qint64 id, qint64 at, const QString &notes);
    bool complete(qint64 userId, qint64 id, qint64 at);

private:
    Database &_db;
};

} // namespace tavro::server
