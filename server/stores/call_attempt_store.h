#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

// A call attempt as it is first written: a new registration, or a finished call of the demo book.
struct NewCallAttempt {
    qint64 userId = 0;
    std::optional<qint64> leadId;
    QString phoneNumber;
    QString contactName; // a number dialled without a lead; empty: none
    QString source = QStringLiteral("direct_mobile_relay");
    qint64 simSlot = 1;
    QString carrierName = QStringLiteral("Mobile SIM");
    QString status = QStringLiteral("pending_relay");
    std::optional<qint64> relayNextAt;
    qint64 initiatedAt = 0;
    std::optional<qint64> answeredAt;
    std::optional<qint64> endedAt;
    qint64 durationSeconds = 0;
    qint64 verifiedDurationSeconds = 0;
    std::optional<QString> disposition;
    std::optional<QString> notes;
    std::optional<qint64> disposedAt;
};

// The one place that writes the call_attempts table: registration (routes), the relay's steps and
// the demo book share these statements.
class CallAttemptStore {
public:
    explicit CallAttemptStore(Database &db) : _db(db) { }

    std::optional<qint64> insert(const NewCallAttempt &call);
    void setReportedDuration(qint64 callId, qint64 seconds);
    // The relay's steps. nextStepAt empty: the relay has nothing more to do for the call.
    void markDialing(qint64 callId, std::optional<qint64> nextStepAt);
    void markAnswered(qint64 callId, qint64 at, std::optional<qint64> nextStepAt);
    void markEnded(qint64 callId, qint64 at, std::optional<qint64> nextStepAt);
    void confirmByDeviceLog(qint64 callId, qint64 verifiedSeconds, qint64 durationSeconds);
    void stopRelay(qint64 callId);
    bool dispose(
        qint64 userId, qint64 callId, const QString &disposition, const QString &notes, qint64 at);

private:
    Database &_db;
};

} // namespace tavro::server
