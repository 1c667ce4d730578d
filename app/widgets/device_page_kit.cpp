/*
 * Builds the labels, buttons and cards shared by the device pages, each with an object name and a
 * style sheet made from theme colours. Every text button goes through setButtonText, so its shown
 * text has its ampersands doubled while its accessible name keeps the plain text. The set* helpers
 * compare before writing, so pages can call them on every refresh and only real changes reach Qt.
 * filledButton and busyButton share filledStyle and differ only in widget type and spinner colour.
 */
#include "widgets/device_page_kit.h"

#include "widgets/busy_button.h"
#include "widgets/button_text.h"
#include "widgets/card.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tavro::devicekit {

using theme::css;

namespace {

QString filledStyle(QRgb background, QRgb foreground)
{
    // Hover divides the background's value by 1.12 (darker(112): a value of 224 becomes 200), and
    // the focus border multiplies it by 1.5 (lighter(150): 160 becomes 240). The disabled state
    // reuses both colours at alpha 110 and 200.
    const QColor base = theme::color(background);
    return QStringLiteral(
        "QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
        " padding: 8px 14px; font-size: 13px; font-weight: 700; }"
        "QPushButton:hover { background: %3; }"
        "QPushButton:focus { border: 2px solid %4; }"
        "QPushButton:disabled { background: %5; color: %6; }")
        .arg(css(background), css(foreground), css(base.darker(112)), css(base.lighter(150)),
            css(theme::withAlpha(background, 110)), css(theme::withAlpha(foreground, 200)));
}

} // namespace

QLabel *label(const QString &text, const QString &objectName, int pixelSize, QRgb colour,
    int weight, bool wrap)
{
    // Bounded: a label that shows a server text must never be handed a megabyte to lay out.
    auto *result = new QLabel(shown::block(text));
    result->setObjectName(objectName);
    // Plain text, so a server text that contains markup is shown literally and never rendered.
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(wrap);
    // A wrapping label asks for far more than its longest word; let the layout wrap it instead
    // of holding the page wide.
    if (wrap)
        result->setMinimumWidth(40);
    restyle(result, pixelSize, colour, weight);
    return result;
}

void restyle(QLabel *target, int pixelSize, QRgb colour, int weight)
{
    setStyle(target,
        QStringLiteral("QLabel { color: %1; font-size: %2px; font-weight: %3; background: "
                       "transparent; }")
            .arg(css(colour))
            .arg(pixelSize)
            .arg(weight));
}

void setStyle(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

void setPill(Pill *pill, const QString &text, const QColor &colour)
{
    // Pill::set is called only when the text or the colour actually changes.
    if (pill->text() != text || pill->colour() != colour)
        pill->set(text, colour);
}

void setIconColour(IconLabel *icon, const QColor &colour)
{
    // Changes the icon's colour only when it differs from the current one.
    if (icon->colour() != colour)
        icon->setColour(colour);
}

void setButtonText(QPushButton *button, const QString &text)
{
    // An ampersand in these texts is shown, not a mnemonic mark.
    button->setText(literalButtonText(text));
    // The accessible name keeps the single ampersand that the button shows, not the doubled one in
    // its text.
    button->setAccessibleName(text);
}

QPushButton *filledButton(
    const QString &text, const QString &objectName, QRgb background, QRgb foreground)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filledStyle(background, foreground));
    return button;
}

BusyButton *busyButton(
    const QString &text, const QString &objectName, QRgb background, QRgb foreground)
{
    auto *button = new BusyButton;
    button->setObjectName(objectName);
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filledStyle(background, foreground));
    // The spinner takes the label's colour, so it shows in the same ink as the text it replaces.
    button->setSpinnerColour(theme::color(foreground));
    return button;
}

QPushButton *outlineButton(const QString &text, const QString &objectName, QRgb colour)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    // The fill is the colour at alpha 24, the border at alpha 120 and the hover fill at alpha 48.
    // Focus gives a 2-pixel border in the full colour, and the disabled state turns both text and
    // border slate500.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 7px 12px; font-size: 12px;"
                       " font-weight: 700; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:focus { border: 2px solid %2; }"
                       "QPushButton:disabled { color: %5; border-color: %5; }")
            .arg(css(theme::withAlpha(colour, 24)), css(colour), css(theme::withAlpha(colour, 120)),
                css(theme::withAlpha(colour, 48)), css(theme::slate500)));
    return button;
}

QPushButton *linkButton(const QString &text, const QString &objectName, QRgb colour)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                       " padding: 2px 4px; font-size: 12px; font-weight: 700; }"
                       "QPushButton:hover { text-decoration: underline; }"
                       "QPushButton:focus { border: 1px solid %1; border-radius: 4px; }")
            .arg(css(colour)));
    return button;
}

QToolButton *iconButton(
    Icon icon, const QString &toolTip, const QString &objectName, QRgb colour, int pixelSize)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    // The glyph is rendered once at this size and colour; hover and focus change only the
    // background and border.
    button->setIcon(IconFont::icon(icon, theme::color(colour), pixelSize));
    button->setIconSize(QSize(pixelSize, pixelSize));
    button->setToolTip(toolTip);
    // The tooltip doubles as the accessible name, since the button shows no text.
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    // StrongFocus makes the button reachable by both Tab and click.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px;"
                       " padding: 6px; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton:focus { border: 1px solid %3; }")
            .arg(
                css(theme::withAlpha(colour, 28)), css(theme::withAlpha(colour, 60)), css(colour)));
    return button;
}

Card *card(bool dark, const QString &objectName, int padding)
{
    auto *result = new Card(dark ? Card::Look::Dark : Card::Look::Light);
    result->setObjectName(objectName);
    // This replaces the Card's 20-pixel default margins on all four sides; callers that pass
    // nothing get 18.
    result->setPadding(padding);
    return result;
}

} // namespace tavro::devicekit
