// The recording panel of the active call dialog: the companion app's own upload seen in status
// polls, the automatic choice of path when the call ends, the USB pull, the server check and a
// file picked on the PC. The panel only moves from "not uploaded" to "uploaded".

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "views/calls/active_call_dialog.h"
#include "views/calls/call_dialog_parts.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_font.h"
#include "widgets/icon_label.h"
#include "widgets/spinner.h"
#include "widgets/toast.h"
#include "widgets/wrapping_label.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QVBoxLayout>

namespace tavro {

using namespace theme;

namespace {

constexpr int kMaxRecordingChecks = 15;

bool isUp(const std::optional<LocalHardwareDevice> &device)
{
    return device && device->isConnected();
}

} // namespace

QString ActiveCallDialog::fileNameOf(const QString &windowsPath)
{
    // The bridge writes Windows separators there; elsewhere the local path has its own.
    const qsizetype cut = qMax(
        windowsPath.lastIndexOf(QLatin1Char('\\')), windowsPath.lastIndexOf(QLatin1Char('/')));
    return windowsPath.mid(cut + 1);
}

void ActiveCallDialog::_buildRecordingPanel()
{
    QFrame *panel = call_parts::panel(QStringLiteral("recordingPanel"), white, slate200);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    _recordingIcon = new IconLabel(Icon::Mic, color(slate500), 24);
    _recordingIcon->setObjectName(QStringLiteral("recordingIcon"));
    row->addWidget(_recordingIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _recordingTitle = styledLabel(QString(), QStringLiteral("recordingTitle"), QString(), true);
    texts->addWidget(_recordingTitle);
    _recordingLine = new WrappingLabel;
    _recordingLine->setObjectName(QStringLiteral("recordingLine"));
    _recordingLine->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(css(slate500)));
    texts->addWidget(_recordingLine);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    _recordingSpinner = new Spinner(nullptr, 18, color(primary));
    _recordingSpinner->setObjectName(QStringLiteral("recordingSpinner"));
    actions->addWidget(_recordingSpinner);
    _recordingButtons = new QWidget;
    _recordingButtons->setObjectName(QStringLiteral("recordingButtons"));
    auto *buttons = new FlowLayout(_recordingButtons, 8);
    QPushButton *mobile = call_parts::button(QStringLiteral("Mobile Sync"),
        QStringLiteral("mobileSyncButton"), QStringLiteral("secondary"));
    mobile->setIcon(IconFont::icon(Icon::Smartphone, color(primary), 16));
    connect(mobile, &QPushButton::clicked, this, [this] { _checkServerRecordingStatus(true); });
    QPushButton *usb = call_parts::button(
        QStringLiteral("Pull USB"), QStringLiteral("pullUsbButton"), QStringLiteral("secondary"));
    usb->setIcon(IconFont::icon(Icon::Usb, color(slate700), 16));
    connect(usb, &QPushButton::clicked, this, [this] { _syncRecordingFromUsb(false); });
    QPushButton *attach = call_parts::button(QStringLiteral("Attach"),
        QStringLiteral("attachRecordingButton"), QStringLiteral("secondary"));
    attach->setIcon(IconFont::icon(Icon::AttachFile, color(slate700), 16));
    connect(attach, &QPushButton::clicked, this, [this] { _pickAndUploadRecording(); });
    buttons->addWidget(mobile);
    buttons->addWidget(usb);
    buttons->addWidget(attach);
    actions->addWidget(_recordingButtons, 1);
    texts->addLayout(actions);
    row->addLayout(texts, 1);
    body()->addWidget(panel);
}

void ActiveCallDialog::_refreshRecording()
{
    const bool lookChanged = _recordingTitle->property("uploaded") != QVariant(_recordingUploaded);
    _recordingTitle->setProperty("uploaded", _recordingUploaded);
    if (_recordingUploaded) {
        if (lookChanged) {
            _recordingIcon->setColour(color(green600));
            _recordingTitle->setText(QStringLiteral("✓ Call Audio Uploaded to Server"));
            _recordingTitle->setStyleSheet(
                QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(green700)));
        }
        const QString line = _recordingLabel ? QStringLiteral("File: ") + *_recordingLabel
                                             : QStringLiteral("Stored securely in Live CRM");
        if (_recordingLine->text() != line)
            _recordingLine->setText(line);
        _recordingSpinner->hide();
        _recordingButtons->hide();
        return;
    }
    if (lookChanged) {
        _recordingIcon->setColour(color(slate500));
        _recordingTitle->setText(QStringLiteral("Phone Call Recording"));
        _recordingTitle->setStyleSheet(
            QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(slate900)));
    }
    const QString line = QStringLiteral("If Bluetooth or Data Cable is not connected, recording "
                                        "uploads automatically via Mobile App.");
    if (_recordingLine->text() != line)
        _recordingLine->setText(line);
    const bool busy = _isSyncingRecording || _isCheckingServerRecording;
    _recordingSpinner->setVisible(busy);
    _recordingButtons->setVisible(!busy);
}

QCoro::Task<void> ActiveCallDialog::_checkAutoPullUsbRecording()
{
    QPointer<ActiveCallDialog> self(this);
    LocalHardwareService &bridge = LocalHardwareService::instance();
    const bool usb = isUp(co_await bridge.detectUsbDevice());
    if (!self || !_stillShown())
        co_return;
    const bool bluetooth = isUp(co_await bridge.detectBluetoothPhone());
    if (!self || !_stillShown())
        co_return;
    if (usb && !_recordingUploaded) {
        // Both ends of a call (the phone's report and the agent's button) may get here; one pull
        // at a time uploads the recording once.
        if (!_isSyncingRecording)
            co_await _syncRecordingFromUsb(true);
    } else if (!usb && !bluetooth) {
        _pollForMobileAppRecordingUpload();
    }
}

QCoro::Task<void> ActiveCallDialog::_syncRecordingFromUsb(bool silent)
{
    if (_isSyncingRecording)
        co_return;
    QPointer<ActiveCallDialog> self(this);
    _isSyncingRecording = true;
    _refresh();
    const QVariantMap answer = co_await LocalHardwareService::instance().syncRecordingsFromUsb(
        _callAttemptId, _lead.phone());
    if (!self || !_stillShown())
        co_return;
    _isSyncingRecording = false;
    const bool uploaded = answer.value(QStringLiteral("uploaded")).toBool();
    if (uploaded && !_recordingUploaded) {
        _recordingUploaded = true;
        const QVariant path = answer.value(QStringLiteral("filePath"));
        _recordingLabel = path.isValid() && !path.toString().isEmpty()
            ? std::optional<QString>(fileNameOf(path.toString()))
            : std::nullopt;
        _recordingPollTimer.stop();
    }
    _refresh();
    if (silent && !uploaded)
        co_return;
    const QString message = answer.value(QStringLiteral("message")).toString();
    Toast::show(this, message.isEmpty() ? QStringLiteral("Recording sync completed.") : message,
        color(answer.value(QStringLiteral("success")).toBool() ? toastGreen : toastAmber));
}

void ActiveCallDialog::_pollForMobileAppRecordingUpload()
{
    _recordingPollTimer.stop();
    _recordingChecks = 0;
    if (_recordingUploaded || !_stillShown())
        return;
    _recordingPollTimer.start();
}

void ActiveCallDialog::_onRecordingPollTick()
{
    ++_recordingChecks;
    if (_recordingUploaded || !_stillShown() || _recordingChecks > kMaxRecordingChecks) {
        _recordingPollTimer.stop();
        return;
    }
    // The last allowed check stops the timer itself, so no tick is left waiting to be refused.
    if (_recordingChecks == kMaxRecordingChecks)
        _recordingPollTimer.stop();
    _checkServerRecordingStatus(false);
}

QCoro::Task<void> ActiveCallDialog::_checkServerRecordingStatus(bool showFeedback)
{
    if (_recordingUploaded || !_stillShown())
        co_return;
    QPointer<ActiveCallDialog> self(this);
    if (showFeedback) {
        _isCheckingServerRecording = true;
        _refresh();
    }
    const std::optional<QJsonObject> status
        = co_await ApiService::instance()->checkCallStatus(_callAttemptId);
    if (!self)
        co_return;
    const QJsonValue hasRecording
        = status ? status->value(QStringLiteral("has_recording")) : QJsonValue();
    if (hasRecording.isBool() && hasRecording.toBool()) {
        _recordingPollTimer.stop();
        if (!_stillShown())
            co_return;
        // Another check or a status poll may have seen it first: one toast for one recording.
        const bool first = !_recordingUploaded;
        _recordingUploaded = true;
        _recordingLabel = QStringLiteral("Uploaded by Mobile Companion App");
        _isCheckingServerRecording = false;
        _refresh();
        if (first)
            Toast::show(this, QStringLiteral("✓ Call recording auto-uploaded by Mobile App!"),
                color(toastGreen), 3000);
        co_return;
    }
    if (!_stillShown())
        co_return;
    _isCheckingServerRecording = false;
    _refresh();
    if (showFeedback)
        Toast::show(this,
            QStringLiteral("Mobile app is locating recording or syncing. Please try again in a few "
                           "moments."),
            color(toastSlate), 2000);
}

QCoro::Task<void> ActiveCallDialog::_pickAndUploadRecording()
{
    if (_isSyncingRecording)
        co_return;
    QPointer<ActiveCallDialog> self(this);
    _isSyncingRecording = true;
    _refresh();
    const bool uploaded
        = co_await LocalHardwareService::instance().pickAndUploadRecording(_callAttemptId);
    if (!self || !_stillShown())
        co_return;
    _isSyncingRecording = false;
    if (uploaded && !_recordingUploaded) {
        _recordingUploaded = true;
        _recordingLabel = QStringLiteral("Audio File");
        _recordingPollTimer.stop();
    }
    _refresh();
    if (uploaded)
        Toast::show(this, QStringLiteral("✓ Call recording uploaded successfully to live CRM!"),
            color(toastGreen));
    else
        Toast::show(
            this, QStringLiteral("No file selected or upload cancelled."), color(toastAmber));
}

} // namespace tavro
