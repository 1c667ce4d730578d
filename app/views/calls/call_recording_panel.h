#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QWidget;

namespace tavro {

class CallSession;
class IconLabel;
class Spinner;
class WrappingLabel;

// The recording section of the call dialog: what the session knows of the call's recording, and
// the agent's three ways to get it onto the server ("Mobile Sync", "Pull USB", "Attach"). It only
// moves from "not uploaded" to "uploaded".
class CallRecordingPanel : public QFrame {
    Q_OBJECT
public:
    explicit CallRecordingPanel(CallSession *session, QWidget *parent = nullptr);

    void refresh();

private:
    QPointer<CallSession> _session;
    IconLabel *_icon = nullptr;
    QLabel *_title = nullptr;
    WrappingLabel *_line = nullptr;
    Spinner *_spinner = nullptr;
    QWidget *_buttons = nullptr;
};

} // namespace tavro
