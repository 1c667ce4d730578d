#pragma once

#include "models/lead_model.h"

#include <QString>
#include <optional>

// Values from the server made fit to show: masked numbers and texts at a bounded length, and
// numbers checked against what they can mean. Whatever the server sends, what reaches the screen
// is short enough to lay out at once and never claims a value that cannot be true.
namespace tavro::shownvalue {

// A phone number masked as LeadModel::maskNumber does, read from at most `maxChars` of it: no
// phone number is longer, and masking a megabyte on every paint would stall the window.
QString maskedNumber(const QString &number, int maxChars = 200);

// A text with its numbers masked (LeadModel::maskNumbersInText), at most `maxChars` characters of
// it, cut with "…". The masking looks past the cut, so a number cut in two is still masked.
QString maskedText(const QString &text, int maxChars);

// The lead with its texts (names, company, campaign, category, e-mail) cut to `maxChars` each,
// for what is worked out from them only to be shown (a greeting in a pitch script, a header):
// masking and laying out a megabyte name takes long, a line of it does not.
LeadModel shownLead(const LeadModel &lead, int maxChars = 200);

// A lead score (0 to 100); absent for anything else, which is shown as unknown.
std::optional<qint64> leadScore(qint64 score);
// The length of one call in seconds (0 to a day); absent for anything else, shown as unknown.
std::optional<qint64> callSeconds(qint64 seconds);

// The word shown for a number that cannot be true.
inline const QString kUnknown = QStringLiteral("unknown");

} // namespace tavro::shownvalue
