/*
 * Wraps one dialer-queue record. Decoding keeps the whole object and extracts only a whole-number
 * id. Every lead accessor reads the `lead` sub-object from the kept JSON again, through
 * leadObject, on each call.
 */
#include "models/queue_entry.h"

namespace tavro {

namespace {

// A missing or non-object `lead` gives an empty object, so the readers below fall back to their
// defaults instead of failing.
QJsonObject leadObject(const QJsonObject &entry)
{
    const QJsonValue lead = entry.value(QStringLiteral("lead"));
    return lead.isObject() ? lead.toObject() : QJsonObject();
}

} // namespace

QueueEntry QueueEntry::fromJson(const QJsonObject &json)
{
    QueueEntry entry;
    entry._json = json;
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (id.isDouble()) {
        const double value = id.toDouble();
        // The id is kept only if it survives the trip through qint64. For example, 42.0 becomes
        // 42, while 42.5 fails the comparison and leaves the id absent.
        if (value == double(qint64(value)))
            entry._id = qint64(value);
    }
    return entry;
}

QList<QueueEntry> QueueEntry::listFromJson(const QList<QJsonObject> &entries)
{
    QList<QueueEntry> list;
    list.reserve(entries.size());
    for (const QJsonObject &json : entries)
        list.append(fromJson(json));
    return list;
}

LeadModel QueueEntry::lead() const
{
    return LeadModel::fromJson(leadObject(_json));
}

QString QueueEntry::bannerFirstName() const
{
    const QJsonValue first = leadObject(_json).value(QStringLiteral("first_name"));
    return first.isString() ? first.toString() : QStringLiteral("Contact");
}

QString QueueEntry::rawPhone() const
{
    const QJsonValue phone = leadObject(_json).value(QStringLiteral("phone"));
    return phone.isString() ? phone.toString() : QString();
}

bool QueueEntry::isDoNotCall() const
{
    // Decodes the whole lead on each call; "DNC" and "dnc" both match.
    return lead().status().toLower() == QLatin1String("dnc");
}

} // namespace tavro
