/*
 * Holds one page of history items as raw JSON and parses each into a HistoryEntry the first time a
 * row is read, caching it in _parsed, which runs parallel to _items. It also keeps three optional
 * ids for the calls being placed, played or analyzed and reports them through roles; changing one
 * repaints only the old and new rows.
 */
#include "views/history_list_model.h"

#include "models/lead_model.h"

namespace tavro {

HistoryListModel::HistoryListModel(QObject *parent) : QAbstractListModel(parent) { }

void HistoryListModel::setItems(QList<QJsonObject> items)
{
    beginResetModel();
    _items = std::move(items);
    // One empty slot per item; entry() fills each on first use.
    _parsed.assign(size_t(_items.size()), std::nullopt);
    endResetModel();
}

const HistoryEntry &HistoryListModel::entry(int row) const
{
    // The row is not checked here: callers must pass a valid row.
    std::optional<HistoryEntry> &slot = _parsed[size_t(row)];
    if (!slot)
        slot = HistoryEntry::fromJson(_items.at(row));
    return *slot;
}

int HistoryListModel::rowOfId(qint64 id) const
{
    // Scans rows in order, parsing any not yet parsed, and returns the first match.
    for (int row = 0; row < _items.size(); ++row) {
        if (entry(row).id == id)
            return row;
    }
    return -1;
}

void HistoryListModel::replaceItem(int row, const QJsonObject &item)
{
    if (row < 0 || row >= _items.size())
        return;
    _items[row] = item;
    // Clears the cached parse so the next entry() reads the new JSON.
    _parsed[size_t(row)].reset();
    emit dataChanged(index(row), index(row));
}

void HistoryListModel::_changedId(const std::optional<qint64> &id)
{
    if (!id)
        return;
    const int row = rowOfId(*id);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void HistoryListModel::setCallingId(std::optional<qint64> id)
{
    // After the swap, id holds the previous value, so the previously marked row and the newly
    // marked row both repaint.
    std::swap(_callingId, id);
    _changedId(id);
    _changedId(_callingId);
}

void HistoryListModel::setPlayingId(std::optional<qint64> id)
{
    std::swap(_playingId, id);
    _changedId(id);
    _changedId(_playingId);
}

void HistoryListModel::setTranscribingId(std::optional<qint64> id)
{
    std::swap(_transcribingId, id);
    _changedId(id);
    _changedId(_transcribingId);
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: items have no children.
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _items.size())
        return {};
    const HistoryEntry &e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Screen readers get the same text as display, with the phone number masked and any
        // numbers in the notes masked.
        QString text = QStringLiteral("%1, %2 • Source: %3, %4, ⏱ %5")
                           .arg(e.leadName, LeadModel::maskNumber(e.leadPhone), e.source,
                               e.badgeText(), HistoryEntry::formatDuration(e.durationSeconds));
        text += QStringLiteral(", Discussion Notes: %1")
                    .arg(e.notes.isEmpty() ? QStringLiteral("No discussion notes logged yet.")
                                           : LeadModel::maskNumbersInText(e.notes));
        return text;
    }
    case CallingRole:
        return isCalling(e);
    case PlayingRole:
        return isPlaying(e);
    case TranscribingRole:
        return isTranscribing(e);
    default:
        return {};
    }
}

} // namespace tavro
