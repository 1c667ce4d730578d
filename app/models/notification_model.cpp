/*
 * Writes a phone notification entry as compact JSON. There is no decoder, so each field goes out
 * as held, except the timestamp, which becomes ISO text.
 */
#include "models/notification_model.h"

#include "models/iso_date_time.h"
#include "models/json_fields.h"

namespace tavro {

PhoneNotificationModel::PhoneNotificationModel() = default;

PhoneNotificationModel::PhoneNotificationModel(const Fields &fields) : _fields(fields) { }

QByteArray PhoneNotificationModel::toJson() const
{
    // Keys come out in the order listed here, so reordering these lines changes the bytes that are
    // written.
    return orderedJsonObject({
        { QStringLiteral("id"), _fields.id },
        { QStringLiteral("app_name"), _fields.appName },
        { QStringLiteral("package_name"), _fields.packageName },
        { QStringLiteral("title"), _fields.title },
        { QStringLiteral("body"), _fields.body },
        { QStringLiteral("timestamp"), toIsoString(_fields.timestamp) },
        { QStringLiteral("is_read"), _fields.isRead },
        { QStringLiteral("category"), _fields.category },
    });
}

} // namespace tavro
