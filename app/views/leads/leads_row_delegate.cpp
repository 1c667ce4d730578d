/*
 * Paints each lead row of the list: an avatar circle with the first initial, the name followed by
 * stage, campaign and category badges, a subtitle line, and a right-aligned strip of action
 * buttons chosen by the Offer. Avatars, badges and idle buttons are drawn once into QPixmapCache
 * pixmaps keyed by their look and the device pixel ratio, then copied onto each row. Button and
 * badge widths are measured once and kept in hash tables. buttonRects is the one source of button
 * geometry, used by paint to draw and by editorEvent to map a left click to the button under it,
 * or to Profile elsewhere on the row. The Call button of the lead in _callingLeadId is drawn live
 * with a turning arc and ignores clicks.
 */
#include "views/leads/leads_row_delegate.h"

#include "views/leads/leads_filter.h"
#include "views/leads/leads_list_model.h"
#include "widgets/app_style.h"
#include "widgets/avatar.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTime>

namespace tavro {

namespace {

constexpr int kPadding = 16;
constexpr int kAvatar = 40;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 6;
constexpr int kIconButton = 32;
// A badge shows at most this much of a stage, campaign or category.
constexpr int kBadgeChars = 40;

// Starts from the application font so the family follows it; only pixel size and weight change.
QFont sized(int pixelSize, QFont::Weight weight)
{
    QFont font = applicationFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

LeadsRowDelegate::LeadsRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent),
      _nameFont(sized(14, QFont::Bold)),
      _subtitleFont(sized(12, QFont::Normal)),
      _badgeFont(sized(10, QFont::Bold)),
      _buttonFont(sized(12, QFont::DemiBold)),
      _avatarFont(sized(16, QFont::Bold))
{
    // Button labels are fixed, so they are measured once here, with 20 pixels added around each
    // text. Call is measured with its "Calling..." label plus 18 for the icon, so the button keeps
    // one width in both states.
    const QFontMetrics metrics(_buttonFont);
    for (const Action action :
        { Action::Profile, Action::Edit, Action::Queue, Action::Sms, Action::Call }) {
        int width = metrics.horizontalAdvance(buttonText(action)) + 20;
        if (action == Action::Call) // room for the icon and for "Calling..."
            width = metrics.horizontalAdvance(buttonText(action, true)) + 20 + 18;
        _buttonWidths.insert(int(action), width);
    }
    // Delete shows only an icon, so its width is the fixed square size rather than a measured
    // text.
    _buttonWidths.insert(int(Action::Delete), kIconButton);
}

QString LeadsRowDelegate::buttonText(Action action, bool calling)
{
    switch (action) {
    case Action::Profile:
        return QStringLiteral("Profile");
    case Action::Edit:
        return QStringLiteral("Categorize / Edit");
    case Action::Queue:
        return QStringLiteral("Queue");
    case Action::Sms:
        return QStringLiteral("SMS");
    case Action::Call:
        return calling ? QStringLiteral("Calling...") : QStringLiteral("Call");
    case Action::Delete:
        return QStringLiteral("Delete Contact");
    }
    // Reached only for a value outside the enum.
    return {};
}

int LeadsRowDelegate::_buttonWidth(Action action) const
{
    // Every Action is inserted in the constructor, so value() does not fall back to 0 for a
    // declared action.
    return _buttonWidths.value(int(action));
}

int LeadsRowDelegate::_badgeWidth(const QString &text) const
{
    // Misses are measured with the badge font, plus 14 pixels for the rounded frame.
    auto it = _badgeWidths.constFind(text);
    if (it == _badgeWidths.cend()) {
        // Free text (campaigns, tags) could grow the table without end; it is only a cache.
        if (_badgeWidths.size() > 4096)
            _badgeWidths.clear();
        it = _badgeWidths.insert(text, QFontMetrics(_badgeFont).horizontalAdvance(text) + 14);
    }
    return *it;
}

void LeadsRowDelegate::_paintAvatar(
    QPainter *painter, const QRect &place, const QString &letter) const
{
    // Antialiased circles are slow to fill and letters repeat: each look is drawn once.
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The key holds the letter, the diameter and the pixel ratio, so moving to a screen with
    // another ratio makes a new pixmap instead of scaling an old one.
    const QString key
        = QStringLiteral("leadAvatar|%1|%2|%3").arg(letter).arg(place.width()).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Sized in device pixels, then tagged with the ratio so it draws at the logical size.
        pixmap = QPixmap(place.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect box(QPoint(0, 0), place.size());
        p.setPen(Qt::NoPen);
        // A light translucent tint of the primary colour, with the letter drawn in full primary on
        // top.
        p.setBrush(theme::withAlpha(theme::primary, 30));
        p.drawEllipse(box);
        p.setPen(theme::color(theme::primary));
        p.setFont(_avatarFont);
        p.drawText(box, Qt::AlignCenter, letter);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(place.topLeft(), pixmap);
}

QList<QPair<LeadsRowDelegate::Action, QRect>> LeadsRowDelegate::buttonRects(
    const QRect &rowRect) const
{
    // Left to right: Profile, Edit, Queue, SMS, Call, Delete. Queue and Call both depend on
    // canCall; Profile and SMS are always shown.
    QList<Action> actions { Action::Profile };
    if (_offer.canEdit)
        actions << Action::Edit;
    if (_offer.canCall)
        actions << Action::Queue;
    actions << Action::Sms;
    if (_offer.canCall)
        actions << Action::Call;
    if (_offer.canDelete)
        actions << Action::Delete;

    QList<QPair<Action, QRect>> rects;
    // Buttons are laid out from the right edge inward. Example: a row spanning x 0..999 gives
    // right = 999 - 16 + 1 = 984, so Delete (32 wide) covers 952..983, and the next button ends 6
    // pixels before 952.
    int right = rowRect.right() - kPadding + 1;
    // Centred vertically: a 76-pixel row puts the 30-pixel buttons 23 pixels below its top.
    const int top = rowRect.top() + (rowRect.height() - kButtonHeight) / 2;
    for (auto it = actions.crbegin(); it != actions.crend(); ++it) {
        const int width = _buttonWidth(*it);
        // Prepending while walking backwards leaves the result in left-to-right order.
        rects.prepend({ *it, QRect(right - width, top, width, kButtonHeight) });
        right -= width + kButtonGap;
    }
    return rects;
}

QSize LeadsRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row has the same fixed height at the view's width, which matches the list's uniform
    // item sizes.
    return { option.rect.width(), kRowHeight };
}

void LeadsRowDelegate::_paintBadge(QPainter *painter, QRect &space, const QString &text,
    const QColor &colour, int backgroundAlpha, int borderAlpha) const
{
    // A badge that does not fit the remaining space is skipped, not clipped; space is left
    // unchanged, so a narrower badge after it can still be drawn.
    const int width = _badgeWidth(text);
    if (width > space.width())
        return;
    // Badges repeat across rows (a few stages, campaigns and tags), and emoji are slow to draw:
    // each one is drawn once and reused.
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The key holds text, colour and pixel ratio; the width comes from the text.
    const QString key
        = QStringLiteral("leadBadge|%1|%2|%3").arg(text).arg(colour.rgba()).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(QSize(width, 20) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = colour;
        fill.setAlpha(backgroundAlpha);
        QColor border = colour;
        border.setAlpha(borderAlpha);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // A half-pixel inset puts the 1-pixel border on whole device pixels inside the
        // 20-pixel-high pixmap.
        p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, 19), 6, 6);
        p.setPen(colour);
        p.setFont(_badgeFont);
        p.drawText(QRect(0, 0, width, 20), Qt::AlignCenter, text);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    // Drawn centred on the space's middle line; the space's left edge then moves past the badge
    // plus a 7-pixel gap, which is why space is passed by reference.
    painter->drawPixmap(QPoint(space.left(), space.center().y() - 10), pixmap);
    space.setLeft(space.left() + width + 7);
}

void LeadsRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Painting needs rowAt to map a visible row through the kept indexes, so any other model draws
    // nothing.
    const auto *model = qobject_cast<const LeadsListModel *>(index.model());
    if (!model)
        return;
    const LeadRow &row = model->rowAt(index.row());
    const LeadModel &lead = row.lead;
    const QRect rect = option.rect;
    // save and restore keep this row's pens, brushes and fonts from leaking into the next painted
    // row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The focus ring marks the current row only; hover and selection share the light fill.
    const bool current = option.state & QStyle::State_HasFocus;
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        painter->fillRect(rect, theme::color(theme::slate50));
    if (current) {
        painter->setPen(QPen(theme::color(theme::primary), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 8, 8);
    }
    // Thin divider between rows.
    painter->fillRect(QRect(rect.left() + kPadding, rect.bottom(), rect.width() - 2 * kPadding, 1),
        theme::color(theme::slate200));

    // Avatar.
    const QRect avatar(rect.left() + kPadding, rect.center().y() - kAvatar / 2, kAvatar, kAvatar);
    // "C" stands in as the avatar letter when the first name is empty.
    _paintAvatar(painter, avatar,
        lead.firstName().isEmpty() ? QStringLiteral("C") : lead.firstName().left(1).toUpper());

    const QList<QPair<Action, QRect>> buttons = buttonRects(rect);
    // Text starts 13 pixels right of the avatar and stops 12 pixels before the leftmost button, or
    // before the row's right edge if there are none.
    const int textLeft = avatar.right() + 13;
    const int textRight = (buttons.isEmpty() ? rect.right() : buttons.first().second.left()) - 12;

    // Title line: name then badges; the name gives way to the badges it needs.
    QRect titleLine(textLeft, rect.top() + 14, qMax(0, textRight - textLeft), 22);
    struct Badge {
        QString text;
        QColor colour;
    };
    // The stage badge is always present; campaign and category badges appear only when set, each
    // cut to kBadgeChars.
    QList<Badge> badges { { shown::line(leadStatusBadgeText(lead.status()), kBadgeChars),
        leadStatusColor(lead.status()) } };
    if (lead.campaignName())
        badges.append({ QStringLiteral("🎯 ") + shown::line(*lead.campaignName(), kBadgeChars),
            theme::color(theme::primary) });
    if (lead.category())
        badges.append({ QStringLiteral("🏷️ ") + shown::line(*lead.category(), kBadgeChars),
            theme::color(theme::amber600) });
    // Each badge counts its width plus the 7-pixel gap that _paintBadge advances by.
    int badgesWidth = 0;
    for (const Badge &badge : badges)
        badgesWidth += _badgeWidth(badge.text) + 7;
    const QFontMetrics nameMetrics(_nameFont);
    // The name gets what the badges leave, less 4, but never under 60 pixels. Example: a 400-pixel
    // title line and 180 pixels of badges give 216. When the floor wins, the badges that then do
    // not fit are skipped.
    const int nameRoom = qMax(60, titleLine.width() - badgesWidth - 4);
    const QString name
        = nameMetrics.elidedText(shown::line(row.fullName), Qt::ElideRight, nameRoom);
    painter->setFont(_nameFont);
    painter->setPen(theme::color(theme::slate900));
    // The real width of the elided name, so badges start right after a short name rather than at
    // the end of its room.
    const int nameWidth = qMin(nameRoom, nameMetrics.horizontalAdvance(name));
    painter->drawText(QRect(titleLine.left(), titleLine.top(), nameWidth + 2, titleLine.height()),
        Qt::AlignLeft | Qt::AlignVCenter, name);
    QRect badgeSpace = titleLine;
    badgeSpace.setLeft(titleLine.left() + nameWidth + 10);
    for (const Badge &badge : badges)
        _paintBadge(painter, badgeSpace, badge.text, badge.colour, 25, 80);

    // Subtitle, masked for the few rows painted, not for every lead loaded.
    const QString subtitle = shown::fenced(leadSubtitleLine(lead));
    painter->setFont(_subtitleFont);
    painter->setPen(theme::color(theme::slate500));
    // The subtitle sits 5 pixels under the title line and spans the same width.
    const QRect subtitleRect(textLeft, titleLine.bottom() + 5, titleLine.width(), 18);
    painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(_subtitleFont).elidedText(subtitle, Qt::ElideRight, subtitleRect.width()));

    // Buttons: the same on every row but the one whose call is being set up, so each look is
    // drawn once and reused.
    const bool calling = _callingLeadId && *_callingLeadId == lead.id();
    const qreal ratio = painter->device()->devicePixelRatioF();
    for (const auto &[action, place] : buttons) {
        // This button is drawn straight onto the row on every paint, because its arc moves with
        // the clock and a cached pixmap would freeze it.
        if (calling && action == Action::Call) {
            _paintButton(painter, action, place, true);
            continue;
        }
        // Idle buttons look alike on every row, so action, size and pixel ratio fully identify
        // their pixmap.
        const QString key = QStringLiteral("leadButton|%1|%2|%3|%4")
                                .arg(int(action))
                                .arg(place.width())
                                .arg(place.height())
                                .arg(ratio);
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            pixmap = QPixmap(place.size() * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            _paintButton(&p, action, QRect(QPoint(0, 0), place.size()), false);
            p.end();
            QPixmapCache::insert(key, pixmap);
        }
        painter->drawPixmap(place.topLeft(), pixmap);
    }
    painter->restore();
}

void LeadsRowDelegate::_paintButton(
    QPainter *painter, Action action, const QRect &place, bool calling) const
{
    // A half-pixel inset keeps the antialiased edges of the rounded frame on whole pixels.
    const QRectF box = QRectF(place).adjusted(0.5, 0.5, -0.5, -0.5);
    if (action == Action::Delete) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color(theme::softErrorBackground));
        painter->drawRoundedRect(box, 8, 8);
        painter->setFont(IconFont::font(18));
        painter->setPen(theme::color(theme::red600));
        painter->drawText(place, Qt::AlignCenter, IconFont::glyph(Icon::Delete));
        return;
    }
    if (action == Action::Call) {
        const QColor fill = theme::color(calling ? theme::sky600 : theme::green600);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 8, 8);
        // Icon and label centred together, whatever the label's length.
        const QString label = buttonText(action, calling);
        const int labelWidth = QFontMetrics(_buttonFont).horizontalAdvance(label);
        // Centres a 16-pixel icon, a 6-pixel gap and the label as one group. Example: a 110-pixel
        // button with a 40-pixel label starts the icon 24 pixels in.
        const int left = place.left() + (place.width() - 16 - 6 - labelWidth) / 2;
        const QRect iconRect(left, place.top(), 16, place.height());
        if (calling) {
            const QRectF arc(iconRect.center().x() - 6, iconRect.center().y() - 6, 12, 12);
            painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            painter->setBrush(Qt::NoBrush);
            // The start angle advances one degree every 3 ms and wraps at 360. drawArc works in
            // sixteenths of a degree, and the negative start turns the 270-degree arc clockwise.
            const int start = (QTime::currentTime().msecsSinceStartOfDay() / 3) % 360;
            painter->drawArc(arc, -start * 16, 270 * 16);
        } else {
            painter->setFont(IconFont::font(15));
            painter->setPen(Qt::white);
            painter->drawText(iconRect, Qt::AlignCenter, IconFont::glyph(Icon::Phone));
        }
        painter->setFont(_buttonFont);
        painter->setPen(Qt::white);
        painter->drawText(QRect(iconRect.right() + 7, place.top(), labelWidth + 2, place.height()),
            Qt::AlignLeft | Qt::AlignVCenter, label);
        return;
    }
    // Profile gets the primary outline and tint; Edit, Queue and SMS are drawn white with a grey
    // border.
    const bool primary = action == Action::Profile;
    painter->setPen(QPen(theme::color(primary ? theme::primary : theme::slate300), 1));
    painter->setBrush(primary ? theme::color(theme::infoBackground) : theme::color(theme::white));
    painter->drawRoundedRect(box, 8, 8);
    painter->setFont(_buttonFont);
    painter->setPen(theme::color(primary ? theme::primary : theme::slate700));
    painter->drawText(place, Qt::AlignCenter, buttonText(action));
}

bool LeadsRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only left-button releases are handled here; every other event goes to the base class.
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Returning false leaves a release outside the row, or from another button, for the view to
    // handle as usual.
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
        return false;
    // A click that misses every button opens the profile.
    Action chosen = Action::Profile;
    for (const auto &[action, place] : buttonRects(option.rect)) {
        if (place.contains(mouse->position().toPoint())) {
            chosen = action;
            break;
        }
    }
    // The lead id is read through the model's role, so the check holds for whichever lead now sits
    // on this row.
    const qint64 leadId = index.data(LeadsListModel::LeadIdRole).toLongLong();
    // The call being set up keeps its button disabled; other rows stay free to call.
    if (chosen == Action::Call && _callingLeadId && *_callingLeadId == leadId)
        return true;
    // Emits the visible row; the receiver maps it back to a lead through the model.
    emit actionRequested(index.row(), chosen);
    return true;
}

} // namespace tavro
