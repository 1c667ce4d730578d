#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace tavro::server {

class JsonFields;

// The lead fields a request may set. A field the request left out stays unset here; an empty
// optional text means "clear it".
struct LeadInput {
    std::optional<QString> firstName, lastName, phone, alternatePhone, email, company, category,
        status, notes, source;
    std::optional<qint64> leadScore;
    std::optional<qint64> campaignId;
};

// Reads and validates lead fields. Creating needs first_name and phone; an update checks only what
// it sends, but may not blank those two. Problems are recorded in fields.
LeadInput readLeadInput(JsonFields &fields, bool creating);

// NULL for an empty optional text, so "" and "absent" read the same everywhere.
QVariant nullIfEmpty(const std::optional<QString> &text);

} // namespace tavro::server
