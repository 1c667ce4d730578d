#pragma once

#include <QWidget>

namespace tavro {

// The booked callbacks: due, today, upcoming and all. Until it is built the page shows its title
// and that it is still to come.
class SchedulerView : public QWidget {
    Q_OBJECT
public:
    explicit SchedulerView(QWidget *parent = nullptr);
};

} // namespace tavro
