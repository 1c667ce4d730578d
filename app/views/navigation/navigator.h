#pragma once

#include "core/bridge/local_hardware_device.h"
#include "core/calls/call_presenter.h"
#include "views/navigation/work_screen.h"

#include <QPointer>
#include <functional>

class QDialog;
class QWidget;

namespace tavro {

// The one place a page asks for something outside itself: another work page, or the dialogs that
// belong to a call. Pages never construct each other; the shell installs a navigator and follows
// its screen requests. It shows the call owner's calls: the dialog of the live call and the owner's
// messages, over its host. A page shown on its own (a test) gets a navigator of its own window,
// which does the same.
class Navigator : public CallPresenter {
    Q_OBJECT
public:
    // The dialogs open over `host`; the navigator is its child.
    explicit Navigator(QWidget *host);

    // The navigator installed on `widget` or its nearest ancestor; else one made for its window.
    static Navigator *of(QWidget *widget);

    void showScreen(WorkScreen::Screen screen) { emit screenRequested(screen); }

    // Calls `retry` on `page` after every background refresh of the workspace (the shell's
    // periodic one), for as long as the page lives: a page whose last load failed tries again then.
    static void onRefresh(QWidget *page, std::function<void()> retry);

    // Announces a call ringing on the phone, in a dialog of its own; answering it goes through the
    // call owner.
    void showIncomingCall(const IncomingCallEvent &event);

    // CallPresenter
    QCoro::Task<bool> presentCall(CallSession *session) override;
    void raiseCall(CallSession *session) override;
    void notify(const CallNotice &notice) override;

signals:
    void screenRequested(tavro::WorkScreen::Screen screen);
    // The workspace's background refresh has run.
    void workspaceRefreshed();
    // A call's dialog has opened over the host.
    void callDialogOpened(QDialog *dialog);

private:
    QWidget *_host;
    QPointer<QDialog> _callDialog;
};

} // namespace tavro
