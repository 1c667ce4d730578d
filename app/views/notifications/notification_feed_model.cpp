/*
 * Holds the feed entries that pass one category filter and serves them to a list view, either as a
 * masked one-line text or as the whole entry. setFeed filters the full feed and resets the model
 * only when the filtered list differs, so a redraw with an unchanged feed emits no reset. lookOf
 * and inFilter are static, so a card's colour and icon can be chosen without a model.
 */
#include "views/notifications/notification_feed_model.h"

#include "models/iso_date_time.h"
#include "models/lead_model.h"
#include "models/shown_values.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

namespace tavro {

NotificationFeedModel::NotificationFeedModel(QObject *parent) : QAbstractListModel(parent) { }

// The checks run in order, so a WhatsApp entry keeps the WhatsApp look even when its category is
// calls or messaging. The app-name match is case-sensitive.
NotificationFeedModel::Look NotificationFeedModel::lookOf(const PhoneNotificationModel &entry)
{
    if (entry.appName().contains(QLatin1String("WhatsApp")))
        return { theme::color(theme::whatsApp), Icon::Message };
    if (entry.category() == QLatin1String("calls"))
        return { theme::color(theme::red500), Icon::PhoneDisabled };
    if (entry.category() == QLatin1String("messaging"))
        return { theme::color(theme::sky400), Icon::Email };
    return { theme::color(theme::amber500), Icon::Notifications };
}

// "all" passes every entry; any other filter must equal the category exactly, so an unknown filter
// shows nothing.
bool NotificationFeedModel::inFilter(const PhoneNotificationModel &entry, const QString &filter)
{
    return filter == QLatin1String("all") || entry.category() == filter;
}

void NotificationFeedModel::setFeed(
    const QList<PhoneNotificationModel> &feed, const QString &filter)
{
    QList<PhoneNotificationModel> shown;
    for (const PhoneNotificationModel &entry : feed) {
        if (inFilter(entry, filter))
            shown.append(entry);
    }
    if (shown == _shown)
        return;
    beginResetModel();
    _shown = std::move(shown);
    endResetModel();
}

int NotificationFeedModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant NotificationFeedModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _shown.size())
        return {};
    const PhoneNotificationModel &entry = _shown.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // The feed's own texts carry raw numbers ("Dialed <number>"); they are shown masked.
        QString text
            = QStringLiteral("%1, %2, %3")
                  .arg(shown::line(shownvalue::maskedText(entry.appName(), shown::kLineChars)),
                      shortTimeText(entry.timestamp()),
                      shown::line(shownvalue::maskedText(entry.title(), shown::kLineChars)));
        // The body is cut to 500 characters before masking. An empty body adds no segment, so a
        // read entry with no body gives "<app>, <time>, <title>".
        const QString body = shownvalue::maskedText(entry.body().left(500), 500);
        if (!body.isEmpty())
            text += QStringLiteral(", ") + body;
        if (!entry.isRead())
            text += QStringLiteral(", unread");
        return text;
    }
    case EntryRole:
        // EntryRole returns the entry as stored, unmasked; only the display and accessible text
        // are masked.
        return QVariant::fromValue(entry);
    default:
        return {};
    }
}

} // namespace tavro
