/*
 * Holds the filtered list of threads behind the messages screen's thread view. setThreads replaces
 * the rows wholesale with a model reset, keeping the service's order and leaving out threads that
 * do not match. setSelectedId marks the open thread by id rather than by row, so the mark follows
 * the thread across resets and only the rows that change are repainted. data serves the display
 * text, the accessible text and the custom roles that the row delegate paints from.
 */
#include "views/messages/thread_list_model.h"

#include "models/iso_date_time.h"
#include "models/lead_model.h"
#include "models/shown_values.h"
#include "widgets/avatar.h"
#include "widgets/shown_text.h"

#include <QLocale>

namespace tavro {

ThreadListModel::ThreadListModel(QObject *parent) : QAbstractListModel(parent) { }

bool ThreadListModel::matches(const ConversationThread &thread, const QString &query)
{
    if (query.isEmpty())
        return true;
    // The phone is compared as typed: "987" finds a stored "+91 98765..." only where those digits
    // stand together, and the query is neither trimmed nor reduced to digits.
    return thread.contactName().toLower().contains(query.toLower())
        || thread.phoneNumber().contains(query);
}

void ThreadListModel::setThreads(const QList<ConversationThread> &threads, const QString &query)
{
    QList<ConversationThread> shown;
    if (query.isEmpty()) {
        // With an empty query the list is copied whole, without calling matches for each thread.
        shown = threads;
    } else {
        for (const ConversationThread &thread : threads) {
            if (matches(thread, query))
                shown.append(thread);
        }
    }
    // Uses a reset rather than row inserts or removals, because the new list may differ anywhere.
    beginResetModel();
    _shown = std::move(shown);
    endResetModel();
}

void ThreadListModel::setSelectedId(std::optional<qint64> id)
{
    // An unchanged id repaints nothing.
    if (_selectedId == id)
        return;
    const std::optional<qint64> before = _selectedId;
    _selectedId = id;
    // Only the previous and the new selected rows get dataChanged for SelectedRole. An empty
    // optional compares unequal to every id, so it matches no row.
    for (int row = 0; row < _shown.size(); ++row) {
        const qint64 rowId = _shown.at(row).id();
        if (rowId == before || rowId == id)
            emit dataChanged(index(row), index(row), { SelectedRole });
    }
}

int ThreadListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant ThreadListModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index that outlived a reset which shrank the list.
    if (!index.isValid() || index.row() >= _shown.size())
        return {};
    const ConversationThread &thread = _shown.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return shown::line(shownvalue::maskedText(thread.contactName(), shown::kLineChars));
    case Qt::AccessibleTextRole:
        // Uses the same masked name as the display role, so the accessible text reveals no more of
        // it.
        return QStringLiteral("%1, %2, %3")
            .arg(shown::line(shownvalue::maskedText(thread.contactName(), shown::kLineChars)),
                shortTimeText(thread.lastTimestamp()), shown::line(thread.lastMessage()));
    case ThreadRole:
        return QVariant::fromValue(thread);
    case SelectedRole:
        // False for every row when nothing is selected.
        return _selectedId == thread.id();
    case InitialRole:
        return Avatar::initialOf(thread.contactName());
    case TimeRole:
        return shortTimeText(thread.lastTimestamp());
    case PreviewRole:
        // Only the first line: a long message must not cost a full layout in a one-line row.
        return shown::line(thread.lastMessage().left(200).section(QLatin1Char('\n'), 0, 0));
    default:
        return {};
    }
}

} // namespace tavro
