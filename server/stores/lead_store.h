#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

struct LeadInput;

// A lead as it is first written; empty texts are stored as NULL.
struct NewLead {
    qint64 userId = 0;
    std::optional<qint64> campaignId;
    QString firstName, lastName, phone, alternatePhone, email, company, category;
    QString status = QStringLiteral("new");
    qint64 leadScore = 50;
    QString notes, importNotes;
    QString source = QStringLiteral("desktop_crm");
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

// The one place that writes the leads table (routes and demo data alike). Every change is scoped
// to the owning agent.
class LeadStore {
public:
    explicit LeadStore(Database &db) : _db(db) { }

    std::optional<qint64> insert(const NewLead &lead);
    // Sets the fields the input carries, leaves the others; false when nothing was changed.
    bool update(qint64 userId, qint64 leadId, const LeadInput &input, qint64 now);
    bool setStage(qint64 userId, qint64 leadId, const QString &stage, qint64 now);
    void touch(qint64 leadId, qint64 now);
    // Its queue entries, callbacks and notes go with it; calls and messages keep their rows.
    bool remove(qint64 userId, qint64 leadId);

private:
    Database &_db;
};

} // namespace tavro::server
