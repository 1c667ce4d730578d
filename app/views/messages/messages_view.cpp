/*
 * Shows the messaging screen, with a searchable thread list on the left and the open conversation
 * on the right, both fed from the MessagingService singleton. _redraw is the one refresh path: it
 * refilters the thread model, picks the thread pane's page, updates both failure panels and then
 * redraws the conversation and composer. The selected thread is a copied snapshot in
 * _selectedThread. It is replaced on a click, on each threadsStream update and after a new
 * message. Loading starts on the first show, and each coroutine checks a QPointer after every
 * await before touching the view.
 */
#include "views/messages/messages_view.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "core/feeds/messaging_service.h"
#include "models/lead_model.h"
#include "views/messages/conversation_model.h"
#include "views/messages/new_message_dialog.h"
#include "views/messages/thread_list_model.h"
#include "views/messages/thread_row_delegate.h"
#include "views/navigation/navigator.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/icon_label.h"
#include "widgets/load_failed_panel.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace tavro {

namespace {

// The pages of the thread pane.
enum { ThreadList, EmptyThreads, LoadingThreads, FailedThreads };

} // namespace

// Both models are created before the panes so the lists can bind to them, and the final _redraw
// sets every page before the first show.
MessagesView::MessagesView(QWidget *parent)
    : QWidget(parent),
      _threadModel(new ThreadListModel(this)),
      _conversationModel(new ConversationModel(this))
{
    setObjectName(QStringLiteral("messagesView"));
    // WA_StyledBackground lets the type-selector stylesheet paint this plain QWidget's background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("tavro--MessagesView { background: %1; }").arg(theme::css(theme::night)));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildThreadPane());
    layout->addWidget(_buildConversationPane(), 1);
    _redraw();
}

QWidget *MessagesView::_buildThreadPane()
{
    auto *pane = new QFrame;
    pane->setObjectName(QStringLiteral("messagesThreadPane"));
    pane->setFixedWidth(360);
    pane->setStyleSheet(
        QStringLiteral("#messagesThreadPane { background: %1; border-right: 1px solid %2; }")
            .arg(theme::css(theme::night), theme::css(theme::slate800)));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(16, 18, 12, 8);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconLabel(Icon::Message, theme::color(theme::sky400), 22));
    auto *title = new QLabel(QStringLiteral("SMS MESSAGES"));
    title->setObjectName(QStringLiteral("messagesTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 800;"));
    header->addWidget(title, 1);
    auto *sync = new QToolButton;
    sync->setObjectName(QStringLiteral("messagesSyncButton"));
    sync->setToolTip(QStringLiteral("Sync Real CRM Contacts"));
    sync->setAccessibleName(sync->toolTip());
    sync->setIcon(IconFont::icon(Icon::Refresh, theme::color(theme::slate300), 20));
    sync->setIconSize(QSize(20, 20));
    sync->setCursor(Qt::PointingHandCursor);
    sync->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px;"
                       " border-radius: 6px; } QToolButton:hover, QToolButton:focus {"
                       " background: %1; }")
            .arg(theme::css(theme::slate800)));
    connect(sync, &QToolButton::clicked, this, [this] { _sync(); });
    header->addWidget(sync);
    auto *newSms = new QPushButton(QStringLiteral("New SMS"));
    newSms->setObjectName(QStringLiteral("messagesNewButton"));
    newSms->setAccessibleName(newSms->text());
    newSms->setIcon(IconFont::icon(Icon::Add, Qt::white, 16));
    newSms->setCursor(Qt::PointingHandCursor);
    newSms->setAutoDefault(false);
    newSms->setMinimumHeight(32);
    newSms->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 8px; padding: 0 12px; font-weight: 700; }"
                                         "QPushButton:focus { border: 2px solid %2; }")
                              .arg(theme::css(theme::sky600), theme::css(theme::sky400)));
    connect(newSms, &QPushButton::clicked, this, [this] { _showNewMessageDialog(); });
    header->addWidget(newSms);
    layout->addLayout(header);

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("messagesSearchField"));
    _search->setPlaceholderText(QStringLiteral("Search conversations or phone..."));
    _search->setAccessibleName(_search->placeholderText());
    _search->setMinimumHeight(38);
    _search->addAction(IconFont::icon(Icon::Search, theme::color(theme::slate400), 18),
        QLineEdit::LeadingPosition);
    _search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                       " border-radius: 10px; padding: 0 8px; }"
                       "QLineEdit:focus { border: 1px solid %3; }")
            .arg(theme::css(theme::nightCard), theme::css(theme::slate800),
                theme::css(theme::sky600)));
    auto *clear = new QAction(IconFont::icon(Icon::Close, theme::color(theme::slate400), 18),
        QStringLiteral("Clear search"), _search);
    clear->setObjectName(QStringLiteral("messagesSearchClear"));
    clear->setVisible(false);
    _search->addAction(clear, QLineEdit::TrailingPosition);
    // The clear action only empties the field. The textChanged handler then hides the action and
    // refilters.
    connect(clear, &QAction::triggered, _search, &QLineEdit::clear);
    // Every keystroke stores the query and refilters the whole thread list through _redraw.
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        // The query is kept as typed: a lone space is a query of its own.
        _searchQuery = text;
        clear->setVisible(!text.isEmpty());
        _redraw();
    });
    layout->addWidget(_search);

    _threadStack = new QStackedWidget;
    _threadList = new QListView;
    _threadList->setObjectName(QStringLiteral("messagesThreadList"));
    _threadList->setAccessibleName(QStringLiteral("Conversations"));
    _threadList->setModel(_threadModel);
    _threadList->setItemDelegate(new ThreadRowDelegate(_threadList));
    // Uniform item sizes let the list take one row's height for every row.
    _threadList->setUniformItemSizes(true);
    _threadList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _threadList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _threadList->setSelectionMode(QAbstractItemView::NoSelection);
    _threadList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _threadList->setMouseTracking(true);
    _threadList->setFrameShape(QFrame::NoFrame);
    _threadList->setStyleSheet(
        QStringLiteral("QListView { background: transparent; border: none; }"));
    // A click and keyboard activation both go through selectRow, which checks the row against the
    // filtered list.
    connect(_threadList, &QListView::clicked, this,
        [this](const QModelIndex &index) { selectRow(index.row()); });
    connect(_threadList, &QListView::activated, this,
        [this](const QModelIndex &index) { selectRow(index.row()); });
    // Pages are added in the order of the page enum: list, empty, loading, failed.
    _threadStack->addWidget(_threadList);
    auto *empty = new QLabel(QStringLiteral("No conversations found"));
    empty->setObjectName(QStringLiteral("messagesNoThreads"));
    empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; padding-top: 24px;")
                             .arg(theme::css(theme::slate500)));
    _threadStack->addWidget(empty);
    auto *loading = new QLabel(QStringLiteral("Loading conversations..."));
    loading->setObjectName(QStringLiteral("messagesLoadingThreads"));
    loading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    loading->setStyleSheet(empty->styleSheet());
    _threadStack->addWidget(loading);
    // On the dark pane the compact form, with its own light background, reads in both places.
    _threadsFailed = LoadFailedPanel::create(LoadFailedPanel::Form::CompactPanel,
        QStringLiteral("Couldn't load your conversations."), QStringLiteral("messagesFailedPanel"),
        this, [this] { _sync(); });
    _threadStack->addWidget(LoadFailedPanel::pageAtTop(_threadsFailed));
    // The strip sits above the stack and shows only when a refresh failed while threads are still
    // listed, so the list stays usable.
    _threadsFailedStrip = LoadFailedPanel::create(LoadFailedPanel::Form::Strip,
        QStringLiteral("Couldn't refresh your conversations."),
        QStringLiteral("messagesFailedStrip"), this, [this] { _sync(); });
    layout->addWidget(_threadsFailedStrip);
    layout->addWidget(_threadStack, 1);
    return pane;
}

// Rows index the filtered list, so the thread is taken from shown() rather than the service's full
// list. It is marked read after the redraw.
void MessagesView::selectRow(int row)
{
    if (row < 0 || row >= _threadModel->shown().size())
        return;
    _selectedThread = _threadModel->shown().at(row);
    _redraw();
    MessagingService::instance()->markThreadAsRead(_selectedThread->id());
}

// The first show starts loading, takes the first cached thread as the selection and subscribes to
// thread updates, and later shows return at once. The load is not awaited here, and updates come
// in through the threadsStream connection made just after.
void MessagesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    MessagingService *service = MessagingService::instance();
    service->loadRealConversations();
    const QList<ConversationThread> threads = service->threads();
    if (!threads.isEmpty())
        _selectedThread = threads.constFirst();
    connect(service, &MessagingService::threadsStream, this, &MessagesView::_onThreads);
    _redraw();
}

void MessagesView::_onThreads(const QList<ConversationThread> &threads)
{
    // The selection follows its id; a thread that left the list gives way to the first one, and an
    // empty list keeps the last snapshot on screen.
    if (!threads.isEmpty()) {
        // The new copy of the selected thread is looked up by id, so edits and new messages in it
        // reach the conversation.
        std::optional<ConversationThread> next;
        if (_selectedThread) {
            for (const ConversationThread &thread : threads) {
                if (thread.id() == _selectedThread->id()) {
                    next = thread;
                    break;
                }
            }
        }
        // When the selected id is gone, or nothing was selected, the first thread of the update
        // becomes the selection.
        _selectedThread = next ? next : threads.constFirst();
    }
    _redraw();
}

void MessagesView::_redraw()
{
    // The threads are refiltered by the current query on every redraw, then the selected id is
    // passed on, or nullopt when nothing is selected.
    _threadModel->setThreads(MessagingService::instance()->threads(), _searchQuery);
    _threadModel->setSelectedId(
        _selectedThread ? std::optional<qint64>(_selectedThread->id()) : std::nullopt);
    // No threads is "none" only once the server has said so.
    MessagingService *service = MessagingService::instance();
    const QString failure = service->lastLoadFailure();
    const bool anyThread = !service->threads().isEmpty();
    // With threads but no match for the search, the empty page shows. With no threads at all, a
    // failure shows the failed page and an unfinished first load shows the loading page. No
    // threads, loaded and no failure gives the empty page.
    int page = _threadModel->rowCount() == 0 ? EmptyThreads : ThreadList;
    if (!anyThread && !failure.isEmpty())
        page = FailedThreads;
    else if (!anyThread && !service->hasLoaded())
        page = LoadingThreads;
    _threadStack->setCurrentIndex(page);
    _threadsFailed->setReason(failure);
    _threadsFailedStrip->setReason(failure);
    // Both panels get the same reason, and the strip is visible only when threads exist and a
    // failure was recorded.
    _threadsFailedStrip->setVisible(anyThread && !failure.isEmpty());
    _redrawConversation();
    _redrawComposer();
}

// Reloads conversations and redraws once the load ends, skipping the redraw if the view was
// destroyed while waiting.
QCoro::Task<void> MessagesView::_sync()
{
    QPointer<MessagesView> self(this);
    co_await MessagingService::instance()->loadRealConversations();
    if (self)
        _redraw();
}

// A cancelled pick returns no path and leaves any earlier attachment in place.
QCoro::Task<void> MessagesView::_pickAttachment()
{
    QPointer<MessagesView> self(this);
    const std::optional<QString> path = co_await LocalHardwareService::instance().pickTriggerFile();
    if (!self || !path)
        co_return;
    _attachmentPath = path;
    _redrawComposer();
}

QCoro::Task<void> MessagesView::_handleSendMessage(QString channel)
{
    // The text and attachment are read before any await, so what is sent is fixed at the moment of
    // sending.
    const QString text = _composer->text().trimmed();
    const std::optional<QString> file = _attachmentPath;
    // Nothing happens with no thread selected, or with neither text nor a file.
    if (!_selectedThread || (text.isEmpty() && !file))
        co_return;
    if (channel == QLatin1String("file") && !file) {
        Toast::show(this, QStringLiteral("Attach a file first to push to mobile phone."),
            theme::color(theme::toastAmber));
        co_return;
    }
    QPointer<MessagesView> self(this);
    // The thread is copied, so changing the selection during the send does not redirect it.
    const ConversationThread thread = *_selectedThread;
    _isSending = true;
    _redrawComposer();
    // A file cannot go as SMS, so sms with an attachment is sent as whatsapp_business. Enter and
    // the send button with a file both end up as WhatsApp.
    const QString effective
        = file && channel == QLatin1String("sms") ? QStringLiteral("whatsapp_business") : channel;
    const bool ok = co_await MessagingService::instance()->sendSms(
        thread.contactName(), text, thread.phoneNumber(), effective, std::nullopt, file);
    // lastChangeQueued decides whether toastSavedChange reports the change as queued.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    _isSending = false;
    // On success the attachment is dropped, and the field is cleared only if it still holds the
    // sent text, so anything typed meanwhile is kept.
    if (ok) {
        _attachmentPath.reset();
        // A failed send keeps what was typed, so it can be sent again as it is.
        if (_composer->text().trimmed() == text)
            _composer->clear();
    }
    _redrawComposer();
    // A failed send leaves both the text and the attachment in place for another try.
    if (!ok) {
        Toast::show(this, QStringLiteral("Could not queue trigger on companion device."),
            theme::color(theme::toastAmber));
        co_return;
    }
    QString message;
    // The toast text follows the effective channel, not the button that was pressed.
    if (effective == QLatin1String("whatsapp_business")) {
        message = file
            ? QStringLiteral("💬 File & message queued on phone -> opening WhatsApp Business...")
            : QStringLiteral("💬 Queued on connected phone -> opening WhatsApp Business...");
    } else if (effective == QLatin1String("file")) {
        message = QStringLiteral("📎 File queued to open automatically on connected mobile phone.");
    } else {
        message = QStringLiteral("📱 SMS queued for silent phone SIM dispatch.");
    }
    toastSavedChange(this, queued, message, theme::toastGreen);
}

QCoro::Task<void> MessagesView::_callContact(QString name, QString phone)
{
    // A call needs a lead, so one is built from the thread's name and number with id 0, along with
    // the route strings passed to CallRequest::dialled.
    CallRequest request = CallRequest::dialled(
        LeadModel(0, name, phone, QStringLiteral("contacted"), 50), QStringLiteral("bluetooth"),
        QStringLiteral("car_android_bluetooth"), QStringLiteral("Cellular SIM Link"));
    // The phone places this call itself: an unreachable server still leaves it dialled and
    // followed.
    request.followWithoutServer = true;
    co_await CallOwner::instance()->startCall(request, Navigator::of(this));
}

QCoro::Task<void> MessagesView::_showNewMessageDialog()
{
    // Only one new-message dialog can be open at a time, so a second click while it is up does
    // nothing.
    if (_newMessage)
        co_return;
    QPointer<MessagesView> self(this);
    // open() shows the dialog window-modal without blocking, and the coroutine waits for its
    // finished signal. Either QPointer being null afterwards ends the coroutine.
    QPointer<NewMessageDialog> dialog = new NewMessageDialog(this);
    _newMessage = dialog;
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!self || !dialog)
        co_return;
    const std::optional<NewMessageDialog::Request> request = dialog->request();
    // The request is copied out first, and deleteLater frees the dialog only once control returns
    // to the event loop.
    dialog->deleteLater();
    if (!request)
        co_return;
    // The send's result is not checked, and the thread search below runs either way.
    co_await MessagingService::instance()->sendSms(request->name, request->message, request->phone,
        request->channel, std::nullopt, request->attachmentPath);
    // A file push leaves the current selection as it is.
    if (!self || request->channel == QLatin1String("file"))
        co_return;
    // The typed number picks the thread only when it matches a stored one exactly; otherwise the
    // first thread is shown, even if the message joined another one by its digits.
    const QList<ConversationThread> threads = MessagingService::instance()->threads();
    std::optional<ConversationThread> match;
    for (const ConversationThread &thread : threads) {
        if (thread.phoneNumber() == request->phone) {
            match = thread;
            break;
        }
    }
    if (!match && !threads.isEmpty())
        match = threads.constFirst();
    // With no threads at all, the selection stays as it was before the redraw.
    if (match)
        _selectedThread = match;
    _redraw();
}

} // namespace tavro
