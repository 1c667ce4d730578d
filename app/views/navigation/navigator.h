#pragma once

#include "models/lead_model.h"
#include "views/navigation/work_screen.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QWidget;

namespace tavro {

class ActiveCallDialog;

// The one place a page asks for something outside itself: another work page, or the active call
// dialog for a call it has just registered. Pages never construct each other; the shell installs a
// navigator and follows its screen requests. A page shown on its own (a test) gets a navigator of
// its own window, which opens the call dialog the same way.
class Navigator : public QObject {
    Q_OBJECT
public:
    // The dialogs open over `host`; the navigator is its child.
    explicit Navigator(QWidget *host);

    // The navigator installed on `widget` or its nearest ancestor; else one made for its window.
    static Navigator *of(QWidget *widget);

    // Opens the active call dialog modally over the host and resolves when it closes: true when
    // an outcome was saved. `callAttemptId` is 0 when the server gave none; `queueEntryId` is the
    // queue's alone. A second request while a call dialog is open is refused (false at once).
    QCoro::Task<bool> openActiveCall(
        LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId = std::nullopt);

    // The call dialog open now, if any (tests, and the shell's reminders).
    ActiveCallDialog *activeCallDialog() const { return _activeCall; }

    void showScreen(WorkScreen::Screen screen) { emit screenRequested(screen); }

    // Calls `retry` on `page` after every background refresh of the workspace (the shell's
    // periodic one), for as long as the page lives: a page whose last load failed tries again then.
    static void onRefresh(QWidget *page, std::function<void()> retry);

signals:
    void screenRequested(WorkScreen::Screen screen);
    // The workspace's background refresh has run.
    void workspaceRefreshed();
    void activeCallOpened(ActiveCallDialog *dialog);

private:
    QWidget *_host;
    QPointer<ActiveCallDialog> _activeCall;
};

} // namespace tavro
