#pragma once

#include <QWidget>

namespace tavro {

// The hands-free console: route choice, dialling and in-call controls. Until it is built the page
// shows its title and that it is still to come.
class CarAndroidView : public QWidget {
    Q_OBJECT
public:
    explicit CarAndroidView(QWidget *parent = nullptr);
};

} // namespace tavro
