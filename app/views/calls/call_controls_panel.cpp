/*
 * Builds the call dialog's audio console and keeps its buttons, badge and labels in step with a
 * few state fields: mute, hold, chosen audio route, keypad visibility, the tones sent so far and
 * the volume level. The mute, hold, route, key and volume handlers change that state, call
 * _refresh to redraw from it, emit a signal for the dialog, and hand the action to
 * LocalHardwareService or WinNativeAudio, mostly ending with a short toast. Mute and hold are
 * coroutines that await the hardware and show their toast only if the panel still exists and is
 * visible afterwards. Keys typed in the dialog reach the keypad through sendTypedTone, which sends
 * nothing while the keypad is closed.
 */
#include "views/calls/call_controls_panel.h"

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"
#include "views/calls/call_dialog_parts.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_font.h"
#include "widgets/keyboard_rules.h"
#include "widgets/pill.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace tavro {

using namespace theme;

namespace {

// item is the menu entry text; value is the shorter name kept in _audioRoute, shown on the route
// button and sent with audioRouteChosen.
struct Route {
    const char *item;
    const char *value;
};

// Order matters: menu position i is the index _chooseRoute receives, and only index 1 also sends a
// media key.
const Route kRoutes[] = {
    { "🚗 Car / PC Audio System", "Car / PC Audio" },
    { "📱 Phone Earpiece", "Phone Earpiece" },
    { "🎧 Bluetooth Headset", "Bluetooth Headset" },
};

// Laid out row by row in a three-column grid: index i goes to row i / 3, column i % 3, so "0"
// (index 10) lands in row 3, column 1.
const char *const kKeys[] = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#" };

// Gives each keypad button a distinct object name, with words for the two symbol keys, e.g. "5"
// gives keypadKey5 and "#" gives keypadKeyHash.
QString keyObjectName(const QString &key)
{
    if (key == QLatin1String("*"))
        return QStringLiteral("keypadKeyStar");
    if (key == QLatin1String("#"))
        return QStringLiteral("keypadKeyHash");
    return QStringLiteral("keypadKey") + key;
}

} // namespace

CallControlsPanel::CallControlsPanel(QWidget *parent) : QFrame(parent)
{
    call_parts::stylePanel(this, QStringLiteral("audioConsole"), slate50, slate200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(styledLabel(QStringLiteral("Car Android Hands-Free Audio HUD"),
        QStringLiteral("audioConsoleTitle"),
        QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(slate900)), true));
    titles->addWidget(styledLabel(
        QStringLiteral("PC mic & speakers handle cellular voice • Zero phone app needed"),
        QStringLiteral("audioConsoleSubtitle"),
        QStringLiteral("color: %1; font-size: 12px;").arg(css(slate500)), true));
    titleRow->addLayout(titles, 1);
    // The badge starts with empty text, and that empty text is what makes the first _refresh fill
    // it in.
    _muteBadge = new Pill(QString(), color(green600));
    _muteBadge->setObjectName(QStringLiteral("muteBadge"));
    titleRow->addWidget(_muteBadge, 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    auto *buttonsHolder = new QWidget;
    auto *buttons = new FlowLayout(buttonsHolder, 8);
    _muteButton = call_parts::button(
        QStringLiteral("Mute Mic"), QStringLiteral("muteButton"), QStringLiteral("secondary"));
    connect(_muteButton, &QPushButton::clicked, this, [this] { _toggleMute(); });
    _holdButton = call_parts::button(
        QStringLiteral("Hold Call"), QStringLiteral("holdButton"), QStringLiteral("secondary"));
    connect(_holdButton, &QPushButton::clicked, this, [this] { _toggleHold(); });
    _routeButton = call_parts::button(
        QString(), QStringLiteral("audioRouteButton"), QStringLiteral("secondary"));
    // The route button opens a menu instead of acting on a click; each of its three actions
    // carries its index into _chooseRoute.
    auto *menu = new QMenu(_routeButton);
    menu->setObjectName(QStringLiteral("audioRouteMenu"));
    for (int i = 0; i < 3; ++i) {
        QAction *action = menu->addAction(QString::fromUtf8(kRoutes[i].item));
        action->setObjectName(QStringLiteral("audioRoute%1").arg(i));
        connect(action, &QAction::triggered, this, [this, i] { _chooseRoute(i); });
    }
    _routeButton->setMenu(menu);
    _keypadButton = call_parts::button(
        QString(), QStringLiteral("keypadButton"), QStringLiteral("secondary"));
    // Only flips local state; the keypad panel's visibility and this button's text follow from
    // _refresh.
    connect(_keypadButton, &QPushButton::clicked, this, [this] {
        _showKeypad = !_showKeypad;
        _refresh();
    });
    // Single keys while the focus is not in a text field: M mutes, H holds.
    bindKey(_muteButton, QKeySequence(Qt::Key_M), QStringLiteral("Mute or unmute the microphone"));
    _muteButton->setToolTip(QStringLiteral("Mute or unmute the microphone (M)"));
    bindKey(_holdButton, QKeySequence(Qt::Key_H), QStringLiteral("Hold or resume the call"));
    _holdButton->setToolTip(QStringLiteral("Hold or resume the call (H)"));
    _muteButton->setIcon(IconFont::icon(Icon::Mic, color(slate700), 16));
    _holdButton->setIcon(IconFont::icon(Icon::PlayArrow, color(slate700), 16));
    _keypadButton->setIcon(IconFont::icon(Icon::Dialpad, color(slate700), 16));
    for (QPushButton *b : { _muteButton, _holdButton, _keypadButton, _routeButton })
        buttons->addWidget(b);
    layout->addWidget(buttonsHolder);

    auto *volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(10);
    volumeRow->addWidget(styledLabel(QStringLiteral("Volume"), QStringLiteral("volumeCaption"),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(slate600))));
    _volumeSlider = new QSlider(Qt::Horizontal);
    _volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    _volumeSlider->setRange(0, 100);
    // Set before valueChanged is connected, so building the panel sends no volume step; the
    // starting 0.85 shows as 85.
    _volumeSlider->setValue(int(std::lround(_volume * 100)));
    _volumeSlider->setAccessibleName(QStringLiteral("Volume"));
    connect(_volumeSlider, &QSlider::valueChanged, this, &CallControlsPanel::_onVolumeChanged);
    volumeRow->addWidget(_volumeSlider, 1);
    _volumeLabel = styledLabel(QString(), QStringLiteral("volumeLabel"),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(css(slate700)));
    _volumeLabel->setMinimumWidth(40);
    _volumeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeRow->addWidget(_volumeLabel);
    layout->addLayout(volumeRow);

    _keypadPanel = new QWidget;
    _keypadPanel->setObjectName(QStringLiteral("keypadPanel"));
    auto *keypad = new QVBoxLayout(_keypadPanel);
    keypad->setContentsMargins(0, 0, 0, 0);
    keypad->setSpacing(6);
    // Hidden by _refresh until the first tone has been sent.
    _dtmfLabel = styledLabel(QString(), QStringLiteral("dtmfSentLabel"),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(css(primary)));
    keypad->addWidget(_dtmfLabel);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    for (int i = 0; i < 12; ++i) {
        const QString key = QString::fromLatin1(kKeys[i]);
        QPushButton *b = call_parts::button(key, keyObjectName(key), QStringLiteral("secondary"));
        b->setMinimumHeight(36);
        // The key itself sends the tone while the keypad is open (a hidden key takes no keys).
        connect(b, &QPushButton::clicked, this, [this, key] { _pressKey(key); });
        grid->addWidget(b, i / 3, i % 3);
    }
    keypad->addLayout(grid);
    // For the sheet of keys (F1): what the keyboard does while the keypad is open.
    _keypadPanel->setProperty("keyHelp",
        QStringList { QStringLiteral("0-9, * and #"),
            QStringLiteral("Send the tone to the line (outside a text field)") });
    layout->addWidget(_keypadPanel);
    // Fills every state-driven text, icon and visibility for the first time.
    _refresh();
}

void CallControlsPanel::_refresh()
{
    // Redraws the mute parts only when the badge is still empty or its shown state disagrees with
    // _isMuted, so repeated refreshes leave the badge, button text and icon untouched.
    if (_muteBadge->text().isEmpty()
        || (_muteBadge->text() == QLatin1String("Muted")) != _isMuted) {
        _muteBadge->set(_isMuted ? QStringLiteral("Muted") : QStringLiteral("Mic Live"),
            color(_isMuted ? red600 : green600));
        _muteBadge->setAccessibleName(_muteBadge->text());
        call_parts::setButtonText(
            _muteButton, _isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute Mic"));
        _muteButton->setIcon(IconFont::icon(
            _isMuted ? Icon::MicOff : Icon::Mic, color(_isMuted ? red600 : slate700), 16));
    }
    call_parts::setButtonText(
        _holdButton, _isOnHold ? QStringLiteral("Resume") : QStringLiteral("Hold Call"));
    // Shows the stored route value, not the longer menu item text.
    call_parts::setButtonText(_routeButton, _audioRoute);
    call_parts::setButtonText(_keypadButton,
        _showKeypad ? QStringLiteral("Hide Keypad") : QStringLiteral("In-Call Keypad"));
    // Whole percent of the level, e.g. 0.85 gives "85%"; the label and its accessible name are set
    // only when that text changes.
    const QString volume = QStringLiteral("%1%").arg(std::lround(_volume * 100));
    if (_volumeLabel->text() != volume) {
        _volumeLabel->setText(volume);
        _volumeLabel->setAccessibleName(volume);
    }
    _keypadPanel->setVisible(_showKeypad);
    // With nothing sent yet the label stays hidden; otherwise it lists every key sent during this
    // panel's life, in order.
    _dtmfLabel->setVisible(!_dtmfSent.isEmpty());
    const QString dtmf = QStringLiteral("DTMF Sent: ") + _dtmfSent;
    if (_dtmfLabel->text() != dtmf)
        _dtmfLabel->setText(dtmf);
}

QCoro::Task<void> CallControlsPanel::_toggleMute()
{
    // Guards the code after the await: the panel may be destroyed while the hardware call runs.
    QPointer<CallControlsPanel> self(this);
    // The new state is applied, drawn and announced before the hardware answers, so the buttons
    // react at once however long toggleMute takes.
    const bool muted = !_isMuted;
    _isMuted = muted;
    _refresh();
    emit muteChanged(muted);
    co_await LocalHardwareService::instance().toggleMute(muted);
    // The toast is skipped if the panel is gone or hidden by then.
    if (!self || !isVisible())
        co_return;
    Toast::show(this,
        muted ? QStringLiteral("🔇 Microphone Muted (PC & Bluetooth)")
              : QStringLiteral("🎙️ Microphone Live & Active"),
        color(toastSlate), 1000);
}

// Same flow as _toggleMute, for hold: flip, redraw, signal, await the hardware, then a toast only
// if the panel is still there and visible.
QCoro::Task<void> CallControlsPanel::_toggleHold()
{
    QPointer<CallControlsPanel> self(this);
    const bool onHold = !_isOnHold;
    _isOnHold = onHold;
    _refresh();
    emit holdChanged(onHold);
    co_await LocalHardwareService::instance().toggleHold(onHold);
    if (!self || !isVisible())
        co_return;
    Toast::show(this,
        onHold ? QStringLiteral("⏸️ Call placed on hold")
               : QStringLiteral("▶️ Call resumed"),
        color(toastSlate), 1000);
}

void CallControlsPanel::_chooseRoute(int index)
{
    // Indexes outside the three entries of kRoutes are ignored.
    if (index < 0 || index > 2)
        return;
    _audioRoute = QString::fromUtf8(kRoutes[index].value);
    _refresh();
    emit audioRouteChosen(_audioRoute);
    QString text;
    if (index == 0) {
        text = QStringLiteral("🚗 Audio connected to Car / PC Audio System (Speakers & Mic)");
    } else if (index == 1) {
        // The earpiece route also sends the media play/pause key through WinNativeAudio; the other
        // two routes only update state, signal and show a toast.
        WinNativeAudio::sendKey(WinNativeAudio::kMediaPlayPause);
        text = QStringLiteral("📱 Audio transferred to Phone Earpiece");
    } else {
        text = QStringLiteral("🎧 Audio routed to Bluetooth Headset");
    }
    Toast::show(this, text, color(toastSlate), 1000);
}

void CallControlsPanel::_pressKey(const QString &key)
{
    // Tones accumulate: pressing 1, 2 then # leaves _dtmfSent as "12#" and the label reads "DTMF
    // Sent: 12#".
    _dtmfSent += key;
    _refresh();
    QApplication::beep();
    // Sent without waiting for a result; toneSent is emitted only after the tone has been handed
    // to the service and the toast shown.
    LocalHardwareService::instance().sendHardwareDtmf(key);
    Toast::show(
        this, QStringLiteral("Tone \"%1\" transmitted to line").arg(key), color(toastSlate), 600);
    emit toneSent(key);
}

// Returns true only when a tone was sent; a hidden keypad, anything other than one character, or a
// character outside 0-9, * and # gives false and sends nothing.
bool CallControlsPanel::sendTypedTone(const QString &typed)
{
    // By the character typed, so "*" and "#" work whatever keys the keyboard layout needs.
    if (!_showKeypad || typed.size() != 1
        || !QByteArrayView("0123456789*#").contains(typed.at(0).toLatin1()))
        return false;
    _pressKey(typed);
    return true;
}

void CallControlsPanel::_onVolumeChanged(int sliderValue)
{
    // Clamped to 0-100 and scaled to 0.0-1.0; the previous level is kept to measure the size of
    // the jump.
    const double value = qBound(0, sliderValue, 100) / 100.0;
    const double previous = _volume;
    _volume = value;
    // A tap that jumps the slider sends one key step; a slow drag only moves the slider.
    _refresh();
    // Only a change of more than 0.05 sends one step, up or down by its direction: 85 to 95 steps
    // up once, while moving one point at a time sends nothing, though the label still follows.
    if (std::abs(value - previous) > 0.05) {
        LocalHardwareService::instance().adjustVolume(value > previous);
        emit volumeStepped(value > previous);
    }
}

} // namespace tavro
