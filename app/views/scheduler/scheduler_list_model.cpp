/*
 * Turns scheduled-call records into list rows: scheduler_text formats the times and the status
 * badge, and SchedulerListModel holds the last loaded list and answers a display text, the record
 * itself and a dialing flag for each row. setCalls swaps the whole list with a reset, while
 * setDialingLeadId signals only the rows whose dialing state flips.
 */
#include "views/scheduler/scheduler_list_model.h"

#include "models/shown_values.h"
#include "widgets/shown_text.h"

namespace tavro {

namespace scheduler_text {

// No conversion to local time happens here, unlike the two formats below; day and month go through
// integer arg and are not zero-padded, while HH:mm pads the hour.
QString rowTime(const QDateTime &when)
{
    const QDate date = when.date();
    return QStringLiteral("⏱ Time: %1/%2/%3 at %4")
        .arg(date.day())
        .arg(date.month())
        .arg(date.year())
        .arg(when.time().toString(QStringLiteral("HH:mm")));
}

QString bookingTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString isoLocal(const QDateTime &when)
{
    // QDateTime holds milliseconds, so the microsecond digits are always zero and never written.
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString badge(const ScheduledCallModel &call)
{
    // Overdue wins inside the due window: "Due Now" is only for times still to come.
    if (call.isOverdue())
        return QStringLiteral("Overdue");
    if (call.isDueNow())
        return QStringLiteral("Due Now");
    return QStringLiteral("Scheduled");
}

} // namespace scheduler_text

SchedulerListModel::SchedulerListModel(QObject *parent) : QAbstractListModel(parent) { }

void SchedulerListModel::setCalls(const QList<ScheduledCallModel> &calls)
{
    // A reset instead of row inserts or removals, because the new list can differ in every row.
    beginResetModel();
    _calls = calls;
    endResetModel();
}

void SchedulerListModel::setDialingLeadId(std::optional<qint64> leadId)
{
    // Equal ids, including both empty, change nothing and emit no signal.
    if (_dialingLeadId == leadId)
        return;
    const std::optional<qint64> before = _dialingLeadId;
    _dialingLeadId = leadId;
    // Rows of the old lead (now off) and of the new one (now on) are both refreshed; with before 7
    // and leadId 9, every row of lead 7 or 9 emits a DialingRole change and rows without a lead
    // are skipped.
    for (int row = 0; row < _calls.size(); ++row) {
        const std::optional<LeadModel> lead = _calls.at(row).lead();
        if (lead && (lead->id() == before || lead->id() == leadId))
            emit dataChanged(index(row), index(row), { DialingRole });
    }
}

int SchedulerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_calls.size());
}

QVariant SchedulerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _calls.size())
        return {};
    const ScheduledCallModel &call = _calls.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const std::optional<LeadModel> lead = call.lead();
        return QStringLiteral("%1, %2, %3, Purpose: %4, %5")
            .arg(lead ? shown::line(lead->fullName()) : QStringLiteral("Contact"),
                scheduler_text::badge(call),
                lead ? shownvalue::maskedNumber(lead->phone()) : QStringLiteral("No phone"),
                shown::line(call.title()), scheduler_text::rowTime(call.scheduledAt()));
    }
    case CallRole:
        return QVariant::fromValue(call);
    case DialingRole: {
        const std::optional<LeadModel> lead = call.lead();
        // False when nothing is dialing or the row has no lead.
        return lead && _dialingLeadId == lead->id();
    }
    default:
        return {};
    }
}

} // namespace tavro
