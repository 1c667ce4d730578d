/*
 * Shows the state of the call's audio recording in a framed row: an icon, a title, a status line,
 * and either a spinner or three buttons that ask the CallSession to fetch or attach a recording.
 * The session may be null, and each button and refresh checks for that. refresh runs once at
 * construction and again on every CallSession::changed. It switches between the uploaded look and
 * the waiting look, and sets label text only when it differs.
 */
#include "views/calls/call_recording_panel.h"

#include "core/calls/call_session.h"
#include "views/calls/call_dialog_parts.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_font.h"
#include "widgets/icon_label.h"
#include "widgets/spinner.h"
#include "widgets/wrapping_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavro {

using namespace theme;

CallRecordingPanel::CallRecordingPanel(CallSession *session, QWidget *parent)
    : QFrame(parent), _session(session)
{
    call_parts::stylePanel(this, QStringLiteral("recordingPanel"), white, slate200);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    _icon = new IconLabel(Icon::Mic, color(slate500), 24);
    _icon->setObjectName(QStringLiteral("recordingIcon"));
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = styledLabel(QString(), QStringLiteral("recordingTitle"), QString(), true);
    texts->addWidget(_title);
    _line = new WrappingLabel;
    _line->setObjectName(QStringLiteral("recordingLine"));
    _line->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(css(slate500)));
    texts->addWidget(_line);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Created without a parent; the layout takes it over when it is added.
    _spinner = new Spinner(nullptr, 18, color(primary));
    _spinner->setObjectName(QStringLiteral("recordingSpinner"));
    actions->addWidget(_spinner);
    _buttons = new QWidget;
    _buttons->setObjectName(QStringLiteral("recordingButtons"));
    auto *buttons = new FlowLayout(_buttons, 8);
    QPushButton *mobile = call_parts::button(QStringLiteral("Mobile Sync"),
        QStringLiteral("mobileSyncButton"), QStringLiteral("secondary"));
    mobile->setIcon(IconFont::icon(Icon::Smartphone, color(primary), 16));
    // Each action checks _session, since the panel can be built without one.
    connect(mobile, &QPushButton::clicked, this, [this] {
        if (_session)
            _session->checkServerRecording(true);
    });
    QPushButton *usb = call_parts::button(
        QStringLiteral("Pull USB"), QStringLiteral("pullUsbButton"), QStringLiteral("secondary"));
    usb->setIcon(IconFont::icon(Icon::Usb, color(slate700), 16));
    connect(usb, &QPushButton::clicked, this, [this] {
        if (_session)
            _session->pullUsbRecording(false);
    });
    QPushButton *attach = call_parts::button(QStringLiteral("Attach"),
        QStringLiteral("attachRecordingButton"), QStringLiteral("secondary"));
    attach->setIcon(IconFont::icon(Icon::AttachFile, color(slate700), 16));
    connect(attach, &QPushButton::clicked, this, [this] {
        if (_session)
            _session->attachRecordingFile();
    });
    buttons->addWidget(mobile);
    buttons->addWidget(usb);
    buttons->addWidget(attach);
    actions->addWidget(_buttons, 1);
    texts->addLayout(actions);
    row->addLayout(texts, 1);

    // With no session the panel keeps the not-uploaded look and is never refreshed by a session
    // signal.
    if (_session)
        connect(_session, &CallSession::changed, this, &CallRecordingPanel::refresh);
    refresh();
}

void CallRecordingPanel::refresh()
{
    const bool uploaded = _session && _session->recordingUploaded();
    // The uploaded flag is kept as a property on _title. On the first call it is unset, so it
    // differs from either value and the look is always applied once.
    const bool lookChanged = _title->property("uploaded") != QVariant(uploaded);
    _title->setProperty("uploaded", uploaded);
    if (uploaded) {
        // Icon, title and style are rewritten only when the uploaded flag flips, so the queued or
        // uploaded wording is chosen at that moment.
        if (lookChanged) {
            _icon->setColour(color(green600));
            _title->setText(_session->recordingQueued()
                    ? QStringLiteral("✓ Call Audio Saved — uploads when the server answers")
                    : QStringLiteral("✓ Call Audio Uploaded to Server"));
            _title->setStyleSheet(
                QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(green700)));
        }
        // A file label takes precedence. Without one, the line depends on whether the recording is
        // still queued.
        const std::optional<QString> label = _session->recordingLabel();
        const QString line = label        ? QStringLiteral("File: ") + *label
            : _session->recordingQueued() ? QStringLiteral("Kept on this PC until it is sent")
                                          : QStringLiteral("Stored securely in Live CRM");
        // Text is set only when it differs, so repeated changed signals leave the label untouched.
        if (_line->text() != line)
            _line->setText(line);
        // Once the recording is uploaded, neither the spinner nor the buttons show.
        _spinner->hide();
        _buttons->hide();
        return;
    }
    if (lookChanged) {
        _icon->setColour(color(slate500));
        _title->setText(QStringLiteral("Phone Call Recording"));
        _title->setStyleSheet(
            QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(slate900)));
    }
    const QString line = QStringLiteral("If Bluetooth or Data Cable is not connected, recording "
                                        "uploads automatically via Mobile App.");
    if (_line->text() != line)
        _line->setText(line);
    // While the session reports work in progress, the spinner replaces the buttons, so no second
    // action can be started from here. Without a session, the buttons show.
    const bool busy = _session && _session->recordingBusy();
    _spinner->setVisible(busy);
    _buttons->setVisible(!busy);
}

} // namespace tavro
