#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tavro {

// ISO-8601 date-times as the server writes them: "2024-05-01T14:30:00", "2024-05-01 14:30:00",
// "2024-05-01T14:30:00.000Z", "2024-05-01T14:30:00+05:30", basic forms such as "20240501T143000",
// and a date alone. A value with a zone designator is held as UTC; one without is local time.
// Four-digit years only; dates and times out of range (month 13, 25:00, year 0) do not parse.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// "yyyy-MM-ddTHH:mm:ss.zzz", with "Z" appended for UTC. Times with another fixed zone are written
// as their UTC instant.
QString toIsoString(const QDateTime &dateTime);

// The hour-and-minute time of the default locale ("5:08 PM"); empty for an unknown time.
QString shortTimeText(const QDateTime &when);

} // namespace tavro
