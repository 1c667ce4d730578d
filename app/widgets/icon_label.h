#pragma once

#include "widgets/icon_font.h"

#include <QLabel>

namespace tavro {

// One icon drawn from the icon font (or its text glyph) in a given colour and size.
class IconLabel : public QLabel {
    Q_OBJECT
public:
    explicit IconLabel(
        Icon icon, const QColor &colour, int pixelSize = 20, QWidget *parent = nullptr);

    void setIcon(Icon icon);
    void setColour(const QColor &colour);
    Icon icon() const { return _icon; }
    QColor colour() const { return _colour; }

private:
    void _apply();

    Icon _icon;
    QColor _colour;
    int _pixelSize;
};

} // namespace tavro
