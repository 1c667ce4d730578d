/*
 * Turns each lead into a row whose compared fields are lowered once, then decides which rows a
 * filter keeps and which group and tag choices the rows offer. LeadRow::from caches the lowered
 * name, company, campaign, category and status. accepts checks stage, group and tag against those,
 * then runs the search. filterLeadRows returns the kept rows' indexes, so callers map back into
 * the full list. The distinct helpers list each non-empty campaign or category once, sorted.
 * Status colour and badge text depend on the status key alone.
 */
#include "views/leads_filter.h"

#include "widgets/theme.h"

#include <QSet>
#include <algorithm>

namespace tavro {

namespace {

const QString kAll = QStringLiteral("all");

QString lowerOrEmpty(const std::optional<QString> &value)
{
    return value ? value->toLower() : QString();
}

// Only the exact literal "all" matches every value, even an empty one. Any other choice matches
// case-insensitively, e.g. "Gold" matches a category "gold".
bool matchesChoice(const QString &choice, const QString &valueLower)
{
    return choice == kAll || valueLower == choice.toLower();
}

QStringList distinctSorted(
    const QList<LeadRow> &rows, std::optional<QString> (LeadModel::*field)() const)
{
    QSet<QString> seen;
    QStringList values;
    for (const LeadRow &row : rows) {
        const std::optional<QString> value = (row.lead.*field)();
        // Duplicates are dropped by exact text, so "VIP" and "vip" both appear.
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

LeadRow LeadRow::from(const LeadModel &lead)
{
    LeadRow row;
    row.lead = lead;
    row.fullName = lead.fullName();
    row.maskedPhone = lead.maskedPhone();
    row.fullNameLower = row.fullName.toLower();
    row.companyLower = lowerOrEmpty(lead.company());
    row.campaignLower = lowerOrEmpty(lead.campaignName());
    row.categoryLower = lowerOrEmpty(lead.category());
    row.statusLower = lead.status().toLower();
    return row;
}

bool LeadsFilter::accepts(const LeadRow &row) const
{
    if (!matchesChoice(status, row.statusLower))
        return false;
    if (!matchesChoice(group, row.campaignLower))
        return false;
    if (!matchesChoice(tag, row.categoryLower))
        return false;
    if (query.isEmpty())
        return true;
    const QString q = query.toLower();
    // The phone is searched with the query as typed, not lowered.
    return row.fullNameLower.contains(q) || row.lead.phone().contains(query)
        || row.companyLower.contains(q) || row.campaignLower.contains(q)
        || row.categoryLower.contains(q);
}

QList<int> filterLeadRows(const QList<LeadRow> &rows, const LeadsFilter &filter)
{
    QList<int> kept;
    kept.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        if (filter.accepts(rows.at(i)))
            kept.append(i);
    }
    return kept;
}

QStringList distinctGroups(const QList<LeadRow> &rows)
{
    return distinctSorted(rows, &LeadModel::campaignName);
}

QStringList distinctTagCategories(const QList<LeadRow> &rows)
{
    return distinctSorted(rows, &LeadModel::category);
}

QColor leadStatusColor(const QString &status)
{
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

// For example, "in_progress" becomes "IN PROGRESS".
QString leadStatusBadgeText(const QString &status)
{
    return status.toUpper().replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace tavro
