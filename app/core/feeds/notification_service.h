#pragma once

#include "models/notification_model.h"
#include "models/scheduled_call_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace tavro {

// The workspace's notification feed: the phone links, the scheduled callbacks and the latest call
// records. Entries the agent dismissed stay away until sign-out.
class NotificationService : public QObject {
    Q_OBJECT
public:
    static NotificationService *instance();

    // The agent's notification sync consent. The feed is built whatever its value; the self-test
    // reads it. It survives sign-out.
    bool syncEnabled = true;

    // A copy of the feed, in display order.
    QList<PhoneNotificationModel> notifications() const { return _feed; }
    int unreadCount() const;

    // Rebuilds the whole feed: USB link, Bluetooth link, callbacks, then at most five call records.
    // Does nothing when signed out. A call record of the wrong shape drops the run and the feed
    // stays as it was. Overlapping runs each replace the feed; the last to finish wins. When the
    // server cannot give the callbacks or the call records, the feed keeps those it gave last and
    // lastLoadFailure says why.
    QCoro::Task<void> loadRealNotifications();
    // Why the last rebuild could not read the server, in words for the agent; empty after one
    // that could, and before the first one ends.
    QString lastLoadFailure() const { return _lastLoadFailure; }
    // Whether a rebuild has read the server since sign-in.
    bool hasLoaded() const { return _hasLoaded; }

    void dismissNotification(const QString &id);
    void clearAll();
    // Puts a refused change at the top of the feed until dismissed (or sign-out).
    void addRefusedChange(const QString &key, const QString &change, const QString &message);
    // Sign-out: forgets the feed, the refused changes and the dismissed ids. Runs still in flight
    // from before are dropped when they come back.
    void reset();

signals:
    // Every new version of the feed, as a snapshot, delivered through the event loop after the call
    // that changed it has returned.
    void notificationsStream(const QList<tavro::PhoneNotificationModel> &feed);

private:
    NotificationService();
    void _publish();

    QList<PhoneNotificationModel> _feed;
    QList<ScheduledCallModel> _lastCallbacks;
    QList<PhoneNotificationModel> _lastCallRecords;
    QString _lastLoadFailure;
    bool _hasLoaded = false;
    QList<PhoneNotificationModel> _notices;
    QSet<QString> _dismissedIds;
    quint64 _session = 0;
};

} // namespace tavro
