#include "views/queue/queue_list_model.h"

namespace tavro {

QueueListModel::QueueListModel(QObject *parent) : QAbstractListModel(parent) { }

void QueueListModel::setEntries(QList<QueueEntry> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
}

void QueueListModel::setCallingLeadId(std::optional<qint64> leadId)
{
    if (_callingLeadId == leadId)
        return;
    _callingLeadId = leadId;
    if (!_entries.isEmpty())
        emit dataChanged(
            index(0), index(int(_entries.size()) - 1), { CallingRole, Qt::DisplayRole });
}

QString QueueListModel::initialOf(const LeadModel &lead)
{
    const QString first = lead.firstName();
    return first.isEmpty() ? QStringLiteral("L") : first.left(1).toUpper();
}

QString QueueListModel::detailOf(const LeadModel &lead)
{
    const QString company = lead.company().value_or(QString()).trimmed();
    return QStringLiteral("%1 • %2").arg(
        company.isEmpty() ? QStringLiteral("Individual Client") : company,
        LeadModel::maskNumber(lead.phone()));
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const QueueEntry &entry = _entries.at(index.row());
    switch (role) {
    case EntryIdRole: {
        const std::optional<qint64> id = entry.id();
        return id ? QVariant(*id) : QVariant();
    }
    default:
        break;
    }
    const LeadModel lead = entry.lead();
    const bool calling = _callingLeadId && *_callingLeadId == lead.id();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1, %2, %3")
            .arg(lead.fullName(), detailOf(lead),
                calling ? QStringLiteral("Calling...") : QStringLiteral("Call Lead"));
    case LeadRole:
        return QVariant::fromValue(lead);
    case InitialRole:
        return initialOf(lead);
    case NameRole:
        return lead.fullName();
    case DetailRole:
        return detailOf(lead);
    case CallingRole:
        return calling;
    default:
        return {};
    }
}

} // namespace tavro
