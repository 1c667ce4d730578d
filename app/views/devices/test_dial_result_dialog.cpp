/*
 * Builds the dialog shown after a console test dial and runs its one asynchronous action. The
 * constructor lays out an icon, title and pill chosen by the success flag, a subtitle chosen by
 * the mode, a framed box holding the number and message, and two action buttons. Close and "Keep
 * Active / Close" both only reject the dialog and leave the call running. "End Call Now" starts
 * _endCallNow, which awaits the hardware service's hang-up, then closes the dialog if it still
 * exists and shows a toast on the opener if that still exists.
 */
#include "views/devices/test_dial_result_dialog.h"

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/platform/platform_wording.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/device_page_kit.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

using namespace Qt::StringLiterals;

// The dialog is 480 wide, and _opener is a guarded pointer so the toast after a hang-up can check
// that the opening window still exists.
TestDialResultDialog::TestDialResultDialog(
    bool success, QString message, QString mode, QString number, QWidget *opener)
    : OverlayDialog(opener, 480),
      _success(success),
      _message(std::move(message)),
      _mode(std::move(mode)),
      _number(std::move(number)),
      _opener(opener),
      _endCall(devicekit::busyButton(u"End Call Now"_s, u"endCallNowButton"_s, theme::red600))
{
    setObjectName(u"testDialResultDialog"_s);
    // Green marks a dispatched dial and amber a notice; the same colour tints both the icon and
    // the pill.
    const QRgb colour = _success ? theme::green500 : theme::amber500;
    QVBoxLayout *body = this->body();
    body->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new IconLabel(_success ? Icon::CheckCircle : Icon::Info, theme::color(colour), 30);
    icon->setObjectName(u"testDialIcon"_s);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = devicekit::label(
        _success ? u"Hardware Dial Dispatched"_s : u"Hardware Telephony Notice"_s,
        u"testDialTitle"_s, 18, theme::slate900, 800);
    titles->addWidget(title);
    // Only the mode "bluetooth" takes its subtitle from the active hardware backend's wording; any
    // other mode string, including an empty one, gets the fixed cable and mobile line.
    titles->addWidget(devicekit::label(_mode == u"bluetooth"_s
            ? LocalHardwareService::instance().backend()->wording().handsFreeDialSubtitle
            : u"Direct Mobile & Cable Telephony Link • Zero USB Debugging Required"_s,
        u"testDialSubtitle"_s, 12, theme::slate500, 400, true));
    top->addLayout(titles, 1);
    auto *close
        = devicekit::iconButton(Icon::Close, u"Close"_s, u"testDialClose"_s, theme::slate500);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    top->addWidget(close, 0, Qt::AlignTop);
    body->addLayout(top);

    auto *pill = new Pill(_success ? u"PHYSICAL CALL ACTIVE"_s : u"NOTICE"_s, theme::color(colour));
    pill->setObjectName(u"testDialPill"_s);
    body->addWidget(pill, 0, Qt::AlignLeft);

    auto *box = new QFrame;
    box->setObjectName(u"testDialBody"_s);
    // The selector is scoped to the object name so the background and border do not cascade onto
    // the labels inside the box.
    box->setStyleSheet(
        u"QFrame#testDialBody { background: %1; border: 1px solid %2;"
        " border-radius: 10px; }"_s.arg(theme::css(theme::slate50), theme::css(theme::slate200)));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    boxLayout->setSpacing(6);
    boxLayout->addWidget(devicekit::label(
        u"Target Number: "_s + _number, u"testDialNumber"_s, 14, theme::slate900, 800));
    boxLayout->addWidget(
        devicekit::label(_message, u"testDialMessage"_s, 13, theme::slate700, 400, true));
    body->addWidget(box);
    body->addWidget(devicekit::label(
        u"PC microphone & speakers are actively bound to the cellular call audio."_s,
        u"testDialAudioLine"_s, 12, theme::slate500, 400, true));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto *keep = devicekit::outlineButton(
        u"Keep Active / Close"_s, u"keepActiveButton"_s, theme::slate700);
    connect(keep, &QPushButton::clicked, this, &QDialog::reject);
    // The lambda only starts the coroutine; the task it returns is dropped.
    connect(_endCall, &QPushButton::clicked, this, [this] { _endCallNow(); });
    actions->addStretch(1);
    actions->addWidget(keep);
    actions->addWidget(_endCall);
    body->addLayout(actions);
    // Opens on its own after a test: focus starts on the harmless button.
    keep->setFocus();
}

QCoro::Task<void> TestDialResultDialog::_endCallNow()
{
    // Guarded pointers are taken before the await because the dialog, or the window that opened
    // it, can be closed and deleted while the hang-up is pending.
    QPointer<TestDialResultDialog> self(this);
    QPointer<QWidget> opener = _opener;
    // Being busy and disabled together stops a second click from sending another hang-up while the
    // first one is awaited.
    _endCall->setBusy(true);
    _endCall->setEnabled(false);
    co_await LocalHardwareService::instance().endHardwareCall();
    // Because of short-circuiting, isVisible is read only while the dialog still exists, and a
    // dialog the user has already closed is not rejected a second time.
    if (self && isVisible())
        reject();
    // The toast goes to the opener rather than to the dialog, so it stays on screen for its 2000
    // ms after the dialog has closed.
    if (opener)
        Toast::show(
            opener, u"✓ Physical hardware call terminated."_s, theme::color(theme::red500), 2000);
}

} // namespace tavro
