/*
 * Decodes a booked callback from server JSON. fromJson first rejects the record if any typed field
 * has the wrong type, then fills defaults and parses `scheduled_at`, falling back to `now`. It
 * computes both due flags against that same `now`, and finally takes the lead from a nested object
 * or, failing that, from flat keys.
 */
#include "models/scheduled_call_model.h"

#include "models/iso_date_time.h"
#include "models/json_fields.h"

namespace tavro {

namespace {

constexpr qint64 msecsPerMinute = 60 * 1000;
// The due window in whole minutes relative to `now`; negative means in the past.
constexpr qint64 dueWindowPastMinutes = -30;
constexpr qint64 dueWindowAheadMinutes = 15;

// A lead from the flat keys of a record that carries no lead object, or none when it names no one.
std::optional<LeadModel> flatLead(const QJsonObject &json, qint64 leadId)
{
    const QJsonValue name = json.value(u"lead_name");
    const QJsonValue phone = json.value(u"phone");
    // Neither key present means the call has no lead at all, rather than a placeholder one.
    if (!isPresent(name) && !isPresent(phone))
        return std::nullopt;
    // The name falls back to "Scheduled Contact". Status and score are fixed, since the flat keys
    // carry neither.
    return LeadModel(leadId, jsonText(name).value_or(QStringLiteral("Scheduled Contact")),
        jsonText(phone).value_or(QString()), QStringLiteral("contacted"), 50,
        { .company = jsonText(json.value(u"company")) });
}

} // namespace

ScheduledCallModel::ScheduledCallModel() : _title(QStringLiteral("Callback")) { }

std::optional<ScheduledCallModel> ScheduledCallModel::fromJson(
    const QJsonValue &json, const QDateTime &now)
{
    if (!json.isObject())
        return std::nullopt;
    return fromJson(json.toObject(), now);
}

std::optional<ScheduledCallModel> ScheduledCallModel::fromJson(
    const QJsonObject &json, const QDateTime &now)
{
    const TypedField<qint64> id = integerField(json, u"id");
    const TypedField<qint64> leadId = integerField(json, u"lead_id");
    const TypedField<QString> title = textField(json, u"title");
    const TypedField<QString> notes = textField(json, u"notes");
    const TypedField<QString> status = textField(json, u"status");
    // All type checks happen before anything is built, so one mistyped field rejects the whole
    // record.
    if (id.invalid || leadId.invalid || title.invalid || notes.invalid || status.invalid)
        return std::nullopt;

    ScheduledCallModel call;
    call._id = id.value.value_or(0);
    call._leadId = leadId.value.value_or(0);
    call._title = title.value.value_or(QStringLiteral("Callback"));
    call._notes = notes.value;

    const QJsonValue scheduledAt = json.value(u"scheduled_at");
    std::optional<QDateTime> parsed;
    if (scheduledAt.isString())
        parsed = parseIsoDateTime(scheduledAt.toString());
    // A non-text or unparsable `scheduled_at` takes `now`, which makes the call due now and not
    // overdue.
    call._scheduledAt = parsed.value_or(now);

    call._isOverdue = call._scheduledAt < now;
    // Integer division truncates toward zero, as the due window is defined.
    const qint64 minutesAhead = now.msecsTo(call._scheduledAt) / msecsPerMinute;
    // Example: 30 min 59 s ago gives -1859000 / 60000, which truncates to -30, so the call is
    // still due. 31 minutes ago gives -31, which is not due. 15 min 59 s ahead gives 15, which is
    // due.
    call._isDueNow = minutesAhead >= dueWindowPastMinutes && minutesAhead <= dueWindowAheadMinutes;

    const QJsonValue lead = json.value(u"lead");
    // A nested lead object takes precedence over the flat keys.
    if (lead.isObject())
        call._lead = LeadModel::fromJson(lead.toObject());
    else
        call._lead = flatLead(json, call._leadId);
    return call;
}

} // namespace tavro
