/*
 * Holds one page of history rows as raw JSON and parses each row into a HistoryEntry the first
 * time it is read, then keeps it. Each row also has a cached drawn height and a revision counter.
 * setItems resets all three per-row vectors, replaceItem clears one row, and the busy-id setters
 * bump the revision of each row they touch. revision() combines a page-reset counter with the
 * row's own count, so a delegate can tell when a cached layout is stale.
 */
#include "views/history/history_list_model.h"

#include "models/lead_model.h"
#include "models/shown_values.h"
#include "widgets/shown_text.h"

namespace tavro {

HistoryListModel::HistoryListModel(QObject *parent) : QAbstractListModel(parent) { }

void HistoryListModel::setItems(QList<QJsonObject> items)
{
    beginResetModel();
    _items = std::move(items);
    // The per-row vectors must stay as long as _items, because every accessor indexes them by row.
    _parsed.assign(size_t(_items.size()), std::nullopt);
    _heights.assign(size_t(_items.size()), { 0, 0 });
    _revisions.assign(size_t(_items.size()), 0);
    ++_resets;
    endResetModel();
}

const HistoryEntry &HistoryListModel::entry(int row) const
{
    // entry() is const but fills the mutable parse cache, so row must lie within 0..rowCount()-1.
    std::optional<HistoryEntry> &slot = _parsed[size_t(row)];
    if (!slot)
        slot = HistoryEntry::fromJson(_items.at(row));
    return *slot;
}

int HistoryListModel::rowOfId(qint64 id) const
{
    // The scan parses every row it passes, so the first lookup on a fresh page can parse the whole
    // page.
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
    // Dropping the parsed entry and the height makes both rebuild from the new JSON, and the
    // revision bump makes the delegate lay the row out again.
    _parsed[size_t(row)].reset();
    _heights[size_t(row)] = { 0, 0 };
    ++_revisions[size_t(row)];
    emit dataChanged(index(row), index(row));
}

void HistoryListModel::_changedId(const std::optional<qint64> &id)
{
    if (!id)
        return;
    const int row = rowOfId(*id);
    if (row >= 0) {
        ++_revisions[size_t(row)];
        emit dataChanged(index(row), index(row));
    }
}

void HistoryListModel::setCallingId(std::optional<qint64> id)
{
    // After the swap, id holds the previous busy id, so both the row losing the state and the row
    // gaining it repaint. For example, moving from 5 to 9 refreshes the rows of 5 and 9.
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

quint64 HistoryListModel::revision(int row) const
{
    const quint32 own = row >= 0 && size_t(row) < _revisions.size() ? _revisions[size_t(row)] : 0;
    // The reset count fills the high 32 bits, so every row's value changes on a new page even
    // where its own count matches. For example, reset 2 and own 3 give 0x200000003.
    return (quint64(_resets) << 32) | own;
}

std::optional<int> HistoryListModel::cachedHeight(int row, int width) const
{
    // A height is returned only for the exact width it was measured at. Cleared slots hold width
    // 0, which no positive width matches.
    if (row < 0 || size_t(row) >= _heights.size() || _heights[size_t(row)].first != width)
        return std::nullopt;
    return _heights[size_t(row)].second;
}

void HistoryListModel::cacheHeight(int row, int width, int height) const
{
    if (row >= 0 && size_t(row) < _heights.size())
        _heights[size_t(row)] = { width, height };
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so child indexes have no rows.
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _items.size())
        return {};
    const HistoryEntry &e = entry(index.row());
    switch (role) {
    // Both roles give the same one-line summary, with the phone masked and the notes masked and
    // capped at shown::kBlockChars.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Bounded as the row draws it: a screen reader asks for this on every visit.
        QString text = QStringLiteral("%1, %2%6 • Source: %3, %4, ⏱ %5")
                           .arg(shown::line(e.leadName), shownvalue::maskedNumber(e.leadPhone),
                               shown::line(e.sourceLabel()), shown::line(e.badgeText()),
                               HistoryEntry::formatDuration(e.durationSeconds),
                               e.calledAt ? QStringLiteral(" • ") + e.calledAtText() : QString());
        text += QStringLiteral(", Discussion Notes: %1")
                    .arg(e.notes.isEmpty() ? QStringLiteral("No discussion notes logged yet.")
                                           : shownvalue::maskedText(e.notes, shown::kBlockChars));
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
