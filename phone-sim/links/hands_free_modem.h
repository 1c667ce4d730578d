#pragma once

// The phone as a Bluetooth hands-free audio gateway: answers the AT commands a head unit sends and
// raises RING / +CLIP (and +CIEV indicator changes once a head unit asked for them) on its own.
// Bytes in, bytes out; the pseudo-terminal around it is in pty_port.h.

#include "protocol/at_command.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace phonesim {

class CommandLog;
class PhoneState;

class HandsFreeModem : public QObject {
    Q_OBJECT

public:
    // How often RING repeats while a call is ringing.
    static constexpr int kRingIntervalMs = 3000;
    void setRingIntervalMs(int ms) { _ringTimer.setInterval(ms); }

    HandsFreeModem(PhoneState &phone, CommandLog *log, QObject *parent = nullptr);

    // Input as it arrives; answers are emitted through `output`.
    void receive(const QByteArray &bytes);

signals:
    void output(const QByteArray &bytes);

private:
    QByteArray execute(const AtLine &line);
    QByteArray command(const AtCommand &command, bool &ok);
    void callChanged();
    void ring();
    QByteArray indicator(int index, int value) const;
    QByteArray clccLine() const;

    PhoneState &_phone;
    CommandLog *_log;
    AtLineSplitter _splitter;
    QTimer _ringTimer;
    bool _echo = false;
    bool _clip = false;
    bool _indicators = false;
    bool _cmut = false;
    int _lastCall = 0;
    int _lastSetup = 0;
    int _lastHeld = 0;
};

} // namespace phonesim
