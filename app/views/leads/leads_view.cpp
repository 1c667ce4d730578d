/*
 * Builds the contacts page: a header with search, save and refresh, a row of stage tabs, a
 * sideways-scrolling row of campaign (group) and tag chips, and a stacked panel that shows a
 * spinner, an empty text, the lead list or a failure panel. Filter state lives in _statusFilter,
 * _groupFilter, _tagFilter and _searchQuery. _redraw refreshes permissions, the calling marker and
 * the chips, then _applyFilter hands a LeadsFilter to the model and picks the stack page.
 * _loadLeads awaits the API, then feeds the result into the model slice by slice through the
 * SliceFeeder, ending in _finishLoad and leadsLoaded. Clicks, keys, the row menu and the
 * accessibility actions all end in _runAction.
 */
#include "views/leads/leads_view.h"

#include "core/api/api_service.h"
#include "core/calls/call_owner.h"
#include "views/leads/leads_list_model.h"
#include "views/navigation/navigator.h"
#include "widgets/choice_chip.h"
#include "widgets/icon_font.h"
#include "widgets/icon_tool_button.h"
#include "widgets/load_failed_panel.h"
#include "widgets/row_accessibility.h"
#include "widgets/shown_text.h"
#include "widgets/slice_feeder.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// The value meaning "no choice"; choosing a selected group or tag again sets its filter back to
// it.
const QString kAll = QStringLiteral("all");
// The pages of the list stack.
enum { LoadingPage, EmptyPage, ListPage, FailedPage };
// A chip shows at most this much of a campaign or category.
constexpr int kChipChars = 40;

// A row of chips that scrolls sideways when it is wider than the page.
QScrollArea *sidewaysRow(QWidget *content, const QString &name)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(52);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

ChoiceChip *chip(const QString &text, const QString &name)
{
    auto *c = new ChoiceChip(text);
    c->setObjectName(name);
    // Screen readers hear the chip's visible text.
    c->setAccessibleName(text);
    // Keeps the chip from acting as a default button that Enter would press.
    c->setAutoDefault(false);
    return c;
}

} // namespace

const QList<QPair<QString, QString>> &LeadsView::statusTabs()
{
    // The first of each pair is the status value put into the filter; the list's order is both the
    // tab order on screen and the index _redraw uses to mark the selected tab.
    static const QList<QPair<QString, QString>> tabs {
        { QStringLiteral("all"), QStringLiteral("All Contacts") },
        { QStringLiteral("new"), QStringLiteral("New Leads") },
        { QStringLiteral("contacted"), QStringLiteral("Contacted") },
        { QStringLiteral("in_progress"), QStringLiteral("In Progress") },
        { QStringLiteral("qualified"), QStringLiteral("Qualified") },
        { QStringLiteral("converted"), QStringLiteral("Converted") },
        { QStringLiteral("dnc"), QStringLiteral("DNC") },
    };
    return tabs;
}

LeadsView::LeadsView(QWidget *parent)
    : QWidget(parent),
      _model(new LeadsListModel(this)),
      _delegate(new LeadsRowDelegate(this)),
      _feeder(new SliceFeeder(this)),
      _callingTick(new QTimer(this))
{
    setObjectName(QStringLiteral("leadsView"));
    setAttribute(Qt::WA_StyledBackground, true);
    // A row reads "Calling..." while the call owner sets its call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        // Any phase other than setting up clears the marker; _redraw then stops the spinner tick
        // and repaints the row's Call button in its idle form.
        if (phase != CallOwner::Phase::SettingUp && _callingLeadId) {
            _callingLeadId.reset();
            _redraw();
        }
    });
    setStyleSheet(
        QStringLiteral("tavro--LeadsView { background: %1; }").arg(theme::css(theme::slate50)));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(28, 24, 28, 20);
    page->setSpacing(12);
    page->addWidget(_buildHeader());

    // Stage tabs.
    auto *tabs = new QWidget;
    auto *tabLayout = new QHBoxLayout(tabs);
    tabLayout->setContentsMargins(0, 4, 0, 4);
    tabLayout->setSpacing(8);
    // Each tab's object name carries its key so statusTab() can find it; a click only stores the
    // key and redraws.
    for (const auto &[key, label] : statusTabs()) {
        ChoiceChip *tab = chip(label, QStringLiteral("leadsStatusTab_") + key);
        connect(tab, &QPushButton::clicked, this, [this, key] {
            _statusFilter = key;
            _redraw();
        });
        _statusChips.append(tab);
        tabLayout->addWidget(tab);
    }
    tabLayout->addStretch();
    page->addWidget(sidewaysRow(tabs, QStringLiteral("leadsStatusTabs")));

    // Group and tag chips, built from the loaded leads.
    auto *chips = new QWidget;
    // The stretch stays last; _rebuildChips inserts chips before it by position.
    _chipLayout = new QHBoxLayout(chips);
    _chipLayout->setContentsMargins(0, 4, 0, 4);
    _chipLayout->setSpacing(8);
    _chipLayout->addStretch();
    _chipScroll = sidewaysRow(chips, QStringLiteral("leadsChipRow"));
    // Hidden until there is at least one group or tag to show.
    _chipScroll->hide();
    page->addWidget(_chipScroll);

    // The list, in a white panel.
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("leadsPanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#leadsPanel { background: white; border: 1px solid %1;"
                       " border-radius: 14px; }")
            .arg(theme::css(theme::slate200)));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 6, 1, 6);
    // The strip is shown above a list that is already on screen when a later refresh fails; its
    // retry reloads.
    _failedStrip = LoadFailedPanel::create(LoadFailedPanel::Form::Strip,
        QStringLiteral("Couldn't refresh your contacts."), QStringLiteral("leadsFailedStrip"), this,
        [this] { _loadLeads(); });
    panelLayout->addWidget(_failedStrip);
    _listStack = new QStackedWidget;
    _listStack->setObjectName(QStringLiteral("leadsListStack"));

    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    _spinner = new Spinner(loading, 32, theme::color(theme::primary));
    _spinner->setObjectName(QStringLiteral("leadsSpinner"));
    loadingLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    // Pages are added in the order of the page enum: loading, empty, list, failed.
    _listStack->addWidget(loading);

    _empty = new QLabel(QStringLiteral("No contacts found matching criteria."));
    _empty->setObjectName(QStringLiteral("leadsEmptyText"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("role", QStringLiteral("subtitle"));
    _listStack->addWidget(_empty);

    _list = new QListView;
    _list->setObjectName(QStringLiteral("leadsList"));
    _list->setAccessibleName(QStringLiteral("Contacts"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    // Safe with the delegate, whose sizeHint gives every row the same height.
    _list->setUniformItemSizes(true);
    // Mouse tracking lets rows repaint with the hover fill as the pointer moves.
    _list->setMouseTracking(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    // No editors open; the delegate's editorEvent still receives the clicks it turns into actions.
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->verticalScrollBar()->setSingleStep(24);
    _list->setStyleSheet(
        QStringLiteral("QListView { background: white; border: none; outline: none; }"));
    // Key presses on the list reach eventFilter first, for Enter, Menu, Shift+F10 and Delete.
    _list->installEventFilter(this);
    connect(_delegate, &LeadsRowDelegate::actionRequested, this, &LeadsView::_runAction);
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = _list->indexAt(pos);
        if (index.isValid())
            _showRowMenu(index.row(), _list->viewport()->mapToGlobal(pos));
    });
    // The painted buttons, for screen readers: what the row menu offers, in the same order.
    const auto rowActions = [this] {
        QList<LeadsRowDelegate::Action> actions;
        // An empty rect is enough: only the order of the actions the current Offer allows is
        // wanted, not their places.
        for (const auto &[action, place] : _delegate->buttonRects(QRect()))
            actions << action;
        return actions;
    };
    exposeRowActions(_list,
        { [this, rowActions](int row) {
             // The Call entry reads "Calling..." for the lead whose call is being set up.
             const bool calling = _callingLeadId && _model->rowAt(row).lead.id() == *_callingLeadId;
             QStringList names;
             for (LeadsRowDelegate::Action action : rowActions())
                 names << LeadsRowDelegate::buttonText(
                     action, calling && action == LeadsRowDelegate::Action::Call);
             return names;
         },
            [this, rowActions](int row, int index) {
                const QList<LeadsRowDelegate::Action> actions = rowActions();
                if (index < actions.size())
                    _runAction(row, actions.at(index));
            },
            { { QStringLiteral("Enter"), QStringLiteral("Open the focused contact's profile") },
                { QStringLiteral("Menu or Shift+F10"),
                    QStringLiteral("The focused contact's actions") },
                { QStringLiteral("Delete"), QStringLiteral("Delete the focused contact") } } });
    _listStack->addWidget(_list);
    _failed = LoadFailedPanel::create(LoadFailedPanel::Form::Panel,
        QStringLiteral("Couldn't load your contacts."), QStringLiteral("leadsFailedPanel"), this,
        [this] { _loadLeads(); });
    _listStack->addWidget(_failed);
    panelLayout->addWidget(_listStack);
    page->addWidget(panel, 1);

    // The spinner on a "Calling..." button turns while the call is being set up.
    _callingTick->setInterval(80);
    // Every 80 ms the viewport repaints so the "Calling..." arc turns; _redraw starts and stops
    // the timer.
    connect(_callingTick, &QTimer::timeout, _list->viewport(), qOverload<>(&QWidget::update));

    auto *find = new QShortcut(QKeySequence::Find, this);
    // Ctrl+F (or the platform's Find) applies only while focus is inside this view.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    find->setWhatsThis(QStringLiteral("Search contacts"));
    connect(find, &QShortcut::activated, this, [this] {
        _search->setFocus(Qt::ShortcutFocusReason);
        _search->selectAll();
    });
    // Sets the Offer, the chips and the stack page before any load has run.
    _redraw();
}

QWidget *LeadsView::_buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Contacts & CRM Management"));
    title->setObjectName(QStringLiteral("leadsTitle"));
    title->setProperty("role", QStringLiteral("title"));
    auto *subtitle
        = new QLabel(QStringLiteral("Save, categorize, recall & direct dial contacts through PC"));
    subtitle->setObjectName(QStringLiteral("leadsSubtitle"));
    subtitle->setProperty("role", QStringLiteral("subtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("leadsSearchField"));
    _search->setPlaceholderText(QStringLiteral("Search contact, phone..."));
    _search->setAccessibleName(_search->placeholderText());
    _search->addAction(IconFont::icon(Icon::Search, theme::color(theme::slate400), 18),
        QLineEdit::LeadingPosition);
    _search->setMinimumWidth(260);
    _search->setClearButtonEnabled(true);
    // Typing only refilters; chips and permissions stay as they are, so _redraw is not needed.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _searchQuery = text.trimmed();
        _applyFilter();
    });
    row->addWidget(_search);

    _saveContact = new QPushButton(QStringLiteral("+ Save Contact"));
    _saveContact->setObjectName(QStringLiteral("leadsSaveContactButton"));
    _saveContact->setAccessibleName(_saveContact->text());
    _saveContact->setProperty("role", QStringLiteral("primary"));
    _saveContact->setAutoDefault(false);
    _saveContact->setCursor(Qt::PointingHandCursor);
    _saveContact->setMinimumHeight(40);
    _saveContact->setMaximumHeight(40);
    connect(_saveContact, &QPushButton::clicked, this, [this] { _openContactModal(); });
    row->addWidget(_saveContact);

    _refresh = iconToolButton(Icon::Refresh, theme::color(theme::slate700), 22,
        QStringLiteral("Refresh Contacts"), QStringLiteral("leadsRefreshButton"));
    _refresh->setFixedSize(40, 40);
    connect(_refresh, &QToolButton::clicked, this, [this] { _loadLeads(); });
    row->addWidget(_refresh);
    return header;
}

void LeadsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A load that failed is tried again whenever the page comes back, and on the workspace's
    // next refresh.
    if (!_loadedOnce) {
        // Registered on the first show only, since _loadedOnce is set right below.
        Navigator::onRefresh(this, [this] {
            if (!_isLoading && !_loadFailure.isEmpty())
                _loadLeads();
        });
    }
    // The first show always loads; later shows reload only when the last load failed and none is
    // running.
    if (!_loadedOnce || (!_isLoading && !_loadFailure.isEmpty())) {
        _loadedOnce = true;
        _loadLeads();
    }
}

bool LeadsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = _list->currentIndex();
        if (current.isValid() && key->modifiers() == Qt::ShiftModifier
            && key->key() == Qt::Key_F10) {
            _showRowMenu(
                current.row(), _list->viewport()->mapToGlobal(_list->visualRect(current).center()));
            return true;
        }
        // Enter opens the profile, Menu opens the row menu, Delete asks to delete; each is
        // consumed so the list does not also act on it.
        if (current.isValid() && key->modifiers() == Qt::NoModifier) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                _runAction(current.row(), LeadsRowDelegate::Action::Profile);
                return true;
            }
            if (key->key() == Qt::Key_Menu) {
                _showRowMenu(current.row(),
                    _list->viewport()->mapToGlobal(_list->visualRect(current).center()));
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                // Delete is consumed even when deleting is not allowed, so the key never falls
                // through to the list.
                if (_delegate->offer().canDelete)
                    _runAction(current.row(), LeadsRowDelegate::Action::Delete);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QList<LeadModel> LeadsView::leads() const
{
    QList<LeadModel> all;
    for (const LeadRow &row : _model->allRows())
        all.append(row.lead);
    return all;
}

QList<LeadModel> LeadsView::filteredLeads() const
{
    return _model->filteredLeads();
}

const LeadsFilter &LeadsView::filter() const
{
    return _model->filter();
}

ChoiceChip *LeadsView::statusTab(const QString &key) const
{
    // Found by the object name given to each tab in the constructor.
    return findChild<ChoiceChip *>(QStringLiteral("leadsStatusTab_") + key);
}

ChoiceChip *LeadsView::groupChip(const QString &text) const
{
    // Matches the chip's shown text, which includes the emoji prefix and any truncation.
    for (ChoiceChip *c : _groupChips) {
        if (c->text() == text)
            return c;
    }
    return nullptr;
}

ChoiceChip *LeadsView::tagChip(const QString &text) const
{
    for (ChoiceChip *c : _tagChips) {
        if (c->text() == text)
            return c;
    }
    return nullptr;
}

QStringList LeadsView::groupChipTexts() const
{
    QStringList texts;
    for (ChoiceChip *c : _groupChips)
        texts << c->text();
    return texts;
}

QStringList LeadsView::tagChipTexts() const
{
    QStringList texts;
    for (ChoiceChip *c : _tagChips)
        texts << c->text();
    return texts;
}

QRect LeadsView::actionRect(int row, LeadsRowDelegate::Action action) const
{
    // The row's place in viewport coordinates, so the button rects come back in the same
    // coordinates.
    const QRect rowRect = _list->visualRect(_model->index(row));
    for (const auto &[a, place] : _delegate->buttonRects(rowRect)) {
        if (a == action)
            return place;
    }
    return {};
}

void LeadsView::_applyFilter()
{
    LeadsFilter filter;
    filter.status = _statusFilter;
    filter.group = _groupFilter;
    filter.tag = _tagFilter;
    filter.query = _searchQuery;
    _model->setFilter(filter);
    const bool failed = !_loadFailure.isEmpty();
    // Precedence: loading, then failure with nothing ever loaded, then no kept rows, then the
    // list. Example: a refresh that fails after a list was shown keeps the list page and shows the
    // strip.
    int page = ListPage;
    if (_isLoading)
        page = LoadingPage;
    else if (failed && !_hasList)
        page = FailedPage;
    else if (_model->rowCount() == 0)
        page = EmptyPage;
    _listStack->setCurrentIndex(page);
    _failed->setReason(_loadFailure);
    _failedStrip->setReason(_loadFailure);
    _failedStrip->setVisible(failed && _hasList && !_isLoading);
}

void LeadsView::_redraw()
{
    ApiService *api = ApiService::instance();
    // Permissions are read again on every redraw, so a change shows on the next one.
    _saveContact->setVisible(api->hasPermission(QStringLiteral("leads.create")));
    LeadsRowDelegate::Offer offer;
    offer.canEdit = api->hasPermission(QStringLiteral("leads.edit"));
    offer.canCall = api->hasPermission(QStringLiteral("calls.make"));
    offer.canDelete = api->hasPermission(QStringLiteral("leads.delete"));
    _delegate->setOffer(offer);
    _delegate->setCallingLeadId(_callingLeadId);
    if (_callingLeadId)
        _callingTick->start();
    else
        _callingTick->stop();

    // Tab i matches the i-th statusTabs entry, the order they were created in.
    for (int i = 0; i < _statusChips.size(); ++i)
        _statusChips.at(i)->setSelected(statusTabs().at(i).first == _statusFilter);
    // A list still arriving has its chips built when it is whole.
    const QStringList groups
        = _feeder->isRunning() ? _shownGroups : distinctGroups(_model->allRows()).mid(0, kMaxChips);
    const QStringList tags = _feeder->isRunning()
        ? _shownTags
        : distinctTagCategories(_model->allRows()).mid(0, kMaxChips);
    // Rebuilt only when the texts differ, or when group chips exist but no groups do, or the
    // reverse.
    if (groups != _shownGroups || tags != _shownTags || _groupChips.isEmpty() != groups.isEmpty())
        _rebuildChips(groups, tags);
    // When groups exist, the first group chip is "All Groups", so group i belongs to chip i + 1.
    if (!_groupChips.isEmpty())
        _groupChips.first()->setSelected(_groupFilter == kAll);
    for (int i = 0; i < groups.size(); ++i)
        _groupChips.at(i + 1)->setSelected(_groupFilter == groups.at(i));
    for (int i = 0; i < tags.size(); ++i)
        _tagChips.at(i)->setSelected(_tagFilter == tags.at(i));
    _applyFilter();
    _list->viewport()->update();
}

void LeadsView::_rebuildChips(const QStringList &groups, const QStringList &tags)
{
    // Deleting the chips also removes them from the layout.
    qDeleteAll(_groupChips);
    qDeleteAll(_tagChips);
    _groupChips.clear();
    _tagChips.clear();
    _shownGroups = groups;
    _shownTags = tags;
    // at counts insertion positions, so chips keep their order and stay ahead of the layout's
    // stretch.
    int at = 0;
    if (!groups.isEmpty()) {
        ChoiceChip *all = chip(QStringLiteral("All Groups"), QStringLiteral("leadsGroupChipAll"));
        connect(all, &QPushButton::clicked, this, [this] {
            _groupFilter = kAll;
            _redraw();
        });
        _groupChips.append(all);
        _chipLayout->insertWidget(at++, all);
    }
    for (const QString &group : groups) {
        ChoiceChip *c = chip(QStringLiteral("🎯 ") + shown::line(group, kChipChars),
            QStringLiteral("leadsGroupChip"));
        c->setSelectedColour(theme::color(theme::primary));
        connect(c, &QPushButton::clicked, this, [this, group] {
            // Choosing the selected group again goes back to all groups.
            _groupFilter = _groupFilter == group ? kAll : group;
            _redraw();
        });
        _groupChips.append(c);
        _chipLayout->insertWidget(at++, c);
    }
    for (const QString &tag : tags) {
        ChoiceChip *c = chip(QStringLiteral("🏷️ ") + shown::line(tag, kChipChars),
            QStringLiteral("leadsTagChip"));
        c->setSelectedColour(theme::color(theme::amber600));
        connect(c, &QPushButton::clicked, this, [this, tag] {
            // The only way to clear a tag is to choose it again.
            _tagFilter = _tagFilter == tag ? kAll : tag;
            _redraw();
        });
        _tagChips.append(c);
        _chipLayout->insertWidget(at++, c);
    }
    _chipScroll->setVisible(!groups.isEmpty() || !tags.isEmpty());
    // Made after the list, the chips would come after it for Tab: they go before it, as on screen.
    QWidget *previous = _list->previousInFocusChain();
    // Without a focus predecessor in the same window there is no chain to insert the chips into
    // yet.
    if (!previous || previous->window() != _list->window())
        return;
    // Group chips, then tag chips, follow the list's predecessor, and the list comes last.
    for (QList<ChoiceChip *> chips : { _groupChips, _tagChips }) {
        for (ChoiceChip *c : chips) {
            QWidget::setTabOrder(previous, c);
            previous = c;
        }
    }
    QWidget::setTabOrder(previous, _list);
}

void LeadsView::_toast(const QString &text, QRgb colour)
{
    Toast::show(this, text, theme::color(colour));
}

void LeadsView::_runAction(int row, LeadsRowDelegate::Action action)
{
    // Rows gone since the click, key or menu are ignored.
    if (row < 0 || row >= _model->rowCount())
        return;
    // A copy, so the lead stays valid even if the action changes the model.
    const LeadModel lead = _model->rowAt(row).lead;
    // Marks the row as current, so the focus ring shows which contact the action is for.
    _list->setCurrentIndex(_model->index(row));
    switch (action) {
    case LeadsRowDelegate::Action::Profile:
        _openContactProfile(lead);
        break;
    case LeadsRowDelegate::Action::Edit:
        _openContactModal(lead);
        break;
    case LeadsRowDelegate::Action::Queue:
        _enqueueLead(lead);
        break;
    case LeadsRowDelegate::Action::Sms:
        _sendSmsToLead(lead);
        break;
    case LeadsRowDelegate::Action::Call:
        _callLead(lead);
        break;
    case LeadsRowDelegate::Action::Delete:
        _deleteLead(lead);
        break;
    }
}

void LeadsView::_showRowMenu(int row, const QPoint &globalPos)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    _list->setCurrentIndex(_model->index(row));
    // Only one row menu exists at a time; the old one is deleted once control returns to the event
    // loop.
    if (_rowMenu)
        _rowMenu->deleteLater();
    // The row's buttons as real menu entries, named as they read, for the keyboard and screen
    // readers; the painted buttons serve the mouse.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("leadsRowMenu"));
    // The menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The lead id is kept instead of the row, since the list may refilter before an entry is
    // chosen; the entry finds the row again and does nothing if the lead is gone.
    const qint64 leadId = _model->rowAt(row).lead.id();
    for (const auto &[action, place] :
        _delegate->buttonRects(_list->visualRect(_model->index(row)))) {
        Q_UNUSED(place);
        // Comparing the optional with the id is false while no call is being set up.
        const bool calling = action == LeadsRowDelegate::Action::Call && _callingLeadId == leadId;
        QAction *entry = menu->addAction(LeadsRowDelegate::buttonText(action, calling));
        entry->setEnabled(!calling);
        connect(entry, &QAction::triggered, this, [this, leadId, action = action] {
            for (int r = 0; r < _model->rowCount(); ++r) {
                if (_model->rowAt(r).lead.id() == leadId) {
                    _runAction(r, action);
                    return;
                }
            }
        });
    }
    _rowMenu = menu;
    menu->popup(globalPos);
}

QCoro::Task<void> LeadsView::_loadLeads()
{
    // The view may be destroyed while the request is awaited; the guard ends the coroutine then.
    QPointer<LeadsView> self(this);
    _isLoading = true;
    // With _isLoading set, _applyFilter shows the spinner page.
    _redraw();
    Loaded<QList<LeadModel>> loaded = co_await ApiService::instance()->loadLeads();
    if (!self)
        co_return;
    // On failure the model is left as it was, and the failure text drives the panel or the strip.
    if (!loaded.ok()) {
        // What was on screen stays, marked as not the server's latest.
        _loadFailure = loaded.failure;
        _finishLoad();
        co_return;
    }
    // Rows arrive a slice per turn of the event loop; the list shows from the first slice.
    _loadFailure.clear();
    // Shared, so the slice callback keeps the leads alive across event-loop turns after this frame
    // suspends or ends.
    auto leads = std::make_shared<const QList<LeadModel>>(std::move(*loaded.value));
    // Cleared before the first slice; _hasList set means a later failed refresh shows the strip
    // instead of the failure page.
    _model->clear();
    _isLoading = false;
    _hasList = true;
    // Each slice appends leads [from, to) and refilters, so the page switches from empty to the
    // list as rows arrive; the end callback finishes the load.
    _feeder->start(
        int(leads->size()),
        [this, leads](int from, int to) {
            _model->appendLeads(leads->cbegin() + from, leads->cbegin() + to);
            _applyFilter();
        },
        [this] { _finishLoad(); });
    // reload() resolves once the list is whole on screen (or a newer load took over).
    if (_feeder->isRunning())
        co_await qCoro(_feeder, &SliceFeeder::ended, std::chrono::minutes(2));
}

void LeadsView::_finishLoad()
{
    _isLoading = false;
    // The feeder has stopped by now, so _redraw builds the chips from the whole list.
    _redraw();
    emit leadsLoaded();
}

void LeadsView::showLoadedLeads(const QList<LeadModel> &leads)
{
    // Stops any feed still running, so its slices do not append old leads on top of the list given
    // here.
    _feeder->cancel();
    _model->setLeads(leads);
    _loadFailure.clear();
    _hasList = true;
    _finishLoad();
}

} // namespace tavro
