#pragma once

// Small builders shared by the dashboard, the devices page and the console, so their labels and
// buttons look alike without each page repeating style sheet text.

#include "widgets/icon_font.h"

#include <QColor>
#include <QString>
#include <QtGui/qrgb.h>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace tavro {

class Card;
class BusyButton;
class IconLabel;
class Pill;

namespace devicekit {

// A plain-text label in this size, colour and weight.
QLabel *label(const QString &text, const QString &objectName, int pixelSize, QRgb colour,
    int weight = 400, bool wrap = false);
void restyle(QLabel *label, int pixelSize, QRgb colour, int weight = 400);

// A filled button; its accessible name is its text.
QPushButton *filledButton(
    const QString &text, const QString &objectName, QRgb background, QRgb foreground = 0xFFFFFFFF);
// The same look with a spinner for busy states.
BusyButton *busyButton(
    const QString &text, const QString &objectName, QRgb background, QRgb foreground = 0xFFFFFFFF);
// A bordered button on a dark or light card.
QPushButton *outlineButton(const QString &text, const QString &objectName, QRgb colour);
// Text alone, as a link.
QPushButton *linkButton(const QString &text, const QString &objectName, QRgb colour);
// An icon alone; its tooltip is its accessible name.
QToolButton *iconButton(
    Icon icon, const QString &toolTip, const QString &objectName, QRgb colour, int pixelSize = 18);

// Sets the style sheet only when it differs: re-polishing a widget on every redraw costs time and
// memory for nothing.
void setStyle(QWidget *widget, const QString &styleSheet);
// The same for a pill's text and colour and an icon's colour.
void setPill(Pill *pill, const QString &text, const QColor &colour);
void setIconColour(IconLabel *icon, const QColor &colour);

// Keeps a button's accessible name equal to what it shows.
void setButtonText(QPushButton *button, const QString &text);

// A dark or light card with this object name and padding.
Card *card(bool dark, const QString &objectName, int padding = 18);

} // namespace devicekit
} // namespace tavro
