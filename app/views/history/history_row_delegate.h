#pragma once

#include "models/history_entry.h"
#include "widgets/list_row_painting.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace tavro {

class HistoryListModel;

// Paints one logged call: the title line with its actions, the notes box and the AI box. The same
// layout answers paint, size and clicks, so what is drawn is what is hit.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { Call, Play, Analyze, AttachRec, EditNotes };

    struct Part {
        Action action;
        QRect rect;
        rowpaint::RowButton button;
    };
    struct Layout {
        int height = 0;
        QRect icon, title, subtitle, badge, duration, notesBox, notesText, aiBox;
        QList<Part> parts;
        QString titleShown, subtitleShown, transcriptShown;
        int aiSummaryHeight = 0;
        // Wrapped texts laid out once per row, not on every frame.
        QStaticText notes, summary, transcript;
    };

    explicit HistoryRowDelegate(QObject *parent = nullptr);

    // The layout of a row `width` wide whose top-left is `origin`.
    static Layout layoutFor(const HistoryEntry &entry, const HistoryListModel &model, QPoint origin,
        int width, const QFont &font);

    // The layout of a row as drawn now, kept while the row and the width stay the same.
    Layout layoutAt(
        const HistoryListModel &model, int row, const QRect &rect, const QFont &font) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    // `at` is the clicked button's bottom-left in viewport coordinates (where a menu opens).
    void actionRequested(const QModelIndex &index, HistoryRowDelegate::Action action, QPoint at);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    struct Cached {
        int width = 0;
        quint64 revision = 0;
        Layout layout; // at origin (0, 0)
    };
    mutable QHash<int, Cached> _cache;
};

} // namespace tavro
