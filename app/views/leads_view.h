#pragma once

#include <QWidget>

namespace tavro {

// The agent's leads: search, create, edit, call and queue. Until it is built the page shows its
// title and that it is still to come.
class LeadsView : public QWidget {
    Q_OBJECT
public:
    explicit LeadsView(QWidget *parent = nullptr);
};

} // namespace tavro
