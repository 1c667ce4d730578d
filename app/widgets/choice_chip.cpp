/*
 * A rounded selectable chip whose look comes entirely from a style sheet that _apply rebuilds
 * after every change of selection, selected colour or key hint, with an optional key cap painted
 * over the button in paintEvent. setKeyHint both stores the letter and replaces the shortcut
 * returned by bindKey, so the drawn cap and the working key stay the same. The screen owns the
 * selection: setSelected only updates the look and the accessible description.
 */
#include "widgets/choice_chip.h"

#include "widgets/keyboard_rules.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QShortcut>

namespace tavro {

ChoiceChip::ChoiceChip(const QString &text, QWidget *parent)
    : QPushButton(text, parent), _selectedColour(theme::color(theme::primary))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    _apply();
}

void ChoiceChip::setSelected(bool selected)
{
    // Returning on an unchanged value skips rebuilding and re-polishing the style sheet.
    if (_selected == selected)
        return;
    _selected = selected;
    // Screen readers hear "Selected", a state otherwise shown only by colour and weight.
    setAccessibleDescription(selected ? tr("Selected") : QString());
    _apply();
}

void ChoiceChip::setSelectedColour(const QColor &colour)
{
    _selectedColour = colour;
    _apply();
}

void ChoiceChip::setKeyHint(const QString &key)
{
    _keyHint = key;
    // _keyBinding is a QPointer, so this is harmless when it is null. The old key stops working
    // before any new one is bound, and an empty key leaves none.
    delete _keyBinding;
    if (!key.isEmpty())
        _keyBinding = bindKey(this, QKeySequence(key));
    _apply();
}

namespace {

constexpr int kKeyCap = 18;

} // namespace

void ChoiceChip::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (_keyHint.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An 18-pixel square 12 pixels in from the right edge, centred vertically: on a chip 120 wide
    // and 32 high it spans x 90 to 108 and y 7 to 25.
    const QRect cap(width() - 12 - kKeyCap, (height() - kKeyCap) / 2, kKeyCap, kKeyCap);
    // White ink on the filled selected background, slate ink on the white one.
    const QColor ink = _selected ? QColor(Qt::white) : theme::color(theme::slate500);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp inside the
    // cap.
    painter.drawRoundedRect(QRectF(cap).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(true);
    painter.setFont(small);
    painter.drawText(cap, Qt::AlignCenter, _keyHint.toUpper());
}

void ChoiceChip::_apply()
{
    using namespace theme;
    // Room at the end for the key cap when there is one.
    const QString padding = _keyHint.isEmpty()
        ? QStringLiteral("6px 14px")
        : QStringLiteral("6px %1px 6px 14px").arg(kKeyCap + 18);
    // %1 takes the state's colours, %2 the focus border and %3 the padding. With a key hint the
    // right padding is 36px: the 18-pixel cap, the 12-pixel gap to its right, and 6 pixels more.
    const QString base
        = QStringLiteral("tavro--ChoiceChip { border-radius: 16px; padding: %3; font-size: 13px;"
                         " min-height: 20px; %1 }"
                         "tavro--ChoiceChip:focus { border: 2px solid %2; }");
    if (_selected) {
        setStyleSheet(base.arg(QStringLiteral("background: %1; color: white; font-weight: 700;"
                                              " border: 1px solid %1;")
                                   .arg(css(_selectedColour)),
            css(blue800), padding));
    } else {
        setStyleSheet(base.arg(QStringLiteral("background: white; color: %1; font-weight: 500;"
                                              " border: 1px solid %2;")
                                   .arg(css(slate700), css(slate300)),
            css(primary), padding));
    }
}

} // namespace tavro
