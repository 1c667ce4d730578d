#pragma once

#include "storage/database.h"

#include <QJsonObject>
#include <optional>

namespace tavro::server {

// Reads agent-owned records and turns them into the JSON shapes the desktop decodes. Every lookup
// by id takes the agent's id too: another agent's record is simply not found.
class Records {
public:
    explicit Records(Database &db);

    static const QString &leadSelect(); // "... FROM leads l ..." (append WHERE/ORDER)
    static const QString &callSelect(); // "... FROM call_attempts a ..."
    static const QString &recordingSelect(); // "... FROM recordings r ..."

    std::optional<Row> lead(qint64 userId, qint64 leadId);
    std::optional<Row> call(qint64 userId, qint64 callId);
    std::optional<Row> recording(qint64 userId, qint64 recordingId);
    std::optional<Row> scheduledCall(qint64 userId, qint64 scheduledCallId);

    static QJsonObject leadJson(const Row &row);
    // One page of the agent's leads, newest first, of one stage or (stage empty) all: the same
    // objects as leadJson, written as a JSON array straight from the statement (agents page
    // through hundreds of leads at a time).
    std::optional<QByteArray> leadPageJson(
        qint64 userId, const QString &stage, int limit, qint64 offset);
    static QString leadFullName(const Row &row);
    QJsonObject callJson(const Row &row);
    static QJsonObject recordingJson(const Row &row);
    std::optional<QJsonObject> latestRecordingJson(qint64 callId);
    QJsonObject scheduledCallJson(const Row &row);
    static QJsonObject messageJson(const Row &row);
    // The call's state for the status poll (a subset of callJson) as compact JSON bytes.
    std::optional<QByteArray> callStatusJson(qint64 userId, qint64 callId);
    // Elapsed talk time of a call as the status poll reports it.
    static qint64 talkSeconds(const Row &callRow, qint64 nowMs);
    static qint64 talkSeconds(qint64 answeredAt, qint64 endedAt, qint64 nowMs);

private:
    Database &_db;
};

} // namespace tavro::server
