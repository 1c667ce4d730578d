/*
 * Reads hands-free result lines from a phone. parseClipLine turns a +CLIP line into a caller
 * number and name, and IncomingRingTracker follows RING, +CLIP and ring-ending lines to announce
 * an incoming call once. feed takes every received line and poll is called with the current time,
 * both in the same millisecond clock. A gap longer than kRingGapMs since the last ring forgets the
 * call, so the next ring starts a new one.
 */
#include "core/bridge/hands_free_events.h"

#include <QStringList>

namespace tavro::bridge {

namespace {

// Fields separated by commas outside double quotes; the quotes are kept.
QStringList fields(const QString &text)
{
    QStringList result;
    QString current;
    bool quoted = false;
    // The quote toggle comes before the comma test: "+1",145,,,"Ann, B" gives five fields, the
    // last being "Ann, B" with its quotes.
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            result.append(current.trimmed());
            current.clear();
        } else {
            current.append(c);
        }
    }
    result.append(current.trimmed());
    return result;
}

QString unquote(const QString &field)
{
    if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
        return field.mid(1, field.size() - 2);
    return field;
}

bool endsRing(const QString &line)
{
    QString compact = line;
    compact.remove(u' ');
    // Spaces are removed only for the +CIEV forms, so "+CIEV: 3, 0" matches; NO CARRIER and BUSY
    // must match the line exactly.
    return compact == u"+CIEV:3,0" || compact == u"+CIEV:2,1" || line == u"NO CARRIER"
        || line == u"BUSY";
}

// Text a phone sends about the caller is shown to the agent: control characters never are.
QString printable(const QString &text)
{
    QString clean;
    for (const QChar c : text) {
        // Surrogate halves are dropped one by one, so characters outside the Basic Multilingual
        // Plane vanish whole; the result keeps at most 80 UTF-16 units.
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control
            && c.category() != QChar::Other_Format && !c.isSurrogate())
            clean.append(c);
    }
    return clean.trimmed().left(80);
}

} // namespace

std::optional<CallerId> parseClipLine(const QString &line)
{
    const QString text = line.trimmed();
    if (!text.startsWith(QLatin1String("+CLIP:")))
        return std::nullopt;
    const QStringList parts = fields(text.mid(6).trimmed());
    const QString number = parts.value(0);
    // Example: +CLIP: "+49 30-1234",145 gives the number +49301234 (at most 32 characters) and no
    // name, since there are only two fields.
    if (!number.startsWith(u'"') || !number.endsWith(u'"') || number.size() < 2)
        return std::nullopt;
    CallerId caller;
    for (const QChar c : unquote(number)) {
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'*' || c == u'#')
            caller.number.append(c);
    }
    caller.number = caller.number.left(32);
    if (parts.size() >= 5)
        caller.name = printable(unquote(parts.at(4)));
    return caller;
}

void IncomingRingTracker::reset()
{
    _ringingSince = -1;
    _lastRing = -1;
    _announced = false;
}

std::optional<CallerId> IncomingRingTracker::feed(const QString &line, qint64 nowMs)
{
    const QString text = line.trimmed();
    // The gap is checked before the line is used, so an old ring cannot merge with this line.
    if (_lastRing >= 0 && nowMs - _lastRing > kRingGapMs)
        reset();
    if (endsRing(text)) {
        reset();
        return std::nullopt;
    }
    if (text == u"RING") {
        if (_ringingSince < 0)
            _ringingSince = nowMs;
        _lastRing = nowMs;
        return std::nullopt;
    }
    const std::optional<CallerId> caller = parseClipLine(text);
    // Only the first +CLIP of a call is returned; repeats sent with later rings yield nothing.
    if (!caller || _announced)
        return std::nullopt;
    // A +CLIP that comes before any RING still starts the call.
    if (_ringingSince < 0)
        _ringingSince = nowMs;
    _lastRing = nowMs;
    _announced = true;
    return caller;
}

std::optional<CallerId> IncomingRingTracker::poll(qint64 nowMs)
{
    if (_lastRing >= 0 && nowMs - _lastRing > kRingGapMs) {
        reset();
        return std::nullopt;
    }
    // Once ringing has lasted kCallerIdWaitMs without a +CLIP, an empty CallerId announces the
    // call with no known caller.
    if (!waiting() || nowMs - _ringingSince < kCallerIdWaitMs)
        return std::nullopt;
    _announced = true;
    return CallerId {};
}

} // namespace tavro::bridge
