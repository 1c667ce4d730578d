#pragma once

#include <QFrame>
#include <QString>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace tavro {

class Pill;

// The audio console of the call dialog: mute, hold, audio route, in-call keypad and volume, each
// sent to the phone and the workstation. Every control works for the dialog's whole life, before
// and after the call ends.
class CallControlsPanel : public QFrame {
    Q_OBJECT
public:
    explicit CallControlsPanel(QWidget *parent = nullptr);

    // A key typed in the dialog outside a text field: a digit, * or # sends its tone while the
    // keypad is open. True when it did.
    bool sendTypedTone(const QString &typed);

signals:
    void muteChanged(bool muted);
    void holdChanged(bool onHold);
    // The stored value of the chosen route ("Car / PC Audio", "Phone Earpiece", ...).
    void audioRouteChosen(const QString &route);
    // One key of the in-call keypad, after it went to the line.
    void toneSent(const QString &key);
    // A jump of the slider that sent one volume step.
    void volumeStepped(bool up);

private:
    void _refresh();
    QCoro::Task<void> _toggleMute();
    QCoro::Task<void> _toggleHold();
    void _chooseRoute(int index);
    void _pressKey(const QString &key);
    void _onVolumeChanged(int sliderValue);

    bool _isMuted = false;
    bool _isOnHold = false;
    double _volume = 0.85;
    bool _showKeypad = false;
    QString _audioRoute = QStringLiteral("Car / PC Audio");
    QString _dtmfSent;

    Pill *_muteBadge = nullptr;
    QPushButton *_muteButton = nullptr;
    QPushButton *_holdButton = nullptr;
    QPushButton *_routeButton = nullptr;
    QPushButton *_keypadButton = nullptr;
    QSlider *_volumeSlider = nullptr;
    QLabel *_volumeLabel = nullptr;
    QWidget *_keypadPanel = nullptr;
    QLabel *_dtmfLabel = nullptr;
};

} // namespace tavro
