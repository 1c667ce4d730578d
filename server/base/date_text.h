#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

namespace tavro::server {

// Date-times the desktop sends: "yyyy-MM-dd HH:mm:ss" or ISO-8601 with a T, optional milliseconds
// and an optional zone. Without a zone the text is the agent's local time. Invalid on anything
// else.
QDateTime parseClientDateTime(const QString &text);

// A moment as ISO-8601 local time with its UTC offset and milliseconds, e.g.
// "2024-05-01T10:00:00.000+02:00"; every reader turns it into the right local time.
QString isoMoment(qint64 epochMs);
// The same text for a moment at a given offset from UTC (what isoMoment writes with the local
// zone's offset), as Qt::ISODateWithMs would write it.
QString isoMoment(qint64 epochMs, int offsetSeconds);
// A moment as ISO-8601 or JSON null when absent (0 or negative).
QJsonValue isoMomentOrNull(qint64 epochMs);

// A booked local time as the agent wrote it: "yyyy-MM-ddTHH:mm:ss" without a zone, because the
// desktop shows scheduled times exactly as held.
QString localDateTimeText(qint64 epochMs);

} // namespace tavro::server
