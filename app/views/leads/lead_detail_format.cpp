/*
 * Turns values from the lead profile's detail answer into display text, falling back instead of
 * failing. objectAt and listAt give an empty object or list when the key is missing or holds
 * another type, and objectsAt drops list elements that are not objects. The text readers return
 * the caller's fallback, and nonEmptyTextOr also treats an empty text as missing. Dates are read
 * with parseIsoDateTime and rendered by formatMoment in local time with US English month and AM/PM
 * names.
 */
#include "views/leads/lead_detail_format.h"

#include "models/iso_date_time.h"
#include "models/json_fields.h"

#include <QLocale>

namespace tavro::lead_detail {

QJsonObject objectAt(const QJsonObject &json, const QString &key)
{
    return json.value(key).toObject();
}

QJsonArray listAt(const QJsonObject &json, const QString &key)
{
    return json.value(key).toArray();
}

QList<QJsonObject> objectsAt(const QJsonObject &json, const QString &key)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &value : listAt(json, key)) {
        if (value.isObject())
            objects.append(value.toObject());
    }
    return objects;
}

QString textOr(const QJsonValue &value, const QString &fallback)
{
    return jsonText(value).value_or(fallback);
}

QString nonEmptyTextOr(const QJsonValue &value, const QString &fallback)
{
    const std::optional<QString> text = jsonText(value);
    return text && !text->isEmpty() ? *text : fallback;
}

QString formatMoment(const QDateTime &moment, const QString &pattern)
{
    QString qtPattern = pattern;
    // Every 'a' in the pattern becomes Qt's "AP", so "hh:mm a" renders like "03:05 PM".
    qtPattern.replace(QLatin1Char('a'), QStringLiteral("AP"));
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(moment.toLocalTime(), qtPattern);
}

QString formatWhen(const QJsonValue &value)
{
    const QString text = jsonText(value).value_or(QString());
    if (text.isEmpty())
        return QStringLiteral("—");
    const std::optional<QDateTime> moment = parseIsoDateTime(text);
    if (!moment || !moment->isValid())
        return text;
    return formatMoment(*moment, QStringLiteral("dd MMM yyyy, hh:mm a"));
}

QString talkText(const QJsonValue &seconds)
{
    // Negative or unreadable values count as 0; for example 125 gives "2m 5s".
    const qint64 total = qMax<qint64>(0, jsonInteger(seconds).value_or(0));
    return QStringLiteral("%1m %2s").arg(total / 60).arg(total % 60);
}

QString kilobytesText(const QJsonValue &bytes)
{
    const qint64 size = jsonInteger(bytes).value_or(0);
    // For example 1536 bytes gives "1.5".
    return QString::number(double(size) / 1024.0, 'f', 1);
}

std::optional<qint64> recordingId(const QJsonValue &value)
{
    if (const std::optional<qint64> id = jsonInteger(value))
        return id;
    // Covers ids sent as text, such as "42".
    if (value.isString())
        return parseDecimalInteger(value.toString());
    return std::nullopt;
}

} // namespace tavro::lead_detail
