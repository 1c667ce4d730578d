#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

// The one place that writes the dialer_queue table (dialer and scheduler routes, call outcomes,
// demo). A lead waits in an agent's queue at most once.
class DialerQueueStore {
public:
    explicit DialerQueueStore(Database &db) : _db(db) { }

    // False when the lead was already waiting (it keeps its place).
    bool add(qint64 userId, qint64 leadId, qint64 priority, qint64 at);
    // Puts the callback's lead at this priority: a new entry, or a waiting lead moved up that
    // remembers its old place. False when the lead already waited for this very callback.
    bool liftForCallback(
        qint64 userId, qint64 leadId, qint64 scheduledCallId, qint64 priority, qint64 at);
    // Undoes liftForCallback: an entry the callback made goes, a lifted lead goes back.
    void releaseCallback(qint64 userId, qint64 scheduledCallId);
    // The highest priority in the agent's queue, or fallback when it is empty.
    qint64 topPriority(qint64 userId, qint64 fallback);
    // The entries a finished call takes off: the given entry (if it is the agent's) and any entry
    // of the called lead. Each gives its id and the callback that queued it, if any.
    QList<Row> entriesForCall(
        qint64 userId, std::optional<qint64> queueId, std::optional<qint64> leadId);
    void remove(qint64 entryId);

private:
    Database &_db;
};

} // namespace tavro::server
