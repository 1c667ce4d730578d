/*
 * Bounds server values before they are shown. Texts and numbers are cut to a character limit
 * before masking, so the masking work stays small, and scores and call lengths outside their
 * possible range become absent. cutAt keeps every cut from splitting a surrogate pair.
 */
#include "models/shown_values.h"

#include "models/lead_model.h"

namespace tavro::shownvalue {

namespace {

// How far past the cut the masking looks: longer than any run of digits it would leave partly
// shown (a longer run is masked whatever its end).
constexpr int kMaskMargin = 64;
// One day in seconds: the longest call length shown as a number.
constexpr qint64 kLongestCallSeconds = 24 * 60 * 60;

// Moves the cut back by one when it would fall between the halves of a surrogate pair, so the kept
// text may be one character shorter than asked.
qsizetype cutAt(const QString &text, qsizetype at)
{
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate())
        --at;
    return at;
}

} // namespace

QString maskedNumber(const QString &number, int maxChars)
{
    if (number.size() <= maxChars)
        return LeadModel::maskNumber(number);
    return LeadModel::maskNumber(number.left(cutAt(number, maxChars)));
}

QString maskedText(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return LeadModel::maskNumbersInText(text);
    // Masks up to kMaskMargin characters past the cut, so digits straddling it are masked as one
    // number. With maxChars 10, the first 74 characters are masked.
    const QString masked
        = LeadModel::maskNumbersInText(text.left(cutAt(text, qsizetype(maxChars) + kMaskMargin)));
    // Masking can shorten the text, so the result may already fit. The ellipsis is still added,
    // because the input was longer.
    if (masked.size() <= maxChars)
        return masked + QStringLiteral("…");
    return masked.left(cutAt(masked, maxChars)) + QStringLiteral("…");
}

LeadModel shownLead(const LeadModel &lead, int maxChars)
{
    const auto cut = [maxChars](const QString &text) {
        // Only the texts are cut; the id and score pass through unchanged, and the phone is cut
        // but not masked.
        return text.size() <= maxChars ? text : text.left(cutAt(text, maxChars));
    };
    const auto cutOptional = [&cut](const std::optional<QString> &text) {
        return text ? std::optional<QString>(cut(*text)) : std::nullopt;
    };
    LeadModel::Details details;
    details.lastName = cutOptional(lead.lastName());
    details.company = cutOptional(lead.company());
    details.alternatePhone = cutOptional(lead.alternatePhone());
    details.email = cutOptional(lead.email());
    details.campaignName = cutOptional(lead.campaignName());
    details.category = cutOptional(lead.category());
    return LeadModel(lead.id(), cut(lead.firstName()), cut(lead.phone()), cut(lead.status()),
        lead.leadScore(), details);
}

std::optional<qint64> leadScore(qint64 score)
{
    if (score < 0 || score > 100)
        return std::nullopt;
    return score;
}

std::optional<qint64> callSeconds(qint64 seconds)
{
    // Both ends are inclusive: 0 and 86400 are kept, while -1 and 86401 become absent.
    if (seconds < 0 || seconds > kLongestCallSeconds)
        return std::nullopt;
    return seconds;
}

} // namespace tavro::shownvalue
