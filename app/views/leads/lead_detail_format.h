#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// How the lead profile reads its loosely typed detail answer: every reading has a fallback, so a
// missing key or a value of the wrong type shows the empty text instead of failing.
namespace tavro::lead_detail {

// The value under `key` when it is an object (else empty) or a list (else empty).
QJsonObject objectAt(const QJsonObject &json, const QString &key);
QJsonArray listAt(const QJsonObject &json, const QString &key);
// The objects of the list under `key`; elements that are not objects are skipped.
QList<QJsonObject> objectsAt(const QJsonObject &json, const QString &key);

// The text form of the value (numbers in decimal), or `fallback` when it is missing or null.
QString textOr(const QJsonValue &value, const QString &fallback);
// As textOr, but an empty text also gives the fallback.
QString nonEmptyTextOr(const QJsonValue &value, const QString &fallback);

// "—" for a missing or empty text; the text itself when it is not a date and time; otherwise the
// moment in local time as "dd MMM yyyy, hh:mm a".
QString formatWhen(const QJsonValue &value);
// A moment with a date pattern of the program ("dd MMM yyyy, hh:mm a"; "a" is the AM/PM marker),
// in English whatever the system's language.
QString formatMoment(const QDateTime &moment, const QString &pattern);

// "<minutes>m <seconds>s" of a whole number of seconds; anything else counts as 0.
QString talkText(const QJsonValue &seconds);
// A byte count in kilobytes with one decimal; a value that is not a whole number counts as 0.
QString kilobytesText(const QJsonValue &bytes);
// A recording's id: a whole number, or decimal text; none otherwise.
std::optional<qint64> recordingId(const QJsonValue &value);

} // namespace tavro::lead_detail
