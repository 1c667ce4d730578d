#pragma once

#include "views/leads/leads_filter.h"

#include <QAbstractListModel>
#include <QList>

namespace tavro {

// The leads the screen's filters keep, one row each, over the loaded list. Filtering swaps the row
// indexes only; the loaded leads and their prepared texts stay as they are.
class LeadsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LeadRowRole = Qt::UserRole + 1, LeadIdRole };

    explicit LeadsListModel(QObject *parent = nullptr);

    // Replaces the loaded list; the filter in force applies to it.
    void setLeads(const QList<LeadModel> &leads);
    // A load handed over in slices: clear() once, then appendLeads() for each slice; the rows the
    // filter keeps are inserted as they come.
    void clear();
    void appendLeads(QList<LeadModel>::const_iterator from, QList<LeadModel>::const_iterator to);
    void setFilter(const LeadsFilter &filter);
    const LeadsFilter &filter() const { return _filter; }

    const QList<LeadRow> &allRows() const { return _rows; }
    const LeadRow &rowAt(int row) const { return _rows.at(_kept.at(row)); }
    QList<LeadModel> filteredLeads() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // What a screen reader says for the row: name, stage, company, masked phone, tags.
    static QString spokenText(const LeadRow &row);

private:
    void _refilter(bool narrowing);

    QList<LeadRow> _rows;
    QList<int> _kept;
    // Lower-cased campaigns, categories and stages of the load being appended.
    QHash<QString, QString> _lowered;
    LeadsFilter _filter;
};

} // namespace tavro
