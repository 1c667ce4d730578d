/*
 * Writes the leads table. insert stores a new lead, and update applies a partial edit from
 * LeadInput through one fixed statement. setStage sets only the status, touch bumps updated_at,
 * and remove deletes the lead. Every write except touch is scoped by user_id and is true only when
 * exactly one row changed.
 */
#include "stores/lead_store.h"

#include "domain/lead_input.h"

namespace tavro::server {

std::optional<qint64> LeadStore::insert(const NewLead &lead)
{
    // An empty campaignId binds NULL, and optional texts pass through textOrNull, in the column
    // order of the sixteen placeholders.
    return _db.insert(
        QStringLiteral("INSERT INTO leads (user_id, campaign_id, first_name, last_name, phone, "
                       "alternate_phone, email, company, category, status, lead_score, notes, "
                       "import_notes, source, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { lead.userId, lead.campaignId ? QVariant(*lead.campaignId) : sqlNull(), lead.firstName,
            textOrNull(lead.lastName), lead.phone, textOrNull(lead.alternatePhone),
            textOrNull(lead.email), textOrNull(lead.company), textOrNull(lead.category),
            lead.status, lead.leadScore, textOrNull(lead.notes), textOrNull(lead.importNotes),
            lead.source, lead.createdAt, lead.updatedAt });
}

bool LeadStore::update(qint64 userId, qint64 leadId, const LeadInput &input, qint64 now)
{
    // Each column is (is it being set?, new value), so one fixed statement serves any subset.
    QVariantList binds;
    // Each call appends a flag and a value, which must follow the CASE order in the statement
    // below. A new field needs a set() call and a CASE in the same position.
    const auto set = [&binds](bool present, const QVariant &value) {
        // The value is bound even when the flag is false; the CASE then keeps the old column. For
        // an input carrying only status "won", the status pair is (true, "won") and every other
        // pair starts with false.
        binds << present << value;
    };
    set(input.firstName.has_value(), input.firstName.value_or(QString()));
    set(input.lastName.has_value(), nullIfEmpty(input.lastName));
    set(input.phone.has_value(), input.phone.value_or(QString()));
    set(input.alternatePhone.has_value(), nullIfEmpty(input.alternatePhone));
    set(input.email.has_value(), nullIfEmpty(input.email));
    set(input.company.has_value(), nullIfEmpty(input.company));
    set(input.category.has_value(), nullIfEmpty(input.category));
    set(input.status.has_value(), input.status.value_or(QString()));
    set(input.leadScore.has_value(), input.leadScore.value_or(0));
    set(input.notes.has_value(), nullIfEmpty(input.notes));
    set(input.campaignId.has_value(), input.campaignId.value_or(0));
    // Follows the 22 field binds (11 pairs) and fills the last three of the 25 placeholders.
    binds << now << leadId << userId;
    // updated_at is always set, so an input with no fields still changes an owned lead's row and
    // returns true. False means no lead with that id belongs to the agent.
    return _db.change(
               QStringLiteral("UPDATE leads SET "
                              "first_name = CASE WHEN ? THEN ? ELSE first_name END, "
                              "last_name = CASE WHEN ? THEN ? ELSE last_name END, "
                              "phone = CASE WHEN ? THEN ? ELSE phone END, "
                              "alternate_phone = CASE WHEN ? THEN ? ELSE alternate_phone END, "
                              "email = CASE WHEN ? THEN ? ELSE email END, "
                              "company = CASE WHEN ? THEN ? ELSE company END, "
                              "category = CASE WHEN ? THEN ? ELSE category END, "
                              "status = CASE WHEN ? THEN ? ELSE status END, "
                              "lead_score = CASE WHEN ? THEN ? ELSE lead_score END, "
                              "notes = CASE WHEN ? THEN ? ELSE notes END, "
                              "campaign_id = CASE WHEN ? THEN ? ELSE campaign_id END, "
                              "updated_at = ? WHERE id = ? AND user_id = ?"),
               binds)
        == 1;
}

bool LeadStore::setStage(qint64 userId, qint64 leadId, const QString &stage, qint64 now)
{
    // The stage text is written as given; nothing here checks it against a list.
    return _db.change(
               QStringLiteral(
                   "UPDATE leads SET status = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
               { stage, now, leadId, userId })
        == 1;
}

void LeadStore::touch(qint64 leadId, qint64 now)
{
    // Not scoped by user_id; the caller must already know the lead is the agent's.
    _db.change(QStringLiteral("UPDATE leads SET updated_at = ? WHERE id = ?"), { now, leadId });
}

bool LeadStore::remove(qint64 userId, qint64 leadId)
{
    // False when the lead does not exist or belongs to another agent.
    return _db.change(
               QStringLiteral("DELETE FROM leads WHERE id = ? AND user_id = ?"), { leadId, userId })
        == 1;
}

} // namespace tavro::server
