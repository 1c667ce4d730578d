/*
 * Answers AT commands from a head unit and pushes unsolicited call reports back through the output
 * signal. receive cuts incoming bytes at each carriage return, echoes them when echo is on and
 * feeds them to the line splitter. execute then runs each command of a complete line through
 * command and closes the answer with OK or ERROR. command reads and drives the shared PhoneState,
 * tagging every action with kVia. Call changes from PhoneState arrive separately in callChanged,
 * which emits +CIEV changes once +CMER enabled them and starts or stops the repeating RING/+CLIP
 * while a call rings.
 */
#include "links/hands_free_modem.h"

#include "phone/command_log.h"
#include "phone/phone_state.h"

namespace phonesim {

namespace {

// Final result codes; execute appends exactly one of these after a line's answers, so command
// never adds them itself.
const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kError = "\r\nERROR\r\n";
// Passed with every phone action so PhoneState can tell which link asked for it.
const QString kVia = QStringLiteral("hands-free");

// Wraps an information response in the same CR LF framing the final codes use, e.g. RING becomes
// CR LF RING CR LF.
QByteArray info(const QByteArray &line)
{
    return "\r\n" + line + "\r\n";
}

// +CIND indicators in the order this gateway lists them.
enum Indicator {
    // These numbers are the 1-based positions in the +CIND test answer and go out as the index in
    // +CIEV, so both lists must keep the same order.
    Service = 1,
    Call = 2,
    CallSetup = 3,
    CallHeld = 4,
    Signal = 5,
    Roam = 6,
    Battery = 7
};

// Type field used by +CLCC, +CLIP and +CNUM: 145 when the number starts with '+', 129 for anything
// else, including an empty number.
int numberType(const QString &number)
{
    return number.startsWith(u'+') ? 145 : 129;
}

} // namespace

// The ring timer starts at the default interval, which setRingIntervalMs may change later. Call
// changes come straight from PhoneState rather than from any AT command, so indicators and RING
// also follow calls started by anything else that changes the phone state.
HandsFreeModem::HandsFreeModem(PhoneState &phone, CommandLog *log, QObject *parent)
    : QObject(parent), _phone(phone), _log(log)
{
    _ringTimer.setInterval(kRingIntervalMs);
    connect(&_ringTimer, &QTimer::timeout, this, &HandsFreeModem::ring);
    connect(&_phone, &PhoneState::callChanged, this, &HandsFreeModem::callChanged);
}

void HandsFreeModem::receive(const QByteArray &bytes)
{
    // A phone that is off answers nothing.
    if (!_phone.poweredOn())
        return;
    // Line by line, so that echo switched on or off by one line applies to the next.
    qsizetype start = 0;
    // Each segment ends just after a '\r' or at the end of the input. For example, "ATE0\rAT\r"
    // gives "ATE0\r" then "AT\r": the first is echoed and turns echo off, so the second is not
    // echoed. Echoing the whole chunk at once would apply the old setting to both.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\r', start);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArray segment = bytes.mid(start, end - start);
        start = end;
        if (_echo)
            emit output(segment);
        // The splitter keeps partial lines between calls, so a command split across reads still
        // arrives whole; an overlong line yields ERROR without being parsed or logged.
        for (const AtLineSplitter::Line &line : _splitter.feed(segment)) {
            if (line.overflow) {
                emit output(kError);
                continue;
            }
            // Blank lines get no reply at all, not even OK.
            if (line.text.trimmed().isEmpty())
                continue;
            if (_log)
                _log->at(line.text);
            emit output(execute(parseAtLine(line.text)));
        }
        // If the phone went off while this segment was handled, the remaining bytes are ignored,
        // just as the check at the top ignores all input to an off phone.
        if (!_phone.poweredOn())
            return;
    }
}

// Runs a line's commands in order and collects their information responses. The first failing
// command stops the rest, and ERROR follows whatever the earlier commands produced; otherwise OK
// follows. An unparsable line answers ERROR alone.
QByteArray HandsFreeModem::execute(const AtLine &line)
{
    if (!line.valid)
        return kError;
    QByteArray answer;
    for (const AtCommand &each : line.commands) {
        bool ok = true;
        answer += command(each, ok);
        if (!ok)
            return answer + kError;
    }
    return answer + kOk;
}

// Handles one command: it returns the information response (possibly empty) and sets ok to false
// to fail the whole line. Unknown names reach the end and fail. The call state is read once at the
// top, so +CHLD, +CMUT and +CIND judge the state as it was before the command acted.
QByteArray HandsFreeModem::command(const AtCommand &c, bool &ok)
{
    using Form = AtCommand::Form;
    const QString &name = c.name;
    const PhoneState::Call state = _phone.call();
    const bool inCall = state == PhoneState::Call::Active || state == PhoneState::Call::Held;

    // Initialisation commands (reset, defaults, result-code format, S-registers) are accepted with
    // no effect.
    if (name.isEmpty() || name == u"Z" || name == u"&F" || name == u"V" || name == u"Q"
        || name.startsWith(u'S'))
        return {};
    // Any argument other than "0" turns echo on, so a bare ATE enables it.
    if (name == u"E") {
        _echo = c.argument != u"0";
        return {};
    }
    if (name == u"I")
        return info(
            _phone.identity().manufacturer.toUtf8() + ' ' + _phone.identity().model.toUtf8());
    if (name == u"D") {
        // Only voice calls (a closing ";"); memory dialling ("D>") is not offered.
        QString dial = c.argument;
        // ATD+919876543210; dials +919876543210. Without the closing ';' or with a leading '>',
        // the command fails before touching the phone. A lone ';' is empty once chopped and also
        // fails.
        if (!dial.endsWith(u';') || dial.startsWith(u'>')) {
            ok = false;
            return {};
        }
        dial.chop(1);
        ok = !dial.isEmpty() && _phone.dial(dial, kVia);
        return {};
    }
    if (name == u"A") {
        ok = _phone.answer(kVia);
        return {};
    }
    if (name == u"H" || name == u"+CHUP") {
        ok = _phone.hangUp(kVia);
        return {};
    }
    // Quotes are removed, so AT+VTS=5 and AT+VTS="5" both send tone 5; more than one character
    // fails.
    if (name == u"+VTS" && c.form == Form::Set) {
        QString tone = c.argument;
        tone.remove(u'"');
        ok = tone.size() == 1 && isDtmfTone(tone.front()) && _phone.sendTone(tone.front(), kVia);
        return {};
    }
    // Only the action form lists calls; when idle the list is empty and just OK follows.
    if (name == u"+CLCC" && c.form == Form::Action)
        return clccLine();
    if (name == u"+CHLD") {
        if (c.form == Form::Test)
            return info("+CHLD: (0,1,1x,2,2x,3,4)");
        if (c.form != Form::Set) {
            ok = false;
            return {};
        }
        // One call at a time: 1 ends an active call or takes back a held one, 2 swaps it in and
        // out of hold, 0 ends a held one.
        if (c.argument == u"1")
            ok = state == PhoneState::Call::Held    ? _phone.resume(kVia)
                : state == PhoneState::Call::Active ? _phone.hangUp(kVia)
                                                    : false;
        else if (c.argument == u"2")
            ok = state == PhoneState::Call::Active ? _phone.hold(kVia)
                : state == PhoneState::Call::Held  ? _phone.resume(kVia)
                                                   : false;
        else if (c.argument == u"0")
            ok = state == PhoneState::Call::Held && _phone.hangUp(kVia);
        else
            ok = false;
        return {};
    }
    if (name == u"+CMUT") {
        // Mute state is read from PhoneState. Setting it needs an active or held call, and any
        // other argument or form fails.
        if (c.form == Form::Read)
            return info("+CMUT: " + QByteArray::number(_phone.muted() ? 1 : 0));
        if (c.form == Form::Test)
            return info("+CMUT: (0,1)");
        if (c.form == Form::Set && (c.argument == u"0" || c.argument == u"1") && inCall) {
            ok = _phone.setMuted(c.argument == u"1", kVia);
            return {};
        }
        ok = false;
        return {};
    }
    // The flag only decides whether a caller line follows RING; the read answer always shows 1 as
    // its second field.
    if (name == u"+CLIP") {
        if (c.form == Form::Read)
            return info("+CLIP: " + QByteArray::number(_clip ? 1 : 0) + ",1");
        if (c.form == Form::Set && (c.argument == u"0" || c.argument == u"1")) {
            _clip = c.argument == u"1";
            return {};
        }
        ok = c.form == Form::Test;
        return ok ? info("+CLIP: (0,1)") : QByteArray();
    }
    // Indicators are on only for mode 3 with the fourth field 1, e.g. AT+CMER=3,0,0,1 turns them
    // on and AT+CMER=3,0,0,0 off. A set never fails.
    if (name == u"+CMER") {
        if (c.form == Form::Set) {
            const QStringList fields = c.argument.split(u',');
            _indicators = fields.value(0) == u"3" && fields.value(3) == u"1";
            return {};
        }
        ok = c.form == Form::Read;
        return ok ? info("+CMER: 3,0,0," + QByteArray::number(_indicators ? 1 : 0)) : QByteArray();
    }
    if (name == u"+CIND") {
        if (c.form == Form::Test)
            return info(
                "+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),"
                "(\"callheld\",(0-2)),(\"signal\",(0-5)),(\"roam\",(0,1)),(\"battchg\",(0-5))");
        // Service 1, signal 4 and roam 0 are fixed. Battery 0-100 becomes 0-5 by dividing by 20,
        // so 85 reads 4 and 100 reads 5. A ringing call shows callsetup 1, and a dialing one shows
        // 3.
        if (c.form == Form::Read) {
            const int call = inCall ? 1 : 0;
            const int setup = state == PhoneState::Call::Ringing ? 1
                : state == PhoneState::Call::Dialing             ? 3
                                                                 : 0;
            const int held = state == PhoneState::Call::Held ? 2 : 0;
            return info(QStringLiteral("+CIND: 1,%1,%2,%3,4,0,%4")
                            .arg(call)
                            .arg(setup)
                            .arg(held)
                            .arg(_phone.battery() / 20)
                            .toLatin1());
        }
        ok = false;
        return {};
    }
    // Every +BRSF set gets the same fixed answer, whatever features the head unit listed.
    if (name == u"+BRSF" && c.form == Form::Set)
        return info("+BRSF: 871");
    // With own number +919800000001 this answers +CNUM: ,"+919800000001",145,,4.
    if (name == u"+CNUM" && c.form == Form::Action)
        return info("+CNUM: ,\"" + _phone.identity().ownNumber.toUtf8() + "\","
            + QByteArray::number(numberType(_phone.identity().ownNumber)) + ",,4");
    // Read returns the carrier name; any other +COPS form succeeds with no answer.
    if (name == u"+COPS") {
        if (c.form == Form::Read)
            return info("+COPS: 0,0,\"" + _phone.identity().carrier.toUtf8() + "\"");
        return {};
    }
    // Accepted and ignored, so head units that send these during setup still see OK.
    if (name == u"+CCWA" || name == u"+NREC" || name == u"+VGS" || name == u"+VGM"
        || name == u"+CMEE" || name == u"+BIA" || name == u"+CSCS")
        return {};
    ok = false;
    return {};
}

// One +CLCC line with index 1, direction 1 for an incoming call, the status from the switch, then
// the number and its type. For example, an active outgoing call to +9112 gives +CLCC:
// 1,0,0,0,0,"+9112",145.
QByteArray HandsFreeModem::clccLine() const
{
    const PhoneState::Call state = _phone.call();
    if (state == PhoneState::Call::Idle)
        return {};
    int status = 0;
    switch (state) {
    case PhoneState::Call::Active:
        status = 0;
        break;
    case PhoneState::Call::Held:
        status = 1;
        break;
    case PhoneState::Call::Dialing:
        status = 3;
        break;
    case PhoneState::Call::Ringing:
        status = 4;
        break;
    case PhoneState::Call::Idle:
        break;
    }
    const QString number = _phone.number();
    return info(QStringLiteral("+CLCC: 1,%1,%2,0,0,\"%3\",%4")
                    .arg(_phone.incoming() ? 1 : 0)
                    .arg(status)
                    .arg(number)
                    .arg(numberType(number))
                    .toUtf8());
}

// For example, indicator(CallSetup, 1) gives +CIEV: 3,1 in CR LF framing.
QByteArray HandsFreeModem::indicator(int index, int value) const
{
    return info("+CIEV: " + QByteArray::number(index) + ',' + QByteArray::number(value));
}

// Called once directly when ringing starts and then on each timer tick; it stops its own timer
// once the call no longer rings. With +CLIP on, the caller line follows RING, and double quotes in
// the caller name become single quotes so the quoted field stays whole.
void HandsFreeModem::ring()
{
    if (_phone.call() != PhoneState::Call::Ringing) {
        _ringTimer.stop();
        return;
    }
    QByteArray bytes = info("RING");
    if (_clip) {
        const QString number = _phone.number();
        QByteArray clip
            = "+CLIP: \"" + number.toUtf8() + "\"," + QByteArray::number(numberType(number));
        if (!_phone.callerName().isEmpty())
            clip += ",,,\"" + _phone.callerName().toUtf8().replace('"', '\'') + '"';
        bytes += info(clip);
    }
    emit output(bytes);
}

// Emits only the indicators that differ from the last values, callsetup first, then call, then
// callheld. Here a dialing call reports callsetup 2.
void HandsFreeModem::callChanged()
{
    const PhoneState::Call state = _phone.call();
    const int call = state == PhoneState::Call::Active || state == PhoneState::Call::Held ? 1 : 0;
    const int setup = state == PhoneState::Call::Ringing ? 1
        : state == PhoneState::Call::Dialing             ? 2
                                                         : 0;
    const int held = state == PhoneState::Call::Held ? 2 : 0;
    if (_indicators && _phone.poweredOn()) {
        QByteArray bytes;
        if (setup != _lastSetup)
            bytes += indicator(CallSetup, setup);
        if (call != _lastCall)
            bytes += indicator(Call, call);
        if (held != _lastHeld)
            bytes += indicator(CallHeld, held);
        if (!bytes.isEmpty())
            emit output(bytes);
    }
    // The last values are stored even while indicators or the phone are off, so turning indicators
    // on later reports only changes made after that.
    _lastCall = call;
    _lastSetup = setup;
    _lastHeld = held;
    // RING goes out at once and then repeats every interval until the state leaves Ringing.
    if (state == PhoneState::Call::Ringing) {
        ring();
        _ringTimer.start();
    } else {
        _ringTimer.stop();
    }
}

} // namespace phonesim
