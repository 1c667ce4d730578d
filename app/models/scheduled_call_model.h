#pragma once

#include "models/lead_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tavro {

// A booked callback. The due flags are worked out once, when the record is decoded, and are not
// refreshed as time passes.
class ScheduledCallModel {
public:
    ScheduledCallModel();

    // Fails (empty) when `id` or `lead_id` is present but not an integer, or when `title`, `notes`
    // or `status` is present but not text; null counts as missing. `now` is the moment of decoding:
    // the time given to a record without a readable `scheduled_at` and the reference for the due
    // flags. The services pass their settable clock; this library keeps no clock of its own.
    static std::optional<ScheduledCallModel> fromJson(
        const QJsonObject &json, const QDateTime &now = QDateTime::currentDateTime());
    // Anything but an object fails.
    static std::optional<ScheduledCallModel> fromJson(
        const QJsonValue &json, const QDateTime &now = QDateTime::currentDateTime());

    qint64 id() const { return _id; }
    qint64 leadId() const { return _leadId; }
    QString title() const { return _title; }
    std::optional<QString> notes() const { return _notes; }
    // UTC when the server gave a zone designator, local time otherwise; shown as held.
    QDateTime scheduledAt() const { return _scheduledAt; }
    std::optional<LeadModel> lead() const { return _lead; }
    bool isOverdue() const { return _isOverdue; }
    // Within the due window: from 30 minutes past to 15 minutes ahead, in whole minutes.
    bool isDueNow() const { return _isDueNow; }

    bool operator==(const ScheduledCallModel &other) const = default;

private:
    qint64 _id = 0;
    qint64 _leadId = 0;
    QString _title;
    std::optional<QString> _notes;
    QDateTime _scheduledAt;
    std::optional<LeadModel> _lead;
    bool _isOverdue = false;
    bool _isDueNow = false;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::ScheduledCallModel)
