#pragma once

#include "models/notification_model.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>

namespace tavro {

enum class Icon;

// The feed entries of one category ("all" for every entry), in feed order.
class NotificationFeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryRole = Qt::UserRole + 1 };

    struct Look {
        QColor colour;
        Icon icon;
    };

    explicit NotificationFeedModel(QObject *parent = nullptr);

    // WhatsApp first, then missed calls, then messages; anything else is a system bell.
    static Look lookOf(const PhoneNotificationModel &entry);
    static bool inFilter(const PhoneNotificationModel &entry, const QString &filter);

    void setFeed(const QList<PhoneNotificationModel> &feed, const QString &filter);
    const QList<PhoneNotificationModel> &shown() const { return _shown; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<PhoneNotificationModel> _shown;
};

} // namespace tavro
