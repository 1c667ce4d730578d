/*
 * Paints each call-history row by hand and turns clicks on its drawn buttons into actionRequested
 * signals. layoutFor computes every rectangle and pre-wrapped text for one entry at a given width,
 * relative to an origin. layoutAt caches that result per row, keyed by width and the model's
 * revision, and shifts a copy to the row's rect on screen. paint, sizeHint and editorEvent all go
 * through layoutAt, so clicks are tested against exactly the rectangles that were drawn. sizeHint
 * also stores each measured height in the model.
 */
#include "views/history/history_row_delegate.h"

#include "models/lead_model.h"
#include "models/shown_values.h"
#include "views/history/disposition_colour.h"
#include "views/history/history_list_model.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace tavro {

namespace {

// These pixel metrics are shared by layout and painting: side margin, top margin, action button
// height, gap between title-line items, and inner padding of the notes and AI boxes.
constexpr int kSide = 20;
constexpr int kTop = 14;
constexpr int kButtonHeight = 30;
constexpr int kGap = 8;
constexpr int kBoxPadding = 10;

QFont boldOf(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

QFont smallOf(const QFont &font)
{
    QFont small = font;
    // The small font is one pixel below the base font but never below 10 px. For example, 13 px
    // becomes 12, and 10 stays 10.
    small.setPixelSize(qMax(10, QFontInfo(font).pixelSize() - 1));
    return small;
}

// The first `lines` lines of `text` wrapped at `width`, the last one elided when more follows.
QString firstLines(const QString &text, const QFont &font, int width, int lines)
{
    // Lines are laid out one at a time. Creating one more line after `lines` are kept proves that
    // text remains, so at most `lines` are ever kept.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList kept;
    int consumed = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (kept.size() == lines) {
            more = true;
            break;
        }
        // consumed marks where the last kept line ends, which is where the folded-in remainder
        // starts.
        kept.append(text.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (more && !kept.isEmpty()) {
        const QString rest = kept.last() + QStringLiteral(" ") + text.mid(consumed);
        kept.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return kept.join(QLatin1Char('\n'));
}

// The text is wrapped as plain text at the width (at least 1) and prepared with the font, so each
// paint reuses the same layout.
QStaticText wrapped(const QString &text, const QFont &font, int width)
{
    QStaticText out;
    out.setTextFormat(Qt::PlainText);
    out.setTextWidth(qMax(1, width));
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    out.setText(text);
    out.prepare(QTransform(), font);
    return out;
}

int heightOf(const QStaticText &text)
{
    // The height is rounded up so a fractional height never clips the last line.
    return int(std::ceil(text.size().height()));
}

// A row shows the start of a long note; the whole note opens with "Edit".
constexpr int kRowNoteChars = 1500;
// Character caps for the AI summary, the transcript excerpt and each chip's text drawn in a row.
constexpr int kRowSummaryChars = 1500;
constexpr int kRowTranscriptChars = 600;
constexpr int kChipChars = 40;

QString notesShown(const HistoryEntry &entry)
{
    // Empty notes show a placeholder that layoutFor and paint draw in italic. Other notes are
    // masked and capped at kRowNoteChars.
    return entry.notes.isEmpty() ? QStringLiteral("No discussion notes logged yet.")
                                 : shownvalue::maskedText(entry.notes, kRowNoteChars);
}

} // namespace

HistoryRowDelegate::HistoryRowDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

HistoryRowDelegate::Layout HistoryRowDelegate::layoutFor(const HistoryEntry &entry,
    const HistoryListModel &model, QPoint origin, int width, const QFont &font)
{
    Layout layout;
    const QFont bold = boldOf(font);
    const QFont small = smallOf(font);
    const QFontMetrics metrics(font);
    const QFontMetrics boldMetrics(bold);
    const int left = origin.x() + kSide;
    const int right = origin.x() + width - kSide;
    int y = origin.y() + kTop;

    // The actions, right to left, on the title line.
    QList<Part> parts;
    // With a recording, the row offers Analyze and Play; without one, it offers only Attach Rec.
    // Parts are placed right to left, so the first one appended sits furthest right.
    if (entry.hasRecording) {
        const bool analysing = model.isTranscribing(entry);
        // While this entry is being analysed, the button reads "Analyzing..." and is not enabled.
        // Otherwise its label depends on whether a summary already exists.
        parts.append({ Action::Analyze, {},
            { analysing                         ? QStringLiteral("Analyzing...")
                    : entry.aiSummary.isEmpty() ? QStringLiteral("AI Summary")
                                                : QStringLiteral("Re-Analyze AI"),
                theme::color(theme::violet600), rowpaint::ButtonLook::Outlined, !analysing,
                analysing } });
        const bool playing = model.isPlaying(entry);
        parts.append({ Action::Play, {},
            { playing ? QStringLiteral("Loading...") : QStringLiteral("Play Audio"),
                theme::color(theme::primary), rowpaint::ButtonLook::Outlined, !playing,
                playing } });
    } else {
        parts.append({ Action::AttachRec, {},
            { QStringLiteral("Attach Rec ▾"), theme::color(theme::slate600),
                rowpaint::ButtonLook::Outlined } });
    }
    const int lineTop = y;
    const int lineHeight = kButtonHeight + 8;
    int x = right;
    // Each part sits left of the previous one, kGap apart and 4 px below the line top. For
    // example, with right at 780 and widths 100 and 90, the rects start at 680 and 582.
    for (Part &part : parts) {
        const int w = rowpaint::buttonWidth(bold, part.button);
        part.rect = QRect(x - w, lineTop + 4, w, kButtonHeight);
        x -= w + kGap;
    }
    const QString duration
        = QStringLiteral("⏱ ") + HistoryEntry::formatDuration(entry.durationSeconds);
    const int durationWidth = rowpaint::chipWidth(small, duration);
    // The duration chip sits 8 px below the line top and is 8 px shorter than a button. The badge
    // is placed to its left the same way.
    layout.duration = QRect(x - durationWidth, lineTop + 8, durationWidth, kButtonHeight - 8);
    x -= durationWidth + kGap;
    const int badgeWidth
        = rowpaint::chipWidth(boldOf(small), shown::line(entry.badgeText(), kChipChars));
    layout.badge = QRect(x - badgeWidth, lineTop + 8, badgeWidth, kButtonHeight - 8);
    x -= badgeWidth + kGap;
    const bool calling = model.isCalling(entry);
    // Call is placed last in x, leftmost of the actions, but is prepended to parts. It is at least
    // 64 px wide and leaves 12 px before the title text.
    Part call { Action::Call, {},
        { calling ? QStringLiteral("Calling...") : QStringLiteral("Call"),
            theme::color(theme::green600), rowpaint::ButtonLook::Filled, !calling, calling } };
    const int callWidth = qMax(rowpaint::buttonWidth(bold, call.button), 64);
    call.rect = QRect(x - callWidth, lineTop + 4, callWidth, kButtonHeight);
    x -= callWidth + 12;
    parts.prepend(call);

    layout.icon = QRect(left, lineTop + 4, 30, 30);
    const int textLeft = layout.icon.right() + 12;
    // Title and subtitle get the space between the icon and Call, but never less than 40 px. With
    // left at 20 the icon ends at 49, so the text starts at 61.
    const int textWidth = qMax(40, x - textLeft);
    layout.title = QRect(textLeft, lineTop, textWidth, boldMetrics.height());
    layout.titleShown
        = boldMetrics.elidedText(shown::line(entry.leadName), Qt::ElideRight, textWidth);
    layout.subtitleShown = QFontMetrics(small).elidedText(
        shown::fenced(shown::isolated(shownvalue::maskedNumber(entry.leadPhone))
            + (entry.calledAt ? QStringLiteral(" • ") + entry.calledAtText() : QString())
            + QStringLiteral(" • Source: ") + shown::isolated(shown::line(entry.sourceLabel()))),
        Qt::ElideRight, textWidth);
    layout.subtitle
        = QRect(textLeft, layout.title.bottom() + 3, textWidth, QFontMetrics(small).height());
    // The title line is at least one button line (38 px) tall and grows when title plus subtitle
    // need more. An 8 px gap then separates it from the notes box.
    y = lineTop + qMax(lineHeight, layout.subtitle.bottom() - lineTop + 2) + 8;

    // The notes box.
    const int boxWidth = right - left;
    const int innerWidth = boxWidth - 2 * kBoxPadding;
    const int captionHeight = QFontMetrics(small).height() + 4;
    QFont notesFont = font;
    // This italic setting must match the font paint sets, because the static text is prepared with
    // this font and its measured height decides the box size.
    notesFont.setItalic(entry.notes.isEmpty());
    layout.notes = wrapped(notesShown(entry), notesFont, innerWidth);
    const int notesHeight = heightOf(layout.notes);
    layout.notesBox = QRect(left, y, boxWidth, kBoxPadding * 2 + captionHeight + notesHeight);
    layout.notesText
        = QRect(left + kBoxPadding, y + kBoxPadding + captionHeight, innerWidth, notesHeight);
    const QString edit = QStringLiteral("Edit");
    const int editWidth = QFontMetrics(bold).horizontalAdvance(edit) + 16;
    // Edit is a link-style part in the caption line at the box's right edge. It is kept in parts
    // so that clicks on it are hit-tested like the buttons.
    parts.append({ Action::EditNotes,
        QRect(layout.notesBox.right() - kBoxPadding - editWidth + 1, y + kBoxPadding - 4, editWidth,
            captionHeight + 4),
        { edit, theme::color(theme::primary), rowpaint::ButtonLook::Link } });
    // QRect::bottom() is inclusive, so +1 places y just below the box.
    y = layout.notesBox.bottom() + 1;

    // The AI box.
    if (entry.showsAiBox()) {
        y += 8;
        int inner = kBoxPadding + captionHeight;
        if (!entry.aiSummary.isEmpty()) {
            layout.summary
                = wrapped(shown::block(entry.aiSummary, kRowSummaryChars), font, innerWidth);
            layout.aiSummaryHeight = heightOf(layout.summary);
            inner += layout.aiSummaryHeight + 6;
        }
        // Objection chips always take one 26 px row (a 20 px chip plus 6), however many there are.
        // paint stops at the first chip that would overflow.
        if (!entry.aiObjections.isEmpty())
            inner += 26;
        if (!entry.transcriptText.trimmed().isEmpty()) {
            // The transcript is collapsed to a single paragraph, prefixed, and cut to three lines
            // with a trailing ellipsis.
            layout.transcriptShown = firstLines(QStringLiteral("Transcript: ")
                    + shown::block(entry.transcriptText, kRowTranscriptChars).simplified(),
                small, innerWidth, 3);
            layout.transcript = wrapped(layout.transcriptShown, small, innerWidth);
            inner += heightOf(layout.transcript) + 4;
        }
        layout.aiBox = QRect(left, y, boxWidth, inner + kBoxPadding);
        y = layout.aiBox.bottom() + 1;
    }
    layout.parts = parts;
    // The height includes a 14 px bottom margin and is measured from origin, so a layout built at
    // (0,0) yields the row height directly.
    layout.height = y + 14 - origin.y();
    return layout;
}

HistoryRowDelegate::Layout HistoryRowDelegate::layoutAt(
    const HistoryListModel &model, int row, const QRect &rect, const QFont &font) const
{
    // A cached layout is reused only when its width and revision both match. A new page, an edited
    // entry or a changed busy state changes the revision and forces a new layout.
    const quint64 revision = model.revision(row);
    auto found = _cache.find(row);
    if (found == _cache.end() || found->width != rect.width() || found->revision != revision) {
        // Only the rows on screen are kept; a long scroll does not fill memory.
        if (_cache.size() > 256)
            _cache.clear();
        found = _cache.insert(row,
            { rect.width(), revision,
                layoutFor(model.entry(row), model, QPoint(0, 0), rect.width(), font) });
    }
    // The cache holds layouts at origin (0,0). A copy is shifted to the row's top-left, so the
    // cached layout stays reusable at any scroll position.
    Layout layout = found->layout;
    const QPoint offset = rect.topLeft();
    for (QRect *r : { &layout.icon, &layout.title, &layout.subtitle, &layout.badge,
             &layout.duration, &layout.notesBox, &layout.notesText, &layout.aiBox }) {
        // Rects that were never set, such as the AI box of an entry without one, are left as they
        // are so paint can test aiBox.isValid().
        if (r->isValid())
            r->translate(offset);
    }
    for (Part &part : layout.parts)
        part.rect.translate(offset);
    return layout;
}

void HistoryRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const HistoryListModel *>(index.model());
    // Nothing is drawn for any model other than HistoryListModel.
    if (!model)
        return;
    const HistoryEntry &entry = model->entry(index.row());
    const Layout layout = layoutAt(*model, index.row(), option.rect, option.font);
    const QFont bold = boldOf(option.font);
    const QFont small = smallOf(option.font);
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(
        option.rect, selected ? theme::color(theme::slate50) : theme::color(theme::white));
    // Only a selected row that also has focus gets the 3 px accent bar on its left edge.
    if (selected && (option.state & QStyle::State_HasFocus))
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), 3, option.rect.height()),
            theme::color(theme::primary));
    painter->setRenderHint(QPainter::Antialiasing);

    // The same outcome colour tints the icon, its background and the badge.
    const QColor colour = dispositionColour(entry.dispositionKey());
    rowpaint::drawCachedBox(
        painter, layout.icon, 0, theme::withAlpha(colour.rgba(), 30), QColor(), true);
    rowpaint::drawCachedText(painter, layout.icon, Qt::AlignCenter, IconFont::glyph(Icon::Phone),
        IconFont::font(16), colour);

    painter->setFont(bold);
    painter->setPen(theme::color(theme::slate900));
    painter->drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter, layout.titleShown);
    painter->setFont(small);
    painter->setPen(theme::color(theme::slate500));
    painter->drawText(layout.subtitle, Qt::AlignLeft | Qt::AlignVCenter, layout.subtitleShown);

    rowpaint::paintChip(
        painter, layout.badge, boldOf(small), shown::line(entry.badgeText(), kChipChars), colour);
    rowpaint::paintChip(painter, layout.duration, small,
        QStringLiteral("⏱ ") + HistoryEntry::formatDuration(entry.durationSeconds),
        theme::color(theme::slate600));

    // Every button except Edit is drawn here. Edit is drawn after the notes box, which would
    // otherwise paint over it.
    for (const Part &part : layout.parts) {
        if (part.action != Action::EditNotes)
            rowpaint::paintButton(painter, part.rect, bold, part.button);
    }

    // Notes
    rowpaint::drawCachedBox(
        painter, layout.notesBox, 8, theme::color(theme::slate50), theme::color(theme::slate200));
    painter->setFont(boldOf(small));
    painter->setPen(theme::color(theme::slate600));
    painter->drawText(QRect(layout.notesBox.left() + kBoxPadding,
                          layout.notesBox.top() + kBoxPadding, 200, QFontMetrics(small).height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Discussion Notes:"));
    for (const Part &part : layout.parts) {
        if (part.action == Action::EditNotes)
            rowpaint::paintButton(painter, part.rect, boldOf(small), part.button);
    }
    // The same italic rule as in layoutFor, so the text draws in the font it was prepared with.
    QFont notesFont = option.font;
    notesFont.setItalic(entry.notes.isEmpty());
    painter->setFont(notesFont);
    painter->setPen(theme::color(entry.notes.isEmpty() ? theme::slate400 : theme::slate700));
    painter->drawStaticText(layout.notesText.topLeft(), layout.notes);

    // AI box
    if (layout.aiBox.isValid()) {
        rowpaint::drawCachedBox(painter, layout.aiBox, 8, theme::withAlpha(theme::violet500, 14),
            theme::withAlpha(theme::violet500, 80));
        int y = layout.aiBox.top() + kBoxPadding;
        const int left = layout.aiBox.left() + kBoxPadding;
        const int width = layout.aiBox.width() - 2 * kBoxPadding;
        rowpaint::drawCachedText(painter, QRect(left, y, width, QFontMetrics(small).height()),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("🤖 AI Call Summary & Objections"),
            boldOf(small), theme::color(theme::violet600));
        y += QFontMetrics(small).height() + 4;
        if (!entry.aiSummary.isEmpty()) {
            painter->setFont(option.font);
            painter->setPen(theme::color(theme::slate800));
            painter->drawStaticText(QPoint(left, y), layout.summary);
            y += layout.aiSummaryHeight + 6;
        }
        if (!entry.aiObjections.isEmpty()) {
            int x = left;
            // Chips run left to right until the next one would pass the box's right edge, and the
            // rest are not drawn.
            for (const QString &full : entry.aiObjections) {
                const QString objection = shown::line(full, kChipChars);
                const int chip = rowpaint::chipWidth(small, objection);
                if (x + chip > left + width)
                    break;
                rowpaint::paintChip(painter, QRect(x, y, chip, 20), small, objection,
                    theme::color(theme::amber700));
                x += chip + 6;
            }
            y += 26;
        }
        if (!layout.transcriptShown.isEmpty()) {
            painter->setFont(small);
            painter->setPen(theme::color(theme::slate600));
            painter->drawStaticText(QPoint(left, y), layout.transcript);
        }
    }

    // A 1 px separator along the bottom edge divides this row from the next.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
        theme::color(theme::slate200));
    painter->restore();
}

QSize HistoryRowDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const HistoryListModel *>(index.model());
    if (!model)
        return {};
    int width = option.rect.width();
    // Rows are sized to the view's viewport width when the option comes from a view, and never
    // narrower than 480. A 400 px viewport therefore lays out at 480.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    width = qMax(width, 480);
    // The model's height cache, keyed by row and width, avoids building a layout at all.
    if (const std::optional<int> height = model->cachedHeight(index.row(), width))
        return QSize(width, *height);
    // Through the layout cache, so the paint that follows finds the row already laid out.
    const int height = layoutAt(*model, index.row(), QRect(0, 0, width, 1), option.font).height;
    model->cacheHeight(index.row(), width, height);
    return QSize(width, height);
}

bool HistoryRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *history = qobject_cast<const HistoryListModel *>(model);
    // Only mouse releases are handled, tested against the row's layout at its current rect.
    if (history && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Layout layout = layoutAt(*history, index.row(), option.rect, option.font);
        for (const Part &part : layout.parts) {
            if (part.rect.contains(mouse->position().toPoint())) {
                // A click on any part is consumed, but only a left click on an enabled part emits.
                // A busy button swallows the click without acting.
                if (part.button.enabled && mouse->button() == Qt::LeftButton)
                    emit actionRequested(index, part.action, part.rect.bottomLeft());
                return true;
            }
        }
    }
    // Every other event, and any click outside the parts, goes to the default handling.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tavro
