#pragma once

#include "models/lead_model.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavro {

// One loaded lead with the texts the list searches and paints, worked out once per load: masking a
// name runs a regular expression, too slow to repeat for every lead on every keystroke.
struct LeadRow {
    LeadModel lead;
    QString fullName;
    QString campaignLower;
    QString categoryLower;
    QString statusLower;
    // Name, company, campaign and category lower-cased, joined by a character no query holds, so
    // one search looks at all four at once and never matches across two.
    QString searchText;

    // `lowered`, when given, keeps each lower-cased campaign, category and stage once for a whole
    // load: they repeat across thousands of leads.
    static LeadRow from(const LeadModel &lead, QHash<QString, QString> *lowered = nullptr);
};

// The three chip filters and the search, as the leads screen holds them. "all" means no filter.
struct LeadsFilter {
    QString status = QStringLiteral("all");
    QString group = QStringLiteral("all");
    QString tag = QStringLiteral("all");
    QString query; // trimmed

    // The four tests in order: stage, group, tag, then the search over the masked name, the raw
    // phone (as stored, so digits hidden on screen still match), company, campaign and category.
    bool accepts(const LeadRow &row) const;
};

// Indexes of the rows the filter keeps, in load order.
QList<int> filterLeadRows(const QList<LeadRow> &rows, const LeadsFilter &filter);
// The same, looking only at `candidates` (ascending indexes): what an earlier filter kept, when
// the new one can only keep fewer (see narrows).
QList<int> filterLeadRows(
    const QList<LeadRow> &rows, const LeadsFilter &filter, const QList<int> &candidates);
// True when every lead `next` keeps is also kept by `previous`: the same chips and a query that
// contains the previous one (typing on).
bool narrows(const LeadsFilter &previous, const LeadsFilter &next);

// The non-empty campaign names (or categories) of all loaded leads, each once under exact
// comparison, sorted by code units: names differing only in case stay two chips.
QStringList distinctGroups(const QList<LeadRow> &rows);
QStringList distinctTagCategories(const QList<LeadRow> &rows);

// What a row shows under the name: company (or "Individual"), masked phone and e-mail, each
// bounded and isolated for direction, so a company name cannot reorder the number beside it.
QString leadSubtitleLine(const LeadModel &lead);
// The masked phone of a lead as a row shows it: a number longer than any real one is cut first.
QString shownMaskedPhone(const LeadModel &lead);

// The stage colour of a badge; unknown stages, "new" among them, are slate.
QColor leadStatusColor(const QString &status);
// "in_progress" -> "IN PROGRESS".
QString leadStatusBadgeText(const QString &status);

} // namespace tavro
