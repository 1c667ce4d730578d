#pragma once

#include "models/scheduled_call_model.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

namespace tavro {

// Date texts of the scheduler: program data with fixed patterns, never the locale's.
namespace scheduler_text {
// "⏱ Time: 5/3/2026 at 09:05", the fields as the record holds them.
QString rowTime(const QDateTime &when);
// "2026-03-05 09:05" in local time.
QString bookingTime(const QDateTime &when);
// "2026-03-05T09:05:00.000" in local time, no zone designator.
QString isoLocal(const QDateTime &when);
// The badge of a record: "Overdue", "Due Now" or "Scheduled".
QString badge(const ScheduledCallModel &call);
} // namespace scheduler_text

// The booked callbacks of the last load, in server order.
class SchedulerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CallRole = Qt::UserRole + 1, DialingRole };

    explicit SchedulerListModel(QObject *parent = nullptr);

    void setCalls(const QList<ScheduledCallModel> &calls);
    const QList<ScheduledCallModel> &calls() const { return _calls; }
    // The lead whose call is being set up; its rows show "Calling...".
    void setDialingLeadId(std::optional<qint64> leadId);
    std::optional<qint64> dialingLeadId() const { return _dialingLeadId; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ScheduledCallModel> _calls;
    std::optional<qint64> _dialingLeadId;
};

} // namespace tavro
