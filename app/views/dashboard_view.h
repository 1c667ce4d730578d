#pragma once

#include <QWidget>

namespace tavro {

// The agent's start page: summary, quick dial and the self-test. Until it is built the page shows
// its title and that it is still to come.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(QWidget *parent = nullptr);
};

} // namespace tavro
