#pragma once

#include <QWidget>

namespace tavro {

// Dialling a number by hand. Until it is built the page shows its title and that it is still to
// come.
class DialpadView : public QWidget {
    Q_OBJECT
public:
    explicit DialpadView(QWidget *parent = nullptr);
};

} // namespace tavro
