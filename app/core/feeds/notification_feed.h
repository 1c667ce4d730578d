#pragma once

#include "models/notification_model.h"
#include "models/scheduled_call_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tavro {

// At most this many call records reach the feed, newest first as the history lists them.
inline constexpr int kFeedCallRecordLimit = 5;

QString callbackNotificationId(const ScheduledCallModel &call);
// "call_<id>" with the item's id in text form (empty when the item has none).
QString callRecordNotificationId(const QJsonObject &item);

PhoneNotificationModel callbackNotification(const ScheduledCallModel &call);
// Empty when the item's `lead_name`, `lead_phone` or `disposition` is present but not text: such an
// answer is not trusted and the whole rebuild is dropped. `now` stamps an item without a start
// time.
std::optional<PhoneNotificationModel> callRecordNotification(
    const QJsonObject &item, const QDateTime &now);
PhoneNotificationModel bluetoothLinkNotification(const QString &deviceName, const QDateTime &now);
PhoneNotificationModel usbLinkNotification(const QString &deviceName, const QDateTime &now);
// A change the agent had been told was saved, which the server then refused for good: "sync_<key>"
// with what the change was and the server's words, phone numbers masked.
PhoneNotificationModel refusedChangeNotification(
    const QString &key, const QString &change, const QString &serverMessage, const QDateTime &now);

// The entries of the call records, first `kFeedCallRecordLimit` items only, dismissed ones left
// out (and not looked at). Empty when a looked-at item is malformed.
std::optional<QList<PhoneNotificationModel>> callRecordNotifications(
    const QList<QJsonObject> &historyItems, const QSet<QString> &dismissed, const QDateTime &now);

// What one rebuild found. A link is given by the name of a phone that reports itself connected.
struct FeedSources {
    QList<PhoneNotificationModel> notices; // refused changes, oldest first
    QList<ScheduledCallModel> callbacks; // server order
    QList<PhoneNotificationModel> callRecordEntries; // from callRecordNotifications
    std::optional<QString> bluetoothPhone;
    std::optional<QString> usbPhone;
};

// The feed in display order: refused changes (newest first), USB link, Bluetooth link, callbacks,
// call records. Every dismissed id
// is left out, whichever source it came from.
QList<PhoneNotificationModel> assembleFeed(
    const FeedSources &sources, const QSet<QString> &dismissed, const QDateTime &now);

} // namespace tavro
