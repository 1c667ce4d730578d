/*
 * Parses the server's ISO-8601 date-times into QDateTime, writes them back out, and gives a short
 * local clock time for display. Parsing matches one regular expression, then builds and checks the
 * date, then the time with milliseconds, then the zone: no designator yields local time, a
 * designator yields UTC shifted by any offset. Writing converts every non-local value to UTC and
 * appends Z, so a parsed value written back keeps its instant.
 */
#include "models/iso_date_time.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace tavro {

namespace {

const QRegularExpression &isoPattern()
{
    // Groups: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction, 8 zone designator,
    // 9 offset sign, 10 offset hours, 11 offset minutes.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-?(\d\d)-?(\d\d))"
                       R"((?:[ Tt](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    return pattern;
}

// Every parsed time is written back in the same four-digit form, so an offset that would carry the
// instant out of years 1 to 9999 makes the text unreadable rather than unwritable.
bool inFourDigitYears(const QDateTime &time)
{
    return time.isValid() && time.date().year() >= 1 && time.date().year() <= 9999;
}

int groupNumber(const QRegularExpressionMatch &match, int group)
{
    return match.capturedView(group).toInt();
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    const QRegularExpressionMatch match = isoPattern().match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;

    // QDate refuses impossible fields such as month 13 or February 30, so those texts give
    // nothing.
    const QDate date(groupNumber(match, 1), groupNumber(match, 2), groupNumber(match, 3));
    if (!date.isValid())
        return std::nullopt;

    int millis = 0;
    const QStringView fraction = match.capturedView(7);
    // The fraction is cut or padded to three digits: ".5" gives 500 and ".123456" gives 123.
    for (qsizetype i = 0; i < 3; ++i)
        millis = millis * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    // Missing hour, minute or second groups read as 0 because an empty capture converts to 0, so
    // "2024-05-01" is midnight; hour 25 or second 60 makes the time invalid.
    const QTime time(groupNumber(match, 4), groupNumber(match, 5), groupNumber(match, 6), millis);
    if (!time.isValid())
        return std::nullopt;

    if (match.capturedView(8).isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt; // a local time skipped by a daylight-saving change
        return local;
    }

    int offsetSeconds = 0;
    if (!match.capturedView(9).isEmpty()) {
        const int hours = groupNumber(match, 10);
        const int minutes = groupNumber(match, 11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For "+05:30", 5*60+30 = 330 minutes, or 19800 seconds; subtracting it below turns 14:30
        // at that offset into 09:00 UTC.
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.capturedView(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!inFourDigitYears(utc))
        return std::nullopt;
    return utc;
}

QString toIsoString(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    QDateTime held = dateTime;
    // Any spec other than local time, a fixed offset included, is converted to UTC before
    // formatting and marked with Z.
    const bool utc = dateTime.timeSpec() != Qt::LocalTime;
    if (utc)
        held = dateTime.toUTC();

    const QDate date = held.date();
    const int year = date.year();
    QString text;
    // Years outside 1 to 9999 get a sign and six digits, so year -44 is written "-000044" and
    // 10000 is written "+010000".
    if (year >= 1 && year <= 9999)
        text = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    else
        text = (year < 0 ? QStringLiteral("-") : QStringLiteral("+"))
            + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
    text += held.toString(QStringLiteral("-MM-dd'T'HH:mm:ss.zzz"));
    if (utc)
        text += u'Z';
    return text;
}

QString shortTimeText(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    return QLocale().toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace tavro
