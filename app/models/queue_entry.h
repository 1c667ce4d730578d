#pragma once

#include "models/lead_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tavro {

// One entry of the agent's dialer queue as the server sends it. The lead is read from the entry's
// `lead` object when asked, so a long queue costs only the JSON it arrived as; an entry without a
// lead object reads as the default lead ("Contact").
class QueueEntry {
public:
    QueueEntry() = default;
    static QueueEntry fromJson(const QJsonObject &json);
    static QList<QueueEntry> listFromJson(const QList<QJsonObject> &entries);

    // The entry's id: a whole number, else absent.
    std::optional<qint64> id() const { return _id; }
    LeadModel lead() const;
    // The lead's `first_name` as sent, or "Contact"; the countdown banner shows it unmasked by the
    // lead's rules.
    QString bannerFirstName() const;
    // The lead's `phone` as sent, or empty.
    QString rawPhone() const;
    // The lead's stage says Do Not Call, in any letter case.
    bool isDoNotCall() const;
    const QJsonObject &json() const { return _json; }

    // Entries are the same entry when their ids are (two entries without an id never are).
    bool sameEntry(const QueueEntry &other) const { return _id && _id == other._id; }

private:
    QJsonObject _json;
    std::optional<qint64> _id;
};

} // namespace tavro
