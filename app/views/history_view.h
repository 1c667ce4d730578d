#pragma once

#include <QWidget>

namespace tavro {

// The agent's past calls with their outcomes and recordings. Until it is built the page shows its
// title and that it is still to come.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(QWidget *parent = nullptr);
};

} // namespace tavro
