/*
 * Serves queue entries to a list view. Each row's initial, name and detail texts are built on
 * first read and cached per row. setEntries replaces the entries and empties the cache in one
 * model reset, which keeps one cache slot per entry. setCallingLeadId marks the row whose lead id
 * matches and signals only the calling and display roles, because the cached texts do not depend
 * on it.
 */
#include "views/queue/queue_list_model.h"

#include "models/shown_values.h"
#include "widgets/shown_text.h"

namespace tavro {

QueueListModel::QueueListModel(QObject *parent) : QAbstractListModel(parent) { }

void QueueListModel::setEntries(QList<QueueEntry> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    // One empty slot per entry; _shown fills a slot the first time its row is read.
    _shownRows.assign(size_t(_entries.size()), std::nullopt);
    endResetModel();
}

void QueueListModel::setCallingLeadId(std::optional<qint64> leadId)
{
    // Setting the same id again, or nullopt twice, emits nothing.
    if (_callingLeadId == leadId)
        return;
    _callingLeadId = leadId;
    // An empty list is skipped, since index(0) to index(-1) would not be a valid range.
    if (!_entries.isEmpty())
        emit dataChanged(
            index(0), index(int(_entries.size()) - 1), { CallingRole, Qt::DisplayRole });
}

QString QueueListModel::initialOf(const LeadModel &lead)
{
    const QString first = lead.firstName();
    // With no first name the initial is "L"; otherwise it is the first character upper-cased, so
    // "jo" gives "J".
    return first.isEmpty() ? QStringLiteral("L") : first.left(1).toUpper();
}

QString QueueListModel::detailOf(const LeadModel &lead)
{
    // Each field isolated: a company name cannot reorder the number beside it.
    const QString company = lead.company().value_or(QString()).trimmed();
    // A missing or blank company reads "Individual Client", and the phone is always masked, giving
    // "<company> • <masked number>".
    return shown::joinedLine({ company.isEmpty() ? QStringLiteral("Individual Client") : company,
                                 shownvalue::maskedNumber(lead.phone()) },
        QStringLiteral(" • "));
}

// row must already be in range, which data() checks before calling.
const QueueListModel::Shown &QueueListModel::_shown(int row) const
{
    std::optional<Shown> &slot = _shownRows[size_t(row)];
    if (!slot) {
        const LeadModel lead = _entries.at(row).lead();
        slot = Shown { lead.id(), initialOf(lead), shown::line(lead.fullName()), detailOf(lead) };
    }
    return *slot;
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
    // The id is answered before _shown, so id lookups never build a row's texts. An entry without
    // an id gives an empty QVariant.
    case EntryIdRole: {
        const std::optional<qint64> id = entry.id();
        return id ? QVariant(*id) : QVariant();
    }
    default:
        break;
    }
    const Shown &texts = _shown(index.row());
    const bool calling = _callingLeadId && *_callingLeadId == texts.leadId;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Example: the calling row reads "<name>, <detail>, Calling..."; every other row ends in
        // "Call Lead".
        return QStringLiteral("%1, %2, %3")
            .arg(texts.name, texts.detail,
                calling ? QStringLiteral("Calling...") : QStringLiteral("Call Lead"));
    case LeadRole:
        return QVariant::fromValue(entry.lead());
    case InitialRole:
        return texts.initial;
    case NameRole:
        return texts.name;
    case DetailRole:
        return texts.detail;
    case CallingRole:
        return calling;
    default:
        return {};
    }
}

} // namespace tavro
