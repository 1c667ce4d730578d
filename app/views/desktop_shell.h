#pragma once

#include <QWidget>
#include <qcorotask.h>

namespace tavro {

// The signed-in workspace. This first form shows who is signed in and offers sign-out; the sidebar,
// pages and background duties arrive with the workspace work.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    explicit DesktopShell(QWidget *parent = nullptr);

private:
    QCoro::Task<void> _signOut();
};

} // namespace tavro
