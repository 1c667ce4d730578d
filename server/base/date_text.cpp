#include "base/date_text.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <array>
#include <limits>

namespace tavro::server {

QDateTime parseClientDateTime(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    const QDate date(
        match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QString fraction = match.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
        match.captured(6).isEmpty() ? 0 : match.captured(6).toInt(),
        match.captured(7).isEmpty() ? 0 : fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return {};

    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    QString digits = zone.mid(1);
    digits.remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.mid(2, 2).toInt();
    // Real zones lie within UTC-12 and UTC+14; beyond that QTimeZone gives an invalid zone, and
    // the date would come back neither null nor valid.
    if (minutes > 59 || hours * 60 + minutes > 14 * 60)
        return {};
    const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    return QDateTime(date, time, QTimeZone(offset));
}

namespace {

// The local zone's offset from UTC at a moment. The C library's conversion takes one lock for the
// whole process and a page of leads asks it hundreds of times, from several workers at once: each
// thread remembers the offsets of the quarter hours it has seen (zones change their offset on such
// boundaries).
int localOffsetSeconds(qint64 epochMs)
{
    constexpr qint64 kSliceMs = 15 * 60 * 1000;
    struct Slice {
        qint64 index = std::numeric_limits<qint64>::min();
        int offset = 0;
    };
    thread_local std::array<Slice, 64> remembered;
    const qint64 index = epochMs >= 0 ? epochMs / kSliceMs : (epochMs + 1) / kSliceMs - 1;
    Slice &slice = remembered[std::size_t(index & 63)];
    if (slice.index != index) {
        slice.index = index;
        slice.offset = QDateTime::fromMSecsSinceEpoch(index * kSliceMs).offsetFromUtc();
    }
    return slice.offset;
}

} // namespace

QString isoMoment(qint64 epochMs)
{
    return isoMoment(epochMs, localOffsetSeconds(epochMs));
}

QString isoMoment(qint64 epochMs, int offsetSeconds)
{
    // Written by hand: Qt's formatting goes through a printf of its own, and answers carry
    // hundreds of these.
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    const qint64 local = epochMs + qint64(offsetSeconds) * 1000;
    const qint64 days = local >= 0 ? local / kDayMs : (local + 1) / kDayMs - 1;
    const qint64 msOfDay = local - days * kDayMs;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
    const qint64 shifted = days + 719468;
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const qint64 dayOfEra = shifted - era * 146097;
    const qint64 yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::OffsetFromUTC, offsetSeconds)
            .toString(Qt::ISODateWithMs);

    char text[32];
    char *at = text;
    const auto digits = [&at](qint64 value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            at[i] = char('0' + value % 10);
            value /= 10;
        }
        at += count;
    };
    digits(year, 4);
    *at++ = '-';
    digits(month, 2);
    *at++ = '-';
    digits(day, 2);
    *at++ = 'T';
    digits(msOfDay / 3600000, 2);
    *at++ = ':';
    digits(msOfDay / 60000 % 60, 2);
    *at++ = ':';
    digits(msOfDay / 1000 % 60, 2);
    *at++ = '.';
    digits(msOfDay % 1000, 3);
    if (offsetSeconds == 0) {
        *at++ = 'Z';
    } else {
        *at++ = offsetSeconds < 0 ? '-' : '+';
        const int minutes = qAbs(offsetSeconds) / 60;
        digits(minutes / 60, 2);
        *at++ = ':';
        digits(minutes % 60, 2);
    }
    return QString::fromLatin1(text, at - text);
}

QJsonValue isoMomentOrNull(qint64 epochMs)
{
    return epochMs > 0 ? QJsonValue(isoMoment(epochMs)) : QJsonValue(QJsonValue::Null);
}

QString localDateTimeText(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace tavro::server
