#pragma once

#include <QWidget>

namespace tavro {

// The phone notification feed: callbacks, call records and links. Until it is built the page shows
// its title and that it is still to come.
class NotificationCenterView : public QWidget {
    Q_OBJECT
public:
    explicit NotificationCenterView(QWidget *parent = nullptr);
};

} // namespace tavro
