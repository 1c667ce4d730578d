/*
 * Builds the notification centre page: a header with sync and clear buttons, a consent card with
 * its switch, filter tabs, a failure strip, and a stacked body that shows the feed list, an "all
 * caught up" state, a failure panel or a loading line. Data flows from NotificationService into
 * _redraw, which hands the feed and the chosen tab to the feed model and picks the body page. The
 * first show connects the service's stream signal and starts the first load. The sync button and
 * both failure panels reload through _syncRealAlerts. Each row is a NotificationCard whose dismiss
 * goes straight to the service.
 */
#include "views/notifications/notification_center_view.h"

#include "core/feeds/notification_service.h"
#include "views/notifications/notification_card.h"
#include "views/notifications/notification_feed_model.h"
#include "widgets/button_text.h"
#include "widgets/icon_label.h"
#include "widgets/lazy_row_view.h"
#include "widgets/load_failed_panel.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavro {

namespace {

// An on/off switch: a track in green when on, slate when off, with a round knob at its end.
class ConsentSwitch : public QCheckBox {
public:
    // The track and knob in paintEvent are measured from this fixed 48x28 size.
    ConsentSwitch() { setFixedSize(48, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 2px inset leaves room for the focus pen: a 44x24 track whose 12px radius makes it a
        // pill.
        const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(hasFocus() ? QPen(Qt::white, 2) : QPen(Qt::NoPen));
        painter.setBrush(theme::color(isChecked() ? theme::green500 : theme::slate700));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // The knob is 18px. Off, it sits at x 5; on, at 46 − 3 − 18 = 25, both 5px from the top.
        const qreal knob = track.height() - 6;
        const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    }
    // The whole switch toggles on a click, not only the area a style would give a check box
    // indicator.
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
};

// The selected tab is filled sky with white bold text; the others sit on the card colour and
// brighten on hover. Each kind marks focus with its own border.
QString tabStyle(bool selected)
{
    if (selected) {
        return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: white;"
                              " font-weight: 700; border-radius: 16px; padding: 6px 14px; }"
                              "QPushButton:focus { border: 2px solid white; }")
            .arg(theme::css(theme::sky600), theme::css(theme::sky400));
    }
    return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3;"
                          " border-radius: 16px; padding: 6px 14px; }"
                          "QPushButton:hover { color: white; }"
                          "QPushButton:focus { border: 1px solid %4; }")
        .arg(theme::css(theme::nightCard), theme::css(theme::slate800), theme::css(theme::slate300),
            theme::css(theme::sky400));
}

} // namespace

namespace {

// The pages of the feed's place.
enum { FeedList, EmptyFeed, FailedFeed, LoadingFeed };

} // namespace

NotificationCenterView::NotificationCenterView(QWidget *parent)
    : QWidget(parent), _model(new NotificationFeedModel(this))
{
    setObjectName(QStringLiteral("notificationCenterView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("tavro--NotificationCenterView { background: %1; }")
                      .arg(theme::css(theme::night)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 16);
    layout->setSpacing(16);
    layout->addWidget(_buildHeader());
    layout->addWidget(_buildConsentCard());
    layout->addWidget(_buildTabs());

    _body = new QStackedWidget;
    // The list is handed NotificationCard::kHeight as its row height.
    _list = new LazyRowView(NotificationCard::kHeight);
    _list->setObjectName(QStringLiteral("notificationFeedList"));
    _list->setAccessibleName(QStringLiteral("Notifications"));
    _list->setModel(_model);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // A card is built per row from the entry in EntryRole, named for accessibility from the
    // model's AccessibleTextRole. Its dismiss goes to the service by id, with this page as the
    // connection's context.
    _list->setRowFactory([this](const QModelIndex &index) -> QWidget * {
        auto *card = new NotificationCard(
            index.data(NotificationFeedModel::EntryRole).value<PhoneNotificationModel>());
        card->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
        connect(card, &NotificationCard::dismissClicked, this,
            [](const QString &id) { NotificationService::instance()->dismissNotification(id); });
        return card;
    });
    // Pages are added in the enum's order: list 0, empty 1, failed 2, loading 3. _redraw picks
    // them by index, so reordering here must reorder the enum.
    _body->addWidget(_list);

    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("notificationEmpty"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(
        new IconLabel(Icon::Notifications, theme::color(theme::slate700), 52), 0, Qt::AlignHCenter);
    auto *emptyTitle = new QLabel(QStringLiteral("All Caught Up!"));
    emptyTitle->setObjectName(QStringLiteral("notificationEmptyTitle"));
    emptyTitle->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 700;"));
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto *emptyLine = new QLabel(QStringLiteral("No new notifications forwarded from your phone."));
    emptyLine->setObjectName(QStringLiteral("notificationEmptyLine"));
    emptyLine->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(theme::css(theme::slate400)));
    emptyLayout->addWidget(emptyLine, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    _body->addWidget(empty);
    // On the dark page the compact form, with its own light background, reads in both places.
    _failed = LoadFailedPanel::create(LoadFailedPanel::Form::CompactPanel,
        QStringLiteral("Couldn't load your notifications."),
        QStringLiteral("notificationFailedPanel"), this, [this] { _syncRealAlerts(); });
    // pageAtTop is the failed page, so the compact panel sits at the top of the body.
    _body->addWidget(LoadFailedPanel::pageAtTop(_failed));
    auto *loading = new QLabel(QStringLiteral("Loading notifications..."));
    loading->setObjectName(QStringLiteral("notificationLoading"));
    loading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    loading->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; padding-top: 24px;")
                               .arg(theme::css(theme::slate400)));
    _body->addWidget(loading);
    // The strip sits above the body and appears only when a refresh fails while older entries are
    // still listed.
    _failedStrip = LoadFailedPanel::create(LoadFailedPanel::Form::Strip,
        QStringLiteral("Couldn't refresh your notifications."),
        QStringLiteral("notificationFailedStrip"), this, [this] { _syncRealAlerts(); });
    layout->addWidget(_failedStrip);
    layout->addWidget(_body, 1);
    // _redraw touches every part built above, so it runs last. It also sets the "All" tab's text,
    // which starts empty.
    _redraw();
}

QWidget *NotificationCenterView::_buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("PHONE NOTIFICATION CENTER"));
    title->setObjectName(QStringLiteral("notificationTitleLabel"));
    title->setStyleSheet(
        QStringLiteral("color: white; font-size: 20px; font-weight: 800; letter-spacing: 1px;"));
    texts->addWidget(title);
    auto *subtitle = new QLabel(
        QStringLiteral("Live heads-up notification forwarding from your connected Android phone."));
    subtitle->setObjectName(QStringLiteral("notificationSubtitle"));
    subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(theme::css(theme::slate400)));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto *sync = new QPushButton(QStringLiteral("Sync Real Alerts"));
    sync->setObjectName(QStringLiteral("notificationSyncButton"));
    sync->setAccessibleName(sync->text());
    sync->setIcon(IconFont::icon(Icon::Refresh, Qt::white, 18));
    sync->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
        " padding: 0 14px; font-weight: 700; }"
        "QPushButton:focus { border: 2px solid white; }")
                            .arg(theme::css(theme::sky600)));
    // The page is the context, so a click after its destruction does nothing.
    connect(sync, &QPushButton::clicked, this, [this] { _syncRealAlerts(); });
    _clearAll = new QPushButton(QStringLiteral("Clear All"));
    _clearAll->setObjectName(QStringLiteral("notificationClearAllButton"));
    _clearAll->setAccessibleName(_clearAll->text());
    _clearAll->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: %1; border: 1px solid %2;"
        " border-radius: 8px; padding: 0 14px; font-weight: 600; }"
        "QPushButton:hover, QPushButton:focus { border: 1px solid white; color: white; }")
                                 .arg(theme::css(theme::slate300), theme::css(theme::slate600)));
    connect(_clearAll, &QPushButton::clicked, this,
        [] { NotificationService::instance()->clearAll(); });
    // All header buttons share the same cursor, height and vertical centring.
    for (QPushButton *button : { sync, _clearAll }) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(38);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget *NotificationCenterView::_buildConsentCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("notificationConsentCard"));
    card->setStyleSheet(
        QStringLiteral("#notificationConsentCard { background: %1; border: 1px solid %2;"
                       " border-radius: 12px; }")
            .arg(theme::css(theme::nightCard), theme::css(theme::slate800)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(new IconLabel(Icon::Lock, theme::color(theme::green500), 26), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    const QString heading = QStringLiteral("USER PRIVACY & NOTIFICATION CONSENT");
    auto *title = new QLabel(heading);
    title->setObjectName(QStringLiteral("notificationConsentTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: 800;"));
    texts->addWidget(title);
    auto *line
        = new QLabel(QStringLiteral("Notifications are forwarded securely over local link only. "
                                    "Sensitive lock screen contents are filtered."));
    line->setObjectName(QStringLiteral("notificationConsentText"));
    line->setWordWrap(true);
    line->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate400)));
    texts->addWidget(line);
    row->addLayout(texts, 1);

    _consent = new ConsentSwitch;
    _consent->setObjectName(QStringLiteral("notificationConsentSwitch"));
    _consent->setAccessibleName(heading);
    _consent->setCursor(Qt::PointingHandCursor);
    connect(_consent, &QCheckBox::toggled, this, [this](bool on) {
        // Consent is the agent's choice about forwarding; the feed stays as it is either way.
        NotificationService::instance()->syncEnabled = on;
        // Redrawing also puts the switch back to the service's value, so the switch never shows a
        // state the service does not hold.
        _redraw();
    });
    row->addWidget(_consent, 0, Qt::AlignVCenter);
    return card;
}

QWidget *NotificationCenterView::_buildTabs()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("notificationTabsScroll"));
    scroll->setProperty("role", QStringLiteral("page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("notificationTabs"));
    strip->setStyleSheet(QStringLiteral("#notificationTabs { background: transparent; }"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The keys name the filter given to the model and the tab's object name. "all" starts with no
    // label; _redraw writes its count.
    const QList<QPair<QString, QString>> tabs = { { QStringLiteral("all"), QString() },
        { QStringLiteral("messaging"), QStringLiteral("Messages & WhatsApp") },
        { QStringLiteral("calls"), QStringLiteral("Missed Calls") },
        { QStringLiteral("system"), QStringLiteral("System & Companion") } };
    for (const auto &[key, label] : tabs) {
        auto *tab = new QPushButton(literalButtonText(label));
        tab->setObjectName(QStringLiteral("notificationTab_") + key);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setAutoDefault(false);
        tab->setMinimumHeight(34);
        // key is captured by value, so each tab sets its own filter.
        connect(tab, &QPushButton::clicked, this, [this, key] {
            _filter = key;
            _redraw();
        });
        _tabs.insert(key, tab);
        row->addWidget(tab);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // The strip is held to one row of tabs; on a narrow page the tabs scroll sideways.
    scroll->setFixedHeight(strip->sizeHint().height() + 4);
    return scroll;
}

void NotificationCenterView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show connects and loads; connecting again would redraw twice for each stream
    // signal.
    if (_started)
        return;
    _started = true;
    NotificationService *service = NotificationService::instance();
    connect(
        service, &NotificationService::notificationsStream, this, &NotificationCenterView::_redraw);
    // Started before the redraw, which then shows the loading page while the service has not yet
    // loaded.
    service->loadRealNotifications();
    _redraw();
}

void NotificationCenterView::_redraw()
{
    NotificationService *service = NotificationService::instance();
    const QList<PhoneNotificationModel> feed = service->notifications();
    // Clear All appears only while the feed has entries.
    _clearAll->setVisible(!feed.isEmpty());
    {
        // Blocked so this setChecked does not fire toggled, which would write syncEnabled back and
        // redraw again from inside the redraw.
        const QSignalBlocker blocker(_consent);
        _consent->setChecked(service->syncEnabled);
    }
    for (auto it = _tabs.cbegin(); it != _tabs.cend(); ++it) {
        if (it.key() == QLatin1String("all")) {
            // The count covers the whole feed, not the rows left after the tab's filter.
            it.value()->setText(QStringLiteral("All (%1)").arg(feed.size()));
        }
        // The accessible name follows the shown text, and the selected tab says so in its
        // description.
        it.value()->setAccessibleName(shownButtonText(it.value()->text()));
        it.value()->setStyleSheet(tabStyle(it.key() == _filter));
        it.value()->setAccessibleDescription(it.key() == _filter ? tr("Selected") : QString());
    }
    _model->setFeed(feed, _filter);
    // An empty feed is "all caught up" only once the server has said so.
    const QString failure = service->lastLoadFailure();
    // The choice runs from the filtered rows and the whole feed. Example: three call entries under
    // the messaging tab give 0 rows, so the empty page shows; with a failure it stays empty and
    // the strip appears, since the feed itself is not empty.
    int page = _model->rowCount() == 0 ? EmptyFeed : FeedList;
    if (feed.isEmpty() && !failure.isEmpty())
        page = FailedFeed;
    else if (feed.isEmpty() && !service->hasLoaded())
        page = LoadingFeed;
    _body->setCurrentIndex(page);
    // Both panels get the reason even while hidden, so either is current when it next appears.
    _failed->setReason(failure);
    _failedStrip->setReason(failure);
    _failedStrip->setVisible(!feed.isEmpty() && !failure.isEmpty());
}

QCoro::Task<void> NotificationCenterView::_syncRealAlerts()
{
    // The page may be destroyed while the load is awaited; the pointer keeps _redraw from running
    // on it.
    QPointer<NotificationCenterView> self(this);
    co_await NotificationService::instance()->loadRealNotifications();
    if (self)
        _redraw();
}

} // namespace tavro
