/*
 * Holds the simulated phone's call state, battery and USB link, and turns each operation into
 * state changes plus signals. A call runs Idle to Dialing or Ringing, then Active and Held, and
 * back to Idle; each operation checks the current state and returns false when it does not apply.
 * Two single-shot timers play the far end: the pickup timer answers an outgoing call, and the ring
 * timer turns an unanswered incoming call into a missed one. The only way back to Idle is endCall,
 * which stops both timers and saves a recording if the call had connected.
 */
#include "phone/phone_state.h"

#include "phone/wav_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace phonesim {

namespace {

// The recorder names files after the other party; only dial characters reach the file name.
QString fileNamePart(const QString &number)
{
    // Only ASCII digits and + * # are kept, so "+91 98-76" gives "+919876"; an empty or withheld
    // number gives "Unknown".
    QString part;
    for (const QChar c : number) {
        if (c.isDigit() && c.unicode() < 128)
            part.append(c);
        else if (c == u'+' || c == u'*' || c == u'#')
            part.append(c);
    }
    return part.isEmpty() ? QStringLiteral("Unknown") : part;
}

} // namespace

PhoneState::PhoneState(PhoneIdentity identity, QObject *parent)
    : QObject(parent), _identity(std::move(identity))
{
    _pickupTimer.setSingleShot(true);
    _ringTimer.setSingleShot(true);
    // Single-shot timers fire once per start; a later dial or ring starts them again with the
    // current delay.
    connect(&_pickupTimer, &QTimer::timeout, this, [this] { farEndAnswer(); });
    connect(&_ringTimer, &QTimer::timeout, this, [this] {
        // Only a call that is still ringing becomes missed, and it ends through endCall like any
        // other call.
        if (_call == Call::Ringing)
            endCall(QStringLiteral("missed call from ") + _number);
    });
}

QString PhoneState::callText() const
{
    switch (_call) {
    case Call::Idle:
        return QStringLiteral("idle");
    case Call::Dialing:
        return QStringLiteral("dialing");
    case Call::Ringing:
        return QStringLiteral("ringing");
    case Call::Active:
        return QStringLiteral("in_call");
    case Call::Held:
        return QStringLiteral("held");
    }
    return QString();
}

void PhoneState::setCall(Call call)
{
    // Setting the current state again emits nothing, so callChanged fires only on a real
    // transition.
    if (_call == call)
        return;
    _call = call;
    emit callChanged(call);
    emit changed();
}

bool PhoneState::dial(const QString &number, const QString &via)
{
    // Refused while the phone is off, while any call exists, or for an empty number; ring, by
    // contrast, accepts an empty number as withheld.
    if (!poweredOn() || _call != Call::Idle || number.isEmpty())
        return false;
    // Clears what the last call left behind, because number() and tones() keep reporting it after
    // that call ends.
    _number = number;
    _callerName.clear();
    _incoming = false;
    _muted = false;
    _tones.clear();
    _connectedAt = QDateTime();
    emit event(QStringLiteral("dial %1 via %2").arg(number, via));
    setCall(Call::Dialing);
    // With a negative delay the call stays dialing until farEndAnswer or a hang-up; with 0 it is
    // answered on the next event-loop pass.
    if (_pickupDelayMs >= 0)
        _pickupTimer.start(_pickupDelayMs);
    return true;
}

bool PhoneState::answer(const QString &via)
{
    if (_call != Call::Ringing)
        return false;
    _ringTimer.stop();
    // A valid _connectedAt marks the call as connected; endCall saves a recording only then, so an
    // unanswered call leaves none.
    _connectedAt = QDateTime::currentDateTime();
    emit event(QStringLiteral("answer %1 via %2").arg(_number, via));
    setCall(Call::Active);
    return true;
}

bool PhoneState::farEndAnswer()
{
    if (_call != Call::Dialing)
        return false;
    _pickupTimer.stop();
    _connectedAt = QDateTime::currentDateTime();
    emit event(QStringLiteral("%1 answered").arg(_number));
    setCall(Call::Active);
    return true;
}

bool PhoneState::hangUp(const QString &via)
{
    if (_call == Call::Idle)
        return false;
    endCall(QStringLiteral("hang up via ") + via);
    return true;
}

bool PhoneState::farEndHangUp()
{
    if (_call == Call::Idle)
        return false;
    endCall(_number + QStringLiteral(" hung up"));
    return true;
}

void PhoneState::endCall(const QString &why)
{
    // A call can end before either timer fires, so both are stopped here and neither acts after
    // the call is gone.
    _pickupTimer.stop();
    _ringTimer.stop();
    emit event(why);
    // The recording is saved before _connectedAt is cleared, because saveRecording measures the
    // call length from it.
    if (_connectedAt.isValid())
        saveRecording();
    _connectedAt = QDateTime();
    _muted = false;
    // The state changes last, so callChanged listeners find the event already emitted and any
    // recording already saved.
    setCall(Call::Idle);
}

bool PhoneState::hold(const QString &via)
{
    if (_call != Call::Active)
        return false;
    emit event(QStringLiteral("hold via ") + via);
    setCall(Call::Held);
    return true;
}

bool PhoneState::resume(const QString &via)
{
    if (_call != Call::Held)
        return false;
    emit event(QStringLiteral("resume via ") + via);
    setCall(Call::Active);
    return true;
}

bool PhoneState::setMuted(bool muted, const QString &via)
{
    if (_call != Call::Active && _call != Call::Held)
        return false;
    // Asking for the mute state the call already has counts as success but emits nothing.
    if (_muted == muted)
        return true;
    _muted = muted;
    emit event(QStringLiteral("%1 via %2").arg(muted ? u"mute" : u"unmute", via));
    emit changed();
    return true;
}

bool PhoneState::sendTone(QChar tone, const QString &via)
{
    if (_call != Call::Active)
        return false;
    // Tones add up over the whole call and are cleared only by the next dial or ring.
    _tones.append(tone);
    emit event(QStringLiteral("tone %1 via %2").arg(tone).arg(via));
    emit tonePlayed(tone);
    emit changed();
    return true;
}

bool PhoneState::ring(const QString &number, const QString &name)
{
    if (!poweredOn() || _call != Call::Idle)
        return false;
    _number = number;
    _callerName = name;
    _incoming = true;
    _muted = false;
    _tones.clear();
    _connectedAt = QDateTime();
    emit event(QStringLiteral("incoming call from %1")
                   .arg(number.isEmpty() ? QStringLiteral("a withheld number") : number));
    setCall(Call::Ringing);
    if (_ringTimeoutMs >= 0)
        _ringTimer.start(_ringTimeoutMs);
    emit ringing(number, name);
    return true;
}

void PhoneState::setBattery(int percent)
{
    // Clamped to 0–100, so 150 becomes 100 and -5 becomes 0.
    const int level = qBound(0, percent, 100);
    // Power and link both derive from _battery, so their old values are read first to tell whether
    // each one flipped.
    const bool wasOn = poweredOn();
    const bool wasLinked = usbLinked();
    // An empty battery ends any call first, while the phone still reads as on.
    if (level == 0 && _call != Call::Idle)
        endCall(QStringLiteral("battery empty"));
    _battery = level;
    emit event(QStringLiteral("battery %1%").arg(level));
    if (wasOn != poweredOn())
        emit powerChanged(poweredOn());
    if (wasLinked != usbLinked())
        emit usbLinkChanged(usbLinked());
    emit changed();
}

void PhoneState::setUsbLinked(bool linked)
{
    // usbLinked() also needs power, so plugging the cable into a dead phone logs the event but
    // emits no usbLinkChanged.
    const bool was = usbLinked();
    _usbLinked = linked;
    emit event(
        linked ? QStringLiteral("USB cable plugged in") : QStringLiteral("USB cable pulled"));
    if (was != usbLinked())
        emit usbLinkChanged(usbLinked());
    emit changed();
}

void PhoneState::saveRecording()
{
    if (_recordingsFolder.isEmpty())
        return;
    const QDir folder(_recordingsFolder);
    // mkpath(".") creates the folder and any missing parents; if that fails, no recording is
    // written.
    if (!folder.mkpath(QStringLiteral(".")))
        return;
    const qint64 length = _connectedAt.msecsTo(QDateTime::currentDateTime());
    const QString stem
        = QStringLiteral("Call recording %1_%2")
              .arg(fileNamePart(_number),
                  QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_HHmmss")));
    QString path = folder.filePath(stem + QStringLiteral(".wav"));
    // A name that is already taken gets a counter starting at 2: "stem.wav", then "stem(2).wav",
    // then "stem(3).wav".
    for (int n = 2; QFile::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1(%2).wav").arg(stem).arg(n));
    // QSaveFile replaces the target only on commit, so a failed write leaves no partial file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The call length in milliseconds is clamped to 500–3000: a ten-second call passes 3000 and a
    // 200 ms call passes 500.
    file.write(makeToneWav(int(qBound(qint64(500), length, qint64(3000)))));
    if (file.commit()) {
        emit event(QStringLiteral("recording saved: ") + QFileInfo(path).fileName());
        emit recordingSaved(path);
    }
}

QJsonObject PhoneState::snapshot() const
{
    // Mirrors the getters, with call given as callText()'s strings and only model, carrier and
    // slot taken from the identity.
    return QJsonObject {
        { QStringLiteral("call"), callText() },
        { QStringLiteral("number"), _number },
        { QStringLiteral("callerName"), _callerName },
        { QStringLiteral("incoming"), _incoming },
        { QStringLiteral("muted"), _muted },
        { QStringLiteral("tones"), _tones },
        { QStringLiteral("battery"), _battery },
        { QStringLiteral("poweredOn"), poweredOn() },
        { QStringLiteral("usbLinked"), usbLinked() },
        { QStringLiteral("model"), _identity.model },
        { QStringLiteral("carrier"), _identity.carrier },
        { QStringLiteral("simSlot"), _identity.simSlot },
    };
}

} // namespace phonesim
