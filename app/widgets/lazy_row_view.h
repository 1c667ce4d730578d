#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QSet>
#include <functional>

namespace tavro {

// A list whose rows are real widgets (buttons a keyboard and a screen reader can reach), built only
// for the rows on screen and a few beyond, so a list of ten thousand rows costs what one screenful
// costs. Every row has the same height. A row whose data changes is built again.
class LazyRowView : public QListView {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget *(const QModelIndex &index)>;

    explicit LazyRowView(int rowHeight, QWidget *parent = nullptr);

    void setRowFactory(RowFactory factory);
    void setModel(QAbstractItemModel *model) override;
    int rowHeight() const { return _rowHeight; }

    // The widget of a row, or null while the row is not built.
    QWidget *rowWidget(int row) const;
    int builtRowCount() const { return int(_built.size()); }
    // Builds the rows now visible; normally done on the next turn of the event loop.
    void syncRows();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _scheduleSync();
    void _rebuild(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void _forgetAll();
    void _release(const QModelIndex &index);

    int _rowHeight;
    RowFactory _factory;
    QSet<QPersistentModelIndex> _built;
    bool _syncPending = false;
};

} // namespace tavro
