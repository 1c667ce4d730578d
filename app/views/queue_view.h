#pragma once

#include <QWidget>

namespace tavro {

// The power-dialer queue that calls one lead after another. Until it is built the page shows its
// title and that it is still to come.
class QueueView : public QWidget {
    Q_OBJECT
public:
    explicit QueueView(QWidget *parent = nullptr);
};

} // namespace tavro
