#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

namespace tavro {

// First screen of every run: shows the restoring page while the saved session is checked, then
// reports its decision; the root shows the workspace or the sign-in screen in its place. Shown
// once.
class DesktopAuthGate : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRestoringText = QStringLiteral("Restoring Workstation Session...");

    explicit DesktopAuthGate(QWidget *parent = nullptr);

    bool restoring() const { return _restoring; }
    bool authenticated() const { return _authenticated; }

signals:
    void decided(bool authenticated);

private:
    QCoro::Task<void> _checkSavedSession();

    bool _restoring = true;
    bool _authenticated = false;
};

} // namespace tavro
