#pragma once

#include "models/message_model.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

namespace tavro {

// The conversations the messages screen lists: the service's threads that match the search, in
// the service's order, with the open one marked.
class ThreadListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ThreadRole = Qt::UserRole + 1, SelectedRole, InitialRole, TimeRole, PreviewRole };

    explicit ThreadListModel(QObject *parent = nullptr);

    // A thread is listed when its name, lower-cased, contains the query lower-cased, or its stored
    // phone contains the query exactly as typed. An empty query lists every thread.
    static bool matches(const ConversationThread &thread, const QString &query);

    void setThreads(const QList<ConversationThread> &threads, const QString &query);
    void setSelectedId(std::optional<qint64> id);
    const QList<ConversationThread> &shown() const { return _shown; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ConversationThread> _shown;
    std::optional<qint64> _selectedId;
};

} // namespace tavro
