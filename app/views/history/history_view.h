#pragma once

#include "views/history/history_row_delegate.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QTreeView;
class QStackedWidget;
class QToolButton;

namespace tavro {

class BusyButton;
class HistoryListModel;
class LoadFailedPanel;
class HistoryNotesDialog;

// The agent's logged calls, one server page at a time: outcome, length, notes and, where a
// recording exists, playback and the AI summary. From each call the agent can call again, edit the
// notes or attach a recording afterwards; a button pulls the newest recordings off the phone.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(QWidget *parent = nullptr);

    QTreeView *list() const { return _list; }
    HistoryListModel *model() const { return _model; }
    HistoryRowDelegate *delegate() const { return _delegate; }
    QLabel *summaryLabel() const { return _summary; }
    BusyButton *syncButton() const { return _sync; }
    QToolButton *refreshButton() const { return _refresh; }
    HistoryNotesDialog *notesDialog() const;
    // Where the list would be when the last load failed with nothing loaded before, and the strip
    // above an earlier page when a reload failed.
    LoadFailedPanel *failedPanel() const { return _failedState; }
    LoadFailedPanel *failedStrip() const { return _failedStrip; }
    QString loadFailure() const { return _loadFailure; }

    bool isLoading() const { return _isLoading; }
    int total() const { return _total; }
    int currentPage() const { return _currentPage; }
    int lastPage() const { return _lastPage; }

    // Runs a row's action as its button does (keyboard, menus and tests use this).
    void runAction(int row, HistoryRowDelegate::Action action, QPoint menuAt = QPoint());

signals:
    // A page load has ended and the page shows it.
    void historyLoaded();

private:
    QCoro::Task<void> _loadHistory(int page);
    QCoro::Task<void> _callFromHistory(HistoryEntry entry);
    QCoro::Task<void> _playRecording(HistoryEntry entry);
    QCoro::Task<void> _transcribeRecording(HistoryEntry entry);
    void _showEditNotesDialog(const HistoryEntry &entry);
    QCoro::Task<void> _saveNotes(HistoryEntry entry, QString text);
    QCoro::Task<void> _attachRecordingFile(HistoryEntry entry);
    QCoro::Task<void> _syncRecordingUsb(HistoryEntry entry);
    QCoro::Task<void> _syncAllUsbRecordings();
    void _showRowMenu(int row, QPoint at);
    void _redraw();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<QJsonObject> _historyItems;
    bool _isLoading = true;
    bool _hasPage = false; // a load has put a page on screen
    bool _shownOnce = false;
    QString _loadFailure;
    int _total = 0;
    int _currentPage = 1;
    int _lastPage = 1;
    std::optional<qint64> _callingHistoryId, _playingHistoryId, _transcribingHistoryId;
    bool _isSyncingAll = false;

    QLabel *_summary;
    BusyButton *_sync;
    QToolButton *_refresh;
    QStackedWidget *_stack;
    QWidget *_loadingState, *_emptyState;
    LoadFailedPanel *_failedState, *_failedStrip;
    QTreeView *_list;
    HistoryListModel *_model;
    HistoryRowDelegate *_delegate;
    QPointer<HistoryNotesDialog> _notesDialog;
};

} // namespace tavro
