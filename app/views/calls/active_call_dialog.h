#pragma once

#include "widgets/overlay_dialog.h"

#include <QPointer>
#include <qcorotask.h>

class QGridLayout;
class QVBoxLayout;
class QFrame;
class QLabel;
class QPushButton;

namespace tavro {

class BusyButton;
class CallControlsPanel;
class CallOutcomePanel;
class FittingScrollArea;
class CallSession;
class IconLabel;
class Pill;
class WrappingLabel;
struct CallNotice;

// The dialog that follows one call: who is called and how the call goes (from the session), the
// in-call controls, the outcome form with the pitch script, the recording, and the footer's end
// and save. Accepted when an outcome was saved. Closing it while the call still runs first asks
// whether to end the call, so no call is left running without its dialog.
class ActiveCallDialog : public OverlayDialog {
    Q_OBJECT
public:
    ActiveCallDialog(CallSession *session, QWidget *opener);
    ~ActiveCallDialog() override;

public slots:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _buildHeader();
    void _buildStatusPanel();
    void _buildFooter();
    void _refresh();
    void _applyWidth();
    void _arrange(int cardWidth);
    void _showNotice(const CallNotice &notice);
    QCoro::Task<void> _endCall();
    QCoro::Task<void> _submitOutcome();
    QCoro::Task<void> _dismiss();

    QPointer<CallSession> _session;
    bool _closed = false;
    bool _askingToEnd = false;

    QGridLayout *_header = nullptr;
    QVBoxLayout *_headerTexts = nullptr;
    QGridLayout *_footer = nullptr;
    int _arrangedFor = -1; // the layout the header and footer were last put in
    QFrame *_headerBadge = nullptr;
    IconLabel *_headerIcon = nullptr;
    QLabel *_callStateLabel = nullptr;
    QLabel *_relayTagLabel = nullptr;
    Pill *_timerChip = nullptr;
    BusyButton *_endCallButton = nullptr;
    QFrame *_statusPanel = nullptr;
    IconLabel *_statusIcon = nullptr;
    WrappingLabel *_statusText = nullptr;
    CallControlsPanel *_controls = nullptr;
    CallOutcomePanel *_outcome = nullptr;
    FittingScrollArea *_sections = nullptr;
    QPushButton *_dismissButton = nullptr;
    BusyButton *_endCallNowButton = nullptr;
    BusyButton *_saveButton = nullptr;
};

} // namespace tavro
