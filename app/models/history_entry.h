#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavro {

// One logged call of the history as the screen reads it. Every field falls back to its default
// when the server left it out or sent it with another type, so any row can be drawn.
struct HistoryEntry {
    std::optional<qint64> id;
    std::optional<qint64> leadId;
    QString leadName = QStringLiteral("Contact");
    QString leadPhone;
    QString source = QStringLiteral("direct_mobile_relay");
    // When the call was placed; absent when the server left it out or sent no date.
    std::optional<QDateTime> calledAt;
    std::optional<QString> disposition;
    qint64 durationSeconds = 0;
    QString notes; // trimmed
    bool hasRecording = false;
    std::optional<qint64> recordingId;
    QString streamUrl;
    QString aiSummary;
    QString transcriptText;
    QString transcriptionStatus;
    QStringList aiObjections;

    static HistoryEntry fromJson(const QJsonObject &json);

    // "pending" when the call has no outcome yet.
    QString dispositionKey() const { return disposition.value_or(QStringLiteral("pending")); }
    // CALLBACK REQUESTED for "callback_requested".
    QString badgeText() const;
    // The AI box is shown only for a call with a recording and something to show.
    bool showsAiBox() const;

    // How the call was carried, as words: "Direct Mobile Relay" for "direct_mobile_relay".
    QString sourceLabel() const;
    // The date and time of the call in the program's locale ("Mar 14, 2025, 10:00 AM"), empty
    // when unknown.
    QString calledAtText() const;

    static QString formatDuration(qint64 seconds);
};

} // namespace tavro
