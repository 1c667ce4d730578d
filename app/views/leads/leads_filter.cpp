/*
 * Prepares loaded leads for quick filtering and supplies the texts and colours a lead row shows.
 * LeadRow::from computes, once per lead, the shown name, the lower-cased campaign, category and
 * status, and one joined search text. PreparedFilter lowers the filter's texts once and tests each
 * row by status, group, tag and then the query. filterLeadRows applies that test to every row, or
 * only to an earlier result when narrows reports that the new filter can keep no more. The
 * remaining helpers build the chip lists, the subtitle line and the badge text and colour.
 */
#include "views/leads/leads_filter.h"

#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QSet>
#include <algorithm>

namespace tavro {

namespace {

// Compared exactly and with case, so "All" counts as a real filter value.
const QString kAll = QStringLiteral("all");
// A control character: a query typed or pasted into the search field cannot hold it.
constexpr QChar kFieldSeparator(0x1F);

// Takes a member-function pointer so one routine serves both campaigns and categories. The first
// occurrence of each value is kept, and missing or empty values are skipped.
QStringList distinctSorted(
    const QList<LeadRow> &rows, std::optional<QString> (LeadModel::*field)() const)
{
    QSet<QString> seen;
    QStringList values;
    for (const LeadRow &row : rows) {
        const std::optional<QString> value = (row.lead.*field)();
        if (!value || value->isEmpty() || seen.contains(*value))
            continue;
        seen.insert(*value);
        values.append(*value);
    }
    // QString's operator< compares UTF-16 code units, without locale or case folding.
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

namespace {

// Without a cache the text is lowered on every call. With one, each distinct original text is
// lowered once: "Sales" and "SALES" become two entries, both mapping to "sales".
QString loweredOnce(const QString &text, QHash<QString, QString> *lowered)
{
    if (!lowered)
        return text.toLower();
    auto it = lowered->constFind(text);
    if (it == lowered->cend())
        it = lowered->insert(text, text.toLower());
    return *it;
}

// An absent field lowers to an empty string.
QString loweredOnce(const std::optional<QString> &text, QHash<QString, QString> *lowered)
{
    return text ? loweredOnce(*text, lowered) : QString();
}

// Nearly all lead texts are ASCII, where lowering is A-Z alone; anything else takes the full
// Unicode rules.
QString lowerInPlace(QString &&text)
{
    // data() gives a private, writable buffer, so changing it cannot affect another string sharing
    // the text.
    char16_t *unit = reinterpret_cast<char16_t *>(text.data());
    const char16_t *end = unit + text.size();
    for (char16_t *at = unit; at != end; ++at) {
        // A single unit at or above 0x80 sends the whole string to the full Unicode lowering,
        // which covers accented letters and surrogate pairs.
        if (*at >= 0x80)
            return std::move(text).toLower();
    }
    for (; unit != end; ++unit) {
        // 'M' (0x4D) plus 0x20 becomes 'm' (0x6D).
        if (*unit >= u'A' && *unit <= u'Z')
            *unit = char16_t(*unit + (u'a' - u'A'));
    }
    return std::move(text);
}

} // namespace

LeadRow LeadRow::from(const LeadModel &lead, QHash<QString, QString> *lowered)
{
    LeadRow row;
    row.lead = lead;
    // Masking only changes runs of seven or more digits; a name with fewer digits (nearly every
    // name) is its own masked form, and skipping the regular expression keeps large loads fast.
    // Built in one allocation: this runs for every lead of a load.
    const QString &first = lead.firstName();
    const QString last = lead.lastName().value_or(QString());
    QString joined;
    joined.reserve(first.size() + 1 + last.size());
    joined.append(first).append(QLatin1Char(' ')).append(last);
    // Trimming drops the space left by a missing last name: "Ana" + " " + "" gives "Ana".
    joined = std::move(joined).trimmed();
    int digits = 0;
    for (const QChar c : joined)
        digits += c.isDigit() ? 1 : 0;
    // "Room 1234567" holds seven digits, so it takes lead.fullName() instead of the joined text.
    row.fullName = digits < 7 ? joined : lead.fullName();
    row.campaignLower = loweredOnce(lead.campaignName(), lowered);
    row.categoryLower = loweredOnce(lead.category(), lowered);
    row.statusLower = loweredOnce(lead.status(), lowered);
    // Case changes one character at a time and the separator has no case: the joined text is
    // lowered in place, one allocation per lead.
    const QString company = lead.company().value_or(QString());
    QString search;
    // The 3 makes room for the three separators.
    search.reserve(row.fullName.size() + company.size() + row.campaignLower.size()
        + row.categoryLower.size() + 3);
    search.append(row.fullName)
        .append(kFieldSeparator)
        .append(company)
        .append(kFieldSeparator)
        .append(row.campaignLower)
        .append(kFieldSeparator)
        .append(row.categoryLower);
    // The name and company are still in mixed case at this point; campaign and category are
    // already lower case, and lowering them again leaves them unchanged.
    row.searchText = lowerInPlace(std::move(search));
    return row;
}

namespace {

// The filter with its texts lower-cased once, not once per lead.
struct PreparedFilter {
    bool anyStatus, anyGroup, anyTag;
    QString status, group, tag, query, queryLower;
    bool queryHasSeparator;

    // The "all" tests compare the raw text before lowering, so the three kinds of filter behave
    // alike.
    explicit PreparedFilter(const LeadsFilter &filter)
        : anyStatus(filter.status == kAll),
          anyGroup(filter.group == kAll),
          anyTag(filter.tag == kAll),
          status(filter.status.toLower()),
          group(filter.group.toLower()),
          tag(filter.tag.toLower()),
          query(filter.query),
          queryLower(filter.query.toLower()),
          queryHasSeparator(filter.query.contains(kFieldSeparator))
    { }

    bool accepts(const LeadRow &row) const
    {
        if (!anyStatus && row.statusLower != status)
            return false;
        if (!anyGroup && row.campaignLower != group)
            return false;
        if (!anyTag && row.categoryLower != tag)
            return false;
        if (query.isEmpty())
            return true;
        // A query holding the separator could only match across two fields, so it is rejected
        // outright.
        if (queryHasSeparator)
            return false;
        // The phone is matched against the query as typed, with case, while the search text is
        // matched against its lower-cased form.
        return row.searchText.contains(queryLower) || row.lead.phone().contains(query);
    }
};

} // namespace

// Prepares the filter anew on each call; for many rows, filterLeadRows prepares it only once.
bool LeadsFilter::accepts(const LeadRow &row) const
{
    return PreparedFilter(*this).accepts(row);
}

QList<int> filterLeadRows(const QList<LeadRow> &rows, const LeadsFilter &filter)
{
    const PreparedFilter prepared(filter);
    QList<int> kept;
    kept.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        if (prepared.accepts(rows.at(i)))
            kept.append(i);
    }
    return kept;
}

QList<int> filterLeadRows(
    const QList<LeadRow> &rows, const LeadsFilter &filter, const QList<int> &candidates)
{
    const PreparedFilter prepared(filter);
    QList<int> kept;
    kept.reserve(candidates.size());
    for (int index : candidates) {
        // Out-of-range candidates are dropped, and the given order is kept.
        if (index >= 0 && index < rows.size() && prepared.accepts(rows.at(index)))
            kept.append(index);
    }
    return kept;
}

bool narrows(const LeadsFilter &previous, const LeadsFilter &next)
{
    // Chip values must match exactly. An empty previous query is contained in any query, so typing
    // "ana" and then "anab" narrows each time.
    return previous.status == next.status && previous.group == next.group
        && previous.tag == next.tag && next.query.contains(previous.query);
}

QStringList distinctGroups(const QList<LeadRow> &rows)
{
    return distinctSorted(rows, &LeadModel::campaignName);
}

QStringList distinctTagCategories(const QList<LeadRow> &rows)
{
    return distinctSorted(rows, &LeadModel::category);
}

QString shownMaskedPhone(const LeadModel &lead)
{
    const QString &phone = lead.phone();
    // A phone at or under the line limit is masked as it is; a longer one is cut to the limit
    // first and then masked.
    if (phone.size() <= shown::kLineChars)
        return lead.maskedPhone();
    return shown::line(LeadModel::maskNumber(phone.left(shown::kLineChars)));
}

QString leadSubtitleLine(const LeadModel &lead)
{
    const QString company = lead.company().value_or(QString());
    // An empty or missing company shows as "Individual", and an empty e-mail is left out.
    QStringList fields { company.isEmpty() ? QStringLiteral("Individual") : company,
        shownMaskedPhone(lead) };
    if (lead.email() && !lead.email()->isEmpty())
        fields << *lead.email();
    return shown::joinedLine(fields, QStringLiteral(" • "));
}

QColor leadStatusColor(const QString &status)
{
    // Matching ignores case, so "DNC" and "dnc" are both red.
    const QString key = status.toLower();
    QRgb colour = theme::slate500;
    if (key == QLatin1String("converted"))
        colour = theme::green600;
    else if (key == QLatin1String("qualified"))
        colour = theme::deepOrange;
    else if (key == QLatin1String("in_progress"))
        colour = theme::amber600;
    else if (key == QLatin1String("contacted"))
        colour = theme::sky600;
    else if (key == QLatin1String("dnc"))
        colour = theme::red600;
    return theme::color(colour);
}

QString leadStatusBadgeText(const QString &status)
{
    // Every underscore becomes a space, so "a_b_c" shows as "A B C".
    return status.toUpper().replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace tavro
