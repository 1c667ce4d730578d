/*
 * Builds one notification card from child widgets: a framed row holding a coloured icon tile, the
 * app name and time above the title, the body's first line, and a dismiss tool button. Colours and
 * the icon come from NotificationFeedModel::lookOf for the entry. Every shown text passes through
 * LeadModel::maskNumbersInText before a label receives it. Clicking the button emits
 * dismissClicked with the entry's id.
 */
#include "views/notification_card.h"

#include "models/lead_model.h"
#include "views/notification_feed_model.h"
#include "views/thread_list_model.h"
#include "widgets/elided_label.h"
#include "widgets/icon_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

NotificationCard::NotificationCard(const PhoneNotificationModel &entry, QWidget *parent)
    : QWidget(parent), _entry(entry), _dismiss(new QToolButton)
{
    setObjectName(QStringLiteral("notificationCard"));
    const NotificationFeedModel::Look look = NotificationFeedModel::lookOf(entry);
    // Read entries get a quiet slate frame; unread ones are framed in their own colour, which
    // borderColour exposes.
    _border = entry.isRead() ? theme::color(theme::slate800) : look.colour;
    // In a Qt style sheet the namespaced class is written with "--" in place of "::". A plain
    // QWidget subclass paints a style-sheet background only with WA_StyledBackground, which the
    // next line sets.
    setStyleSheet(QStringLiteral("tavro--NotificationCard { background: %1; }").arg(theme::css(theme::night)));
    setAttribute(Qt::WA_StyledBackground);

    auto *outer = new QVBoxLayout(this);
    // No left margin; 5px above and below and 6px on the right leave the night background showing
    // between stacked cards.
    outer->setContentsMargins(0, 5, 6, 5);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("notificationCardFrame"));
    card->setStyleSheet(QStringLiteral("#notificationCardFrame { background: %1; border: 1px solid %2;"
                                       " border-radius: 12px; }")
                            .arg(theme::css(theme::nightCard), theme::css(_border)));
    outer->addWidget(card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(12);

    auto *tile = new QLabel;
    tile->setObjectName(QStringLiteral("notificationIconTile"));
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFont(IconFont::font(22));
    tile->setText(IconFont::glyph(look.icon));
    // The tile is the entry colour at alpha 40 behind the glyph drawn in the full colour, so the
    // icon stands out on a faint wash of itself.
    tile->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;")
                            .arg(theme::css(theme::withAlpha(look.colour.rgba(), 40)), theme::css(look.colour)));
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *top = new QHBoxLayout;
    // Only masked text reaches a label, so a number inside an app name is never shown raw.
    auto *app = new ElidedLabel(LeadModel::maskNumbersInText(entry.appName()));
    app->setObjectName(QStringLiteral("notificationApp"));
    app->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 700;").arg(theme::css(look.colour)));
    top->addWidget(app, 1);
    auto *time = new QLabel(shortTimeText(entry.timestamp()));
    time->setObjectName(QStringLiteral("notificationTime"));
    time->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::css(theme::slate400)));
    top->addWidget(time);
    texts->addLayout(top);
    auto *title = new ElidedLabel(LeadModel::maskNumbersInText(entry.title()));
    title->setObjectName(QStringLiteral("notificationTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: 700;"));
    texts->addWidget(title);
    // The body is cut to 2000 characters before masking, which bounds the work for very long
    // bodies.
    const QString body = LeadModel::maskNumbersInText(entry.body().left(2000));
    // An empty body adds no label, so the title is then the last text line.
    if (!body.isEmpty()) {
        // Only the text before the first newline is shown.
        auto *bodyLabel = new ElidedLabel(body.section(QLatin1Char('\n'), 0, 0));
        bodyLabel->setObjectName(QStringLiteral("notificationBody"));
        bodyLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate300)));
        texts->addWidget(bodyLabel);
    }
    row->addLayout(texts, 1);

    _dismiss->setObjectName(QStringLiteral("notificationDismissButton"));
    _dismiss->setToolTip(QStringLiteral("Dismiss"));
    _dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    _dismiss->setIcon(IconFont::icon(Icon::Close, theme::color(theme::slate400), 18));
    _dismiss->setCursor(Qt::PointingHandCursor);
    _dismiss->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 6px;"
                                           " padding: 4px; } QToolButton:hover, QToolButton:focus {"
                                           " background: %1; }")
                                .arg(theme::css(theme::slate800)));
    // The id is read from _entry when the click happens, so it is the id of the entry this card
    // was built for.
    connect(_dismiss, &QToolButton::clicked, this, [this] { emit dismissClicked(_entry.id()); });
    row->addWidget(_dismiss, 0, Qt::AlignTop);
}

} // namespace tavro
