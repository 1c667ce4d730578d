#pragma once

#include "models/lead_model.h"
#include "models/queue_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>
#include <vector>

namespace tavro {

// The dialer queue as the server orders it. Each row builds its lead when asked, so a long queue
// costs only the JSON it arrived as.
class QueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        LeadRole = Qt::UserRole + 1, // LeadModel
        EntryIdRole, // qint64, or invalid when the entry has no id
        InitialRole, // the avatar letter
        NameRole,
        DetailRole, // "<company or Individual Client> • <masked phone>"
        CallingRole, // bool: this row's lead is being called
    };

    explicit QueueListModel(QObject *parent = nullptr);

    void setEntries(QList<QueueEntry> entries);
    const QList<QueueEntry> &entries() const { return _entries; }
    void setCallingLeadId(std::optional<qint64> leadId);

    static QString initialOf(const LeadModel &lead);
    static QString detailOf(const LeadModel &lead);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    // What a row shows, worked out once from its entry: building the lead for every role of every
    // paint converted each of its texts anew, a megabyte name included.
    struct Shown {
        qint64 leadId = 0;
        QString initial, name, detail;
    };
    const Shown &_shown(int row) const;

    QList<QueueEntry> _entries;
    mutable std::vector<std::optional<Shown>> _shownRows;
    std::optional<qint64> _callingLeadId;
};

} // namespace tavro
