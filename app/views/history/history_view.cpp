/*
 * Shows one server page of logged calls in a tree view painted by HistoryRowDelegate, with a stack
 * that switches between a spinner, an empty message, the list and a failure panel. Clicks on
 * painted buttons, the keyboard and context menus and screen-reader actions all end in runAction,
 * which starts one of the coroutines below. Each coroutine marks its row or button busy and calls
 * _redraw, awaits an API or local hardware service, returns at once if the view was destroyed
 * meanwhile, then clears the mark and redraws. Changes the server took directly reload the current
 * page through _loadHistory, which replaces both _historyItems and the model's rows.
 */
#include "views/history/history_view.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "engine_api.h"
#include "models/lead_model.h"
#include "models/shown_values.h"
#include "views/history/history_list_model.h"
#include "views/history/history_notes_dialog.h"
#include "views/navigation/local_file_opener.h"
#include "views/navigation/navigator.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/busy_button.h"
#include "widgets/icon_font.h"
#include "widgets/icon_tool_button.h"
#include "widgets/load_failed_panel.h"
#include "widgets/row_accessibility.h"
#include "widgets/spinner.h"
#include "widgets/styled_label.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace tavro {

namespace {

using Action = HistoryRowDelegate::Action;

// Enter, Space, the menu key or Shift+F10 on a row offers the row's actions in a menu.
class HistoryListView : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Gets the row and a point in viewport coordinates for the menu; while unset, these keys fall
    // through to QTreeView.
    std::function<void(int, QPoint)> onMenu;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        const bool shiftF10 = key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space
                || key == Qt::Key_Menu || shiftF10)
            && currentIndex().isValid() && onMenu) {
            // A key press has no pointer position, so the menu opens 40 pixels right of and below
            // the current row's top-left (visualRect is in viewport coordinates).
            onMenu(currentIndex().row(), visualRect(currentIndex()).topLeft() + QPoint(40, 40));
            // Returning without calling the base class keeps the tree view from also acting on
            // Enter or Space.
            return;
        }
        QTreeView::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // A right-click on empty space below the last row hits no index and shows no menu.
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && onMenu)
            onMenu(index.row(), event->pos());
    }
};

} // namespace

HistoryView::HistoryView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("historyView"));
    setAccessibleName(QStringLiteral("Call History & Discussions"));
    // A row reads "Calling..." while the call owner sets its call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        // Any phase other than SettingUp ends the marker; the check on _callingHistoryId skips the
        // redraw when no row is marked.
        if (phase != CallOwner::Phase::SettingUp && _callingHistoryId) {
            _callingHistoryId.reset();
            _redraw();
        }
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(roleLabel(QStringLiteral("Call History & Discussions"),
        QStringLiteral("historyTitle"), QStringLiteral("title")));
    _summary = roleLabel(QString(), QStringLiteral("historySummary"), QStringLiteral("subtitle"));
    titles->addWidget(_summary);
    header->addLayout(titles, 1);
    _sync = new BusyButton(QStringLiteral("Sync Phone Recordings"));
    _sync->setObjectName(QStringLiteral("historySyncButton"));
    _sync->setProperty("role", QStringLiteral("secondary"));
    _sync->setAccessibleName(QStringLiteral("Sync Phone Recordings"));
    _sync->setIcon(IconFont::icon(Icon::Usb, theme::color(theme::slate700), 18));
    _sync->setSpinnerColour(theme::color(theme::primary));
    // "Scanning Phone..." tells the agent the phone is being read, not merely that work is going
    // on.
    _sync->setLabelShownWhileBusy(true);
    _sync->setCursor(Qt::PointingHandCursor);
    connect(_sync, &QPushButton::clicked, this, [this] { _syncAllUsbRecordings(); });
    header->addWidget(_sync, 0, Qt::AlignVCenter);
    _refresh = iconToolButton(Icon::Refresh, theme::color(theme::slate600), 20,
        QStringLiteral("Refresh History"), QStringLiteral("historyRefreshButton"));
    // Refresh reloads the page on screen, not page 1.
    connect(_refresh, &QToolButton::clicked, this, [this] { _loadHistory(_currentPage); });
    header->addWidget(_refresh, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("historyStack"));
    _loadingState = new QWidget;
    _loadingState->setObjectName(QStringLiteral("historyLoading"));
    auto *loading = new QVBoxLayout(_loadingState);
    loading->addStretch(1);
    loading->addWidget(new Spinner(nullptr, 28, theme::color(theme::primary)), 0, Qt::AlignHCenter);
    loading->addStretch(2);
    _emptyState = new QWidget;
    _emptyState->setObjectName(QStringLiteral("historyEmpty"));
    auto *empty = new QVBoxLayout(_emptyState);
    empty->addStretch(1);
    empty->addWidget(roleLabel(QStringLiteral("No call logs found on live server."),
                         QStringLiteral("historyEmptyText"), QStringLiteral("subtitle")),
        0, Qt::AlignHCenter);
    empty->addStretch(2);

    // Kept as its own type so onMenu can be set below; the rest of the class uses it only as a
    // QTreeView.
    auto *list = new HistoryListView;
    _list = list;
    _list->setObjectName(QStringLiteral("historyList"));
    _list->setAccessibleName(QStringLiteral("Call history"));
    // Rows differ in height. Scrolling a row at a time lets the view measure only the rows it
    // shows, so a long page costs no more to open than a short one.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    _list->setUniformRowHeights(false);
    _list->setRootIsDecorated(false);
    _list->setItemsExpandable(false);
    _list->setIndentation(0);
    _list->setHeaderHidden(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that came and went would change the width, and so every row height.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setStyleSheet(QStringLiteral("#historyList { background: %1; border: 1px solid %2; "
                                        "border-radius: 12px; }")
                             .arg(theme::css(theme::white), theme::css(theme::slate200)));
    _model = new HistoryListModel(this);
    _delegate = new HistoryRowDelegate(this);
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    list->onMenu = [this](int row, QPoint at) {
        _showRowMenu(row, at);
    };
    // The delegate passes the button's point with each click, so the attach menu opens under the
    // painted button.
    connect(_delegate, &HistoryRowDelegate::actionRequested, this,
        [this](const QModelIndex &index, Action action, QPoint at) {
            runAction(index.row(), action, at);
        });
    // The painted buttons, for screen readers, as the row lays them out now.
    const auto rowParts = [this](int row) {
        // Uses the viewport's full width so the parts match the buttons the delegate paints for
        // that width.
        const QRect place = _list->visualRect(_model->index(row, 0));
        return _delegate
            ->layoutAt(*_model, row, QRect(place.topLeft(), QSize(_list->viewport()->width(), 1)),
                _list->font())
            .parts;
    };
    exposeRowActions(_list,
        { [rowParts](int row) {
             QStringList names;
             for (const HistoryRowDelegate::Part &part : rowParts(row))
                 names << part.button.text.chopped(
                     part.button.text.endsWith(QStringLiteral(" ▾")) ? 2 : 0);
             return names;
         },
            [this, rowParts](int row, int index) {
                const QList<HistoryRowDelegate::Part> parts = rowParts(row);
                // An index past the row's parts or a disabled button does nothing; the button's
                // bottom-left is passed so a menu opens beneath it.
                if (index < parts.size() && parts.at(index).button.enabled)
                    runAction(row, parts.at(index).action, parts.at(index).rect.bottomLeft());
            },
            { { QStringLiteral("Enter, Space, Menu or Shift+F10"),
                QStringLiteral("The focused call's actions") } } });
    // Both failure widgets retry the page last loaded, not page 1.
    const auto retry = [this] {
        _loadHistory(_currentPage);
    };
    // The panel takes the list's place when nothing has loaded yet; the strip sits above the stack
    // when reloading a shown page failed. _redraw chooses which one shows.
    _failedState = LoadFailedPanel::create(LoadFailedPanel::Form::Panel,
        QStringLiteral("Couldn't load your call history."), QStringLiteral("historyFailedPanel"),
        this, retry);
    _failedStrip = LoadFailedPanel::create(LoadFailedPanel::Form::Strip,
        QStringLiteral("Couldn't refresh your call history."), QStringLiteral("historyFailedStrip"),
        this, retry);
    layout->addWidget(_failedStrip);
    _stack->addWidget(_loadingState);
    _stack->addWidget(_emptyState);
    _stack->addWidget(_list);
    _stack->addWidget(_failedState);
    layout->addWidget(_stack, 1);

    // _redraw runs once before the first load so the summary and stack hold values before any
    // reply.
    _redraw();
    // Only the first load asks for page 1; later loads reuse the page the server reported.
    _loadHistory(1);
}

HistoryNotesDialog *HistoryView::notesDialog() const
{
    return _notesDialog;
}

void HistoryView::runAction(int row, Action action, QPoint menuAt)
{
    // Rows reach here from accessibility calls and menus that may outlive a reload which shortened
    // the page, so out-of-range rows are ignored.
    if (row < 0 || row >= _model->rowCount())
        return;
    // Copied because entry() returns a reference into the model's parse cache, which setItems
    // replaces when a page reloads while the coroutines run.
    const HistoryEntry entry = _model->entry(row);
    switch (action) {
    case Action::Call:
        // Each case declines work already running for this entry or needing a recording the entry
        // lacks, so a second press starts nothing.
        if (!_model->isCalling(entry))
            _callFromHistory(entry);
        break;
    case Action::Play:
        if (entry.hasRecording && !_model->isPlaying(entry))
            _playRecording(entry);
        break;
    case Action::Analyze:
        if (entry.hasRecording && !_model->isTranscribing(entry))
            _transcribeRecording(entry);
        break;
    case Action::EditNotes:
        _showEditNotesDialog(entry);
        break;
    case Action::AttachRec: {
        // The menu deletes itself on close; its lambdas hold their own copy of the entry.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("historyAttachMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Auto-Pull from USB Phone"), this,
            [this, entry] { _syncRecordingUsb(entry); });
        menu->addAction(QStringLiteral("Attach Audio File (.m4a/.mp3)"), this,
            [this, entry] { _attachRecordingFile(entry); });
        // menuAt is in viewport coordinates; with the default QPoint() the menu opens at the
        // viewport's top-left.
        menu->popup(_list->viewport()->mapToGlobal(menuAt));
        break;
    }
    }
}

void HistoryView::_showRowMenu(int row, QPoint at)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    // A reference is enough here: the items built by add capture only the row, and runAction reads
    // the entry again when one is picked.
    const HistoryEntry &entry = _model->entry(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("historyRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const QString &text, Action action, bool enabled) {
        QAction *item
            = menu->addAction(text, this, [this, row, action, at] { runAction(row, action, at); });
        // Busy actions stay in the menu but greyed out, so the menu keeps the same items.
        item->setEnabled(enabled);
    };
    add(QStringLiteral("Call"), Action::Call, !_model->isCalling(entry));
    if (entry.hasRecording) {
        add(QStringLiteral("Play Audio"), Action::Play, !_model->isPlaying(entry));
        add(entry.aiSummary.isEmpty() ? QStringLiteral("AI Summary")
                                      : QStringLiteral("Re-Analyze AI"),
            Action::Analyze, !_model->isTranscribing(entry));
    } else {
        // The attach items run outside runAction, so they capture a copy instead of the reference,
        // which a reload could leave dangling.
        const HistoryEntry copy = entry;
        menu->addAction(QStringLiteral("Auto-Pull from USB Phone"), this,
            [this, copy] { _syncRecordingUsb(copy); });
        menu->addAction(QStringLiteral("Attach Audio File (.m4a/.mp3)"), this,
            [this, copy] { _attachRecordingFile(copy); });
    }
    add(QStringLiteral("Edit Notes"), Action::EditNotes, true);
    menu->popup(_list->viewport()->mapToGlobal(at));
}

QCoro::Task<void> HistoryView::_loadHistory(int page)
{
    QPointer<HistoryView> self(this);
    // With no items on screen, this flag shows the spinner; with items, the list stays up during
    // the reload.
    _isLoading = true;
    _redraw();
    const Loaded<QVariantMap> loaded = co_await ApiService::instance()->loadHistory(page);
    // The page may have been destroyed during the await; self is then null and no member may be
    // touched.
    if (!self)
        co_return;
    // _historyItems, the counts and _hasPage stay as they were, so _redraw shows the strip over an
    // earlier page or the panel when there was none.
    if (!loaded.ok()) {
        // The page on screen stays, marked as not the server's latest.
        _loadFailure = loaded.failure;
        _isLoading = false;
        _redraw();
        // Emitted on failure too, so anything waiting on a load finishing is released either way.
        emit historyLoaded();
        co_return;
    }
    _loadFailure.clear();
    _hasPage = true;
    const QVariantMap &result = *loaded.value;
    // A missing "items" key gives an empty list and the empty message; missing counts fall back to
    // 0 total and page 1 of 1.
    _historyItems = result.value(QStringLiteral("items")).value<QList<QJsonObject>>();
    _total = result.value(QStringLiteral("total"), 0).toInt();
    _currentPage = result.value(QStringLiteral("current_page"), 1).toInt();
    _lastPage = result.value(QStringLiteral("last_page"), 1).toInt();
    _isLoading = false;
    // Resetting the model drops every parsed entry, so rows are parsed again from the new page.
    _model->setItems(_historyItems);
    _redraw();
    emit historyLoaded();
}

QCoro::Task<void> HistoryView::_callFromHistory(HistoryEntry entry)
{
    QPointer<HistoryView> self(this);
    // Without a number nothing is marked and no call starts.
    if (entry.leadPhone.isEmpty()) {
        Toast::show(this, QStringLiteral("No phone number recorded for this contact."),
            theme::color(theme::toastSlate));
        co_return;
    }
    // Marks the row before awaiting so it reads "Calling..." at once; the phaseChanged handler or
    // the lines after the await clear it.
    _callingHistoryId = entry.id;
    _redraw();
    const LeadModel lead(entry.leadId.value_or(0), entry.leadName, entry.leadPhone,
        entry.disposition.value_or(QStringLiteral("contacted")), 50);
    const CallResult result
        = co_await CallOwner::instance()->startCall(CallRequest::relay(lead), Navigator::of(this));
    if (!self)
        co_return;
    _callingHistoryId.reset();
    _redraw();
    // The page reloads only when the result reports a finished call, so its new log entry appears.
    if (result.finished())
        _loadHistory(_currentPage);
}

QCoro::Task<void> HistoryView::_playRecording(HistoryEntry entry)
{
    QPointer<HistoryView> self(this);
    // An entry without a stream URL makes Play do nothing.
    if (entry.streamUrl.isEmpty())
        co_return;
    _playingHistoryId = entry.id;
    _redraw();
    // The row shows its playing state for as long as the download runs, and is cleared whether the
    // download worked or not.
    const std::optional<QString> path = co_await ApiService::instance()->downloadRecordingToTemp(
        entry.streamUrl, entry.recordingId);
    if (!self)
        co_return;
    _playingHistoryId.reset();
    _redraw();
    if (!path) {
        Toast::show(this,
            QStringLiteral("Failed to authenticate/download call recording from server."),
            theme::color(theme::toastRed));
        co_return;
    }
    const QUrl url = QUrl::fromLocalFile(*path);
    engine::UrlOpenerPlugin *opener = LocalFileOpener::current();
    // Without an opener that accepts the file, the agent is told where it was saved; a launch that
    // fails gets a similar toast.
    if (!opener || !opener->canLaunch(url)) {
        Toast::show(this, QStringLiteral("Recording downloaded to: %1").arg(*path),
            theme::color(theme::toastSlate));
        co_return;
    }
    if (!opener->launch(url))
        Toast::show(this, QStringLiteral("Recording ready at: %1").arg(*path),
            theme::color(theme::toastSlate));
}

QCoro::Task<void> HistoryView::_transcribeRecording(HistoryEntry entry)
{
    QPointer<HistoryView> self(this);
    // Without a recording id there is nothing to send, and no row is marked.
    if (!entry.recordingId)
        co_return;
    _transcribingHistoryId = entry.id;
    _redraw();
    const std::optional<QJsonObject> result
        = co_await ApiService::instance()->transcribeRecording(*entry.recordingId);
    if (!self)
        co_return;
    _transcribingHistoryId.reset();
    _redraw();
    if (!result) {
        Toast::show(
            this, QStringLiteral("Failed to analyze recording."), theme::color(theme::toastAmber));
        co_return;
    }
    // The page may have been reloaded meanwhile: the entry is found again by its id.
    const int row = entry.id ? _model->rowOfId(*entry.id) : -1;
    if (row >= 0) {
        // _historyItems and the model share row numbers because both come from the same setItems
        // list and replaceItem updates them together, so the row is patched in place without
        // reloading the page.
        QJsonObject item = _historyItems.at(row);
        QJsonObject recording = item.value(QStringLiteral("recording")).toObject();
        for (const char *key : { "transcription_status", "transcript_text", "ai_summary" })
            recording.insert(QLatin1String(key), result->value(QLatin1String(key)));
        const QJsonValue objections = result->value(QStringLiteral("ai_objections"));
        recording.insert(QStringLiteral("ai_objections"),
            objections.isArray() ? objections : QJsonValue(QJsonArray()));
        item.insert(QStringLiteral("recording"), recording);
        _historyItems[row] = item;
        _model->replaceItem(row, item);
    }
    // Shown even when the row is no longer on the current page, since the server kept the
    // analysis.
    Toast::show(
        this, QStringLiteral("✓ AI summary & objections ready!"), theme::color(theme::toastGreen));
}

void HistoryView::_showEditNotesDialog(const HistoryEntry &entry)
{
    // Only one notes dialog at a time; _notesDialog is a QPointer and becomes null once the
    // finished dialog is deleted.
    if (_notesDialog)
        return;
    auto *dialog = new HistoryNotesDialog(entry.leadName, shownvalue::maskedNumber(entry.leadPhone),
        entry.disposition.value_or(QStringLiteral("N/A")), entry.notes, this);
    _notesDialog = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &HistoryNotesDialog::saveRequested, this,
        [this, entry](const QString &text) { _saveNotes(entry, text); });
    // open() shows the dialog window-modal and returns at once; saving goes through the signal
    // above.
    dialog->open();
}

QCoro::Task<void> HistoryView::_saveNotes(HistoryEntry entry, QString text)
{
    QPointer<HistoryView> self(this);
    // An entry without an id cannot be saved, and the dialog stays open and idle.
    if (!entry.id)
        co_return;
    if (_notesDialog)
        _notesDialog->setSaving(true);
    const bool saved = co_await ApiService::instance()->submitDisposition(
        *entry.id, entry.disposition.value_or(QStringLiteral("contacted")), text);
    // Read straight after the await, before the self check and any other step.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    // The dialog closes whatever the outcome of the save.
    if (_notesDialog)
        _notesDialog->accept();
    // A queued save gets a toast and no reload; a direct save reloads the page; a failed save does
    // neither.
    if (saved && queued)
        toastSavedChange(this, true, QString(), theme::toastGreen);
    else if (saved)
        _loadHistory(_currentPage);
}

QCoro::Task<void> HistoryView::_attachRecordingFile(HistoryEntry entry)
{
    QPointer<HistoryView> self(this);
    if (!entry.id)
        co_return;
    const bool uploaded
        = co_await LocalHardwareService::instance().pickAndUploadRecording(*entry.id);
    // Read straight after the await, as in _saveNotes.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    if (uploaded) {
        toastSavedChange(this, queued,
            QStringLiteral("✓ Audio recording attached & uploaded successfully!"),
            theme::toastGreen);
        // A queued upload is not on the server yet, so reloading would not show it.
        if (!queued)
            _loadHistory(_currentPage);
    } else {
        Toast::show(this, QStringLiteral("No file selected or upload cancelled."),
            theme::color(theme::toastAmber));
    }
}

QCoro::Task<void> HistoryView::_syncRecordingUsb(HistoryEntry entry)
{
    QPointer<HistoryView> self(this);
    // Scans the phone for this entry's recordings, passing its optional id and phone number.
    const QVariantMap result = co_await LocalHardwareService::instance().syncRecordingsFromUsb(
        entry.id, entry.leadPhone);
    if (!self)
        co_return;
    const QString message = result.value(QStringLiteral("message")).toString();
    const bool success = result.value(QStringLiteral("success")).toBool();
    Toast::show(this, message.isEmpty() ? QStringLiteral("Sync completed.") : message,
        theme::color(success ? theme::toastGreen : theme::toastAmber));
    // The page reloads only when the reply says something was uploaded.
    if (result.value(QStringLiteral("uploaded")).toBool())
        _loadHistory(_currentPage);
}

QCoro::Task<void> HistoryView::_syncAllUsbRecordings()
{
    QPointer<HistoryView> self(this);
    // The flag turns the sync button busy with "Scanning Phone..." until the scan returns.
    _isSyncingAll = true;
    _redraw();
    const QVariantMap result = co_await LocalHardwareService::instance().syncRecordingsFromUsb();
    if (!self)
        co_return;
    _isSyncingAll = false;
    _redraw();
    const QString message = result.value(QStringLiteral("message")).toString();
    const bool success = result.value(QStringLiteral("success")).toBool();
    Toast::show(this, message.isEmpty() ? QStringLiteral("USB recording scan completed.") : message,
        theme::color(success ? theme::toastGreen : theme::toastAmber));
    // Every finished scan reloads the page, whatever its result.
    _loadHistory(_currentPage);
}

void HistoryView::_redraw()
{
    // For example 42 calls on page 2 of 5 reads "42 total calls logged • Page 2 of 5".
    _summary->setText(QStringLiteral("%1 total calls logged • Page %2 of %3")
                          .arg(_total)
                          .arg(_currentPage)
                          .arg(_lastPage));
    _sync->setText(_isSyncingAll ? QStringLiteral("Scanning Phone...")
                                 : QStringLiteral("Sync Phone Recordings"));
    _sync->setAccessibleName(_sync->text());
    _sync->setBusy(_isSyncingAll);
    // The model repaints only the rows whose busy id changed.
    _model->setCallingId(_callingHistoryId);
    _model->setPlayingId(_playingHistoryId);
    _model->setTranscribingId(_transcribingHistoryId);
    const bool failed = !_loadFailure.isEmpty();
    // Any items on screen keep the list up, even while loading or after a failure. With none:
    // loading shows the spinner; a failure with no earlier page shows the panel; otherwise the
    // empty message.
    QWidget *shown = _historyItems.isEmpty()
        ? (_isLoading ? _loadingState : (failed && !_hasPage ? _failedState : _emptyState))
        : _list;
    _stack->setCurrentWidget(shown);
    _failedState->setReason(_loadFailure);
    _failedStrip->setReason(_loadFailure);
    // Hidden during a load, so a retry takes the strip away until it fails again.
    _failedStrip->setVisible(failed && _hasPage && !_isLoading);
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A load that failed is tried again whenever the page comes back, and on the workspace's
    // next refresh.
    const auto retry = [this] {
        // Tries again only when idle and the last load failed; a page that loaded is not fetched
        // again on every show.
        if (!_isLoading && !_loadFailure.isEmpty())
            _loadHistory(_currentPage);
    };
    // The refresh hook is registered once, though showEvent runs on every show.
    if (!_shownOnce) {
        _shownOnce = true;
        Navigator::onRefresh(this, retry);
    }
    retry();
}

} // namespace tavro
