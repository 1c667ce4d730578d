#pragma once

#include <QWidget>

namespace tavro {

// Sign-in screen (first form; replaced by the full screen).
class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(QWidget *parent = nullptr);
};

} // namespace tavro
