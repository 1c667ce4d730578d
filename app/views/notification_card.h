#pragma once

#include "models/notification_model.h"

#include <QWidget>

class QToolButton;

namespace tavro {

// One entry of the notification centre: its app in the entry's colour, the time, the title and
// body with every number masked, and a dismiss button. Unread entries are framed in their colour.
class NotificationCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 88;

    explicit NotificationCard(const PhoneNotificationModel &entry, QWidget *parent = nullptr);

    const PhoneNotificationModel &entry() const { return _entry; }
    QToolButton *dismissButton() const { return _dismiss; }
    QColor borderColour() const { return _border; }

signals:
    void dismissClicked(const QString &id);

private:
    PhoneNotificationModel _entry;
    QToolButton *_dismiss;
    QColor _border;
};

} // namespace tavro
