/*
 * Keeps every loaded lead as a prepared LeadRow in _rows, and shows as list rows only the indexes
 * into _rows that the current filter keeps, held in _kept. setLeads replaces everything in one
 * model reset. clear followed by appendLeads grows the list slice by slice, inserting only the new
 * rows that pass the filter. setFilter recomputes _kept from the previous kept set when the new
 * filter only narrows, and from every row otherwise. data and spokenText turn a kept row into its
 * display and accessible text, plus the lead id role.
 */
#include "views/leads/leads_list_model.h"

#include "widgets/shown_text.h"

#include <algorithm>
#include <numeric>

namespace tavro {

LeadsListModel::LeadsListModel(QObject *parent) : QAbstractListModel(parent) { }

void LeadsListModel::setLeads(const QList<LeadModel> &leads)
{
    beginResetModel();
    _rows.clear();
    _rows.reserve(leads.size());
    // A table local to this call, shared by every row of this load and discarded afterwards,
    // unlike _lowered, which lasts across appendLeads slices until clear().
    QHash<QString, QString> lowered;
    for (const LeadModel &lead : leads)
        _rows.append(LeadRow::from(lead, &lowered));
    _kept = filterLeadRows(_rows, _filter);
    endResetModel();
}

void LeadsListModel::clear()
{
    beginResetModel();
    _rows.clear();
    _kept.clear();
    _lowered.clear();
    endResetModel();
}

void LeadsListModel::appendLeads(
    QList<LeadModel>::const_iterator from, QList<LeadModel>::const_iterator to)
{
    // first is the _rows index the first appended lead gets; only the new rows are filtered.
    // Example: 100 rows loaded and a slice of 50 gives all = 100..149.
    const int first = int(_rows.size());
    for (auto it = from; it != to; ++it)
        _rows.append(LeadRow::from(*it, &_lowered));
    QList<int> all(_rows.size() - first);
    std::iota(all.begin(), all.end(), first);
    const QList<int> kept = filterLeadRows(_rows, _filter, all);
    if (kept.isEmpty())
        return;
    // New kept rows go after the visible ones: with 10 shown and 3 kept, rows 10..12 are inserted.
    // The empty case returns first, since an insertion needs last >= first.
    beginInsertRows({}, int(_kept.size()), int(_kept.size() + kept.size() - 1));
    _kept.append(kept);
    endInsertRows();
}

void LeadsListModel::setFilter(const LeadsFilter &filter)
{
    // Typing on can only keep fewer leads: only those kept so far need looking at again.
    const bool narrowing = narrows(_filter, filter);
    _filter = filter;
    _refilter(narrowing);
}

void LeadsListModel::_refilter(bool narrowing)
{
    // Narrowing tests only the indexes in _kept; otherwise every row is tested again.
    QList<int> kept
        = narrowing ? filterLeadRows(_rows, _filter, _kept) : filterLeadRows(_rows, _filter);
    // Not QList's operator==: Qt 6.4 hands memcmp a null pointer when a list is empty (undefined
    // behaviour, reported by the sanitizer build).
    if (std::ranges::equal(kept, _kept))
        return;
    beginResetModel();
    _kept = std::move(kept);
    endResetModel();
}

QList<LeadModel> LeadsListModel::filteredLeads() const
{
    QList<LeadModel> leads;
    leads.reserve(_kept.size());
    for (int index : _kept)
        leads.append(_rows.at(index).lead);
    return leads;
}

int LeadsListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent never has children.
    return parent.isValid() ? 0 : int(_kept.size());
}

QVariant LeadsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _kept.size())
        return {};
    const LeadRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return spokenText(row);
    case LeadIdRole:
        return row.lead.id();
    default:
        return {};
    }
}

QString LeadsListModel::spokenText(const LeadRow &row)
{
    // A company that is missing or empty reads as "Individual".
    QStringList parts { row.fullName, leadStatusBadgeText(row.lead.status()),
        row.lead.company().value_or(QString()).isEmpty() ? QStringLiteral("Individual")
                                                         : *row.lead.company(),
        shownMaskedPhone(row.lead) };
    if (row.lead.email() && !row.lead.email()->isEmpty())
        parts << *row.lead.email();
    if (row.lead.campaignName())
        parts << QStringLiteral("🎯 ") + *row.lead.campaignName();
    if (row.lead.category())
        parts << QStringLiteral("🏷️ ") + *row.lead.category();
    // Each part bounded: a screen reader is handed the row's text on every visit.
    for (QString &part : parts)
        part = shown::line(part);
    return parts.join(QStringLiteral(" • "));
}

} // namespace tavro
