#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace tavro {

// One entry of the phone notification feed. Entries are only built by the notification service;
// there is no decoder.
class PhoneNotificationModel {
public:
    struct Fields {
        QString id; // stable key: "sched_<id>", "call_<id>", "hw_bt", "hw_usb"
        QString appName;
        QString packageName;
        QString title;
        QString body;
        QDateTime timestamp;
        bool isRead = false;
        QString category; // "calls", "messaging" or "system"

        bool operator==(const Fields &other) const = default;
    };

    PhoneNotificationModel();
    explicit PhoneNotificationModel(const Fields &fields);

    // Compact UTF-8 JSON with the keys in their fixed order.
    QByteArray toJson() const;

    QString id() const { return _fields.id; }
    QString appName() const { return _fields.appName; }
    QString packageName() const { return _fields.packageName; }
    QString title() const { return _fields.title; }
    QString body() const { return _fields.body; }
    QDateTime timestamp() const { return _fields.timestamp; }
    bool isRead() const { return _fields.isRead; }
    QString category() const { return _fields.category; }

    bool operator==(const PhoneNotificationModel &other) const = default;

private:
    Fields _fields;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::PhoneNotificationModel)
