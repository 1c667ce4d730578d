#pragma once

#include "models/history_entry.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <optional>
#include <vector>

namespace tavro {

// The loaded page of the call history. Entries are read from their JSON when first drawn and kept;
// the busy states of one entry's actions (calling, downloading, analysing) are part of the model so
// a row shows them without a widget of its own.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        CallingRole = Qt::UserRole + 1,
        PlayingRole,
        TranscribingRole,
    };

    explicit HistoryListModel(QObject *parent = nullptr);

    void setItems(QList<QJsonObject> items);
    const QList<QJsonObject> &items() const { return _items; }
    const HistoryEntry &entry(int row) const;
    // The row whose entry has this id, or -1.
    int rowOfId(qint64 id) const;
    void replaceItem(int row, const QJsonObject &item);

    void setCallingId(std::optional<qint64> id);
    void setPlayingId(std::optional<qint64> id);
    void setTranscribingId(std::optional<qint64> id);
    bool isCalling(const HistoryEntry &entry) const { return _is(_callingId, entry); }
    bool isPlaying(const HistoryEntry &entry) const { return _is(_playingId, entry); }
    bool isTranscribing(const HistoryEntry &entry) const { return _is(_transcribingId, entry); }

    // Changes whenever what a row shows changes (its entry, its busy states, a new page).
    quint64 revision(int row) const;

    // The drawn height of a row at a width, kept until the row changes (sizes are asked often).
    std::optional<int> cachedHeight(int row, int width) const;
    void cacheHeight(int row, int width, int height) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    static bool _is(const std::optional<qint64> &busy, const HistoryEntry &entry)
    {
        return busy && entry.id && *busy == *entry.id;
    }
    void _changedId(const std::optional<qint64> &id);

    QList<QJsonObject> _items;
    mutable std::vector<std::optional<HistoryEntry>> _parsed;
    mutable std::vector<std::pair<int, int>> _heights;
    std::vector<quint32> _revisions;
    quint32 _resets = 0; // width, height; width 0 when unknown
    std::optional<qint64> _callingId, _playingId, _transcribingId;
};

} // namespace tavro
