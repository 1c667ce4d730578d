/*
 * Turns one call-history record from the server into a HistoryEntry and renders its fields as
 * display text. Decoding takes each field only when it has the expected JSON type and keeps the
 * struct's default otherwise; the nested `recording` object supplies the stream, summary,
 * transcript and objections. The text helpers for source, local call time, badge and duration read
 * only decoded fields, so they work on any entry.
 */
#include "models/history_entry.h"

#include "models/iso_date_time.h"
#include "models/key_words.h"
#include "models/shown_values.h"

#include <QJsonArray>
#include <QLocale>
#include <cmath>

namespace tavro {

namespace {

std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Rejects NaN, infinities, fractions such as 12.5 and magnitudes above 9e15, past which a
    // double no longer holds every whole number exactly; 42.0 passes as 42.
    if (!std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

QString textOf(const QJsonValue &value, const QString &fallback = QString())
{
    return value.isString() ? value.toString() : fallback;
}

} // namespace

HistoryEntry HistoryEntry::fromJson(const QJsonObject &json)
{
    HistoryEntry entry;
    entry.id = integerOf(json.value(QStringLiteral("id")));
    entry.leadId = integerOf(json.value(QStringLiteral("lead_id")));
    // The current default is passed as the fallback, so a missing or non-text name keeps
    // "Contact".
    entry.leadName = textOf(json.value(QStringLiteral("lead_name")), entry.leadName);
    entry.leadPhone = textOf(json.value(QStringLiteral("lead_phone")));
    entry.source = textOf(json.value(QStringLiteral("source")), entry.source);
    // initiated_at is tried first; created_at is read only when the first is absent or does not
    // parse.
    for (const char *key : { "initiated_at", "created_at" }) {
        if (!entry.calledAt)
            entry.calledAt = parseIsoDateTime(textOf(json.value(QLatin1String(key))));
    }
    const QJsonValue disposition = json.value(QStringLiteral("disposition"));
    if (disposition.isString())
        entry.disposition = disposition.toString();
    entry.durationSeconds = integerOf(json.value(QStringLiteral("duration_seconds"))).value_or(0);
    entry.notes = textOf(json.value(QStringLiteral("notes"))).trimmed();
    // Comparing with QJsonValue(true) accepts only the JSON literal; a string "true" or the number
    // 1 leaves it false.
    entry.hasRecording = json.value(QStringLiteral("has_recording")) == QJsonValue(true);
    const QJsonObject recording = json.value(QStringLiteral("recording")).toObject();
    entry.recordingId = integerOf(recording.value(QStringLiteral("id")));
    entry.streamUrl = textOf(recording.value(QStringLiteral("stream_url")));
    entry.aiSummary = textOf(recording.value(QStringLiteral("ai_summary")));
    entry.transcriptText = textOf(recording.value(QStringLiteral("transcript_text")));
    entry.transcriptionStatus = textOf(recording.value(QStringLiteral("transcription_status")));
    for (const QJsonValue &objection : recording.value(QStringLiteral("ai_objections")).toArray()) {
        if (objection.isString() && !objection.toString().trimmed().isEmpty())
            entry.aiObjections.append(objection.toString());
    }
    return entry;
}

QString HistoryEntry::sourceLabel() const
{
    return keyWords(source);
}

QString HistoryEntry::calledAtText() const
{
    return calledAt ? QLocale().toString(calledAt->toLocalTime(), QLocale::ShortFormat) : QString();
}

QString HistoryEntry::badgeText() const
{
    return dispositionKey().toUpper().replace(QLatin1Char('_'), QLatin1Char(' '));
}

bool HistoryEntry::showsAiBox() const
{
    return hasRecording
        && (!aiSummary.isEmpty() || !transcriptText.isEmpty() || !aiObjections.isEmpty());
}

QString HistoryEntry::formatDuration(qint64 seconds)
{
    // Values refused by callSeconds show the shared unknown text. Otherwise 45 gives "45s" and 125
    // gives "2m 5s" (125/60 = 2, 125%60 = 5).
    if (!shownvalue::callSeconds(seconds))
        return shownvalue::kUnknown;
    if (seconds < 1)
        return QStringLiteral("0s");
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

} // namespace tavro
