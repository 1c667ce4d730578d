#pragma once

// The one simulated phone: its identity, battery, SIM and the call it holds. Every way in (the adb
// shell, the hands-free modem, the control socket, later a companion client) changes the phone
// only through these operations and learns of changes only through its signals, so all of them
// see the same call.

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

namespace phonesim {

struct PhoneIdentity {
    QString manufacturer = QStringLiteral("Google");
    QString model = QStringLiteral("Pixel 7");
    QString product = QStringLiteral("panther");
    QString device = QStringLiteral("panther");
    QString serial = QStringLiteral("SIM0PHONE0001");
    QString androidRelease = QStringLiteral("13");
    QString sdk = QStringLiteral("33");
    // Operator names of SIM 1 and SIM 2; empty when that slot has no SIM.
    QString carrier = QStringLiteral("Jio 4G");
    QString secondCarrier;
    // The slot calls are placed from (1 or 2).
    int simSlot = 1;
    QString ownNumber = QStringLiteral("+919800000001");
};

class PhoneState : public QObject {
    Q_OBJECT

public:
    enum class Call { Idle, Dialing, Ringing, Active, Held };
    Q_ENUM(Call)

    explicit PhoneState(PhoneIdentity identity, QObject *parent = nullptr);

    const PhoneIdentity &identity() const { return _identity; }
    Call call() const { return _call; }
    QString callText() const;
    // The other party of the current (or last) call.
    QString number() const { return _number; }
    QString callerName() const { return _callerName; }
    bool incoming() const { return _incoming; }
    bool muted() const { return _muted; }
    // Digits sent as tones during the current call.
    QString tones() const { return _tones; }
    int battery() const { return _battery; }
    bool poweredOn() const { return _battery > 0; }
    bool usbLinked() const { return _usbLinked && poweredOn(); }
    QDateTime connectedAt() const { return _connectedAt; }

    // Where recordings of answered calls are written (a host folder), empty for none.
    void setRecordingsFolder(QString folder) { _recordingsFolder = std::move(folder); }
    QString recordingsFolder() const { return _recordingsFolder; }
    // How long the far end lets an outgoing call ring before answering; negative: only when told.
    void setPickupDelayMs(int ms) { _pickupDelayMs = ms; }
    // How long an incoming call rings before it counts as missed; negative: until answered.
    void setRingTimeoutMs(int ms) { _ringTimeoutMs = ms; }

    // Each returns whether it changed anything; `via` names the way in, for the change log.
    bool dial(const QString &number, const QString &via);
    bool answer(const QString &via);
    bool hangUp(const QString &via);
    bool hold(const QString &via);
    bool resume(const QString &via);
    bool setMuted(bool muted, const QString &via);
    bool sendTone(QChar tone, const QString &via);
    bool ring(const QString &number, const QString &name);
    bool farEndAnswer();
    bool farEndHangUp();
    // 0 empties the battery: the phone switches off, its call and links drop. Above 0 it is on.
    void setBattery(int percent);
    void setUsbLinked(bool linked);

    QJsonObject snapshot() const;

signals:
    // After every change of call, mute, battery or link.
    void changed();
    void callChanged(phonesim::PhoneState::Call call);
    // An incoming call started ringing.
    void ringing(const QString &number, const QString &name);
    void tonePlayed(QChar tone);
    void usbLinkChanged(bool linked);
    void powerChanged(bool on);
    void recordingSaved(const QString &path);
    // One line for the phone's log: what happened and which way in caused it.
    void event(const QString &text);

private:
    void setCall(Call call);
    void endCall(const QString &why);
    void saveRecording();

    PhoneIdentity _identity;
    Call _call = Call::Idle;
    QString _number;
    QString _callerName;
    bool _incoming = false;
    bool _muted = false;
    QString _tones;
    int _battery = 85;
    bool _usbLinked = true;
    QDateTime _connectedAt;
    QString _recordingsFolder;
    int _pickupDelayMs = 1500;
    int _ringTimeoutMs = 30000;
    QTimer _pickupTimer;
    QTimer _ringTimer;
};

} // namespace phonesim
