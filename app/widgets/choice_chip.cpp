#include "widgets/choice_chip.h"

#include "widgets/theme.h"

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
    if (_selected == selected)
        return;
    _selected = selected;
    setAccessibleDescription(selected ? tr("Selected") : QString());
    _apply();
}

void ChoiceChip::setSelectedColour(const QColor &colour)
{
    _selectedColour = colour;
    _apply();
}

void ChoiceChip::_apply()
{
    using namespace theme;
    const QString base = QStringLiteral(
        "tavro--ChoiceChip { border-radius: 16px; padding: 6px 14px; font-size: 13px;"
        " min-height: 20px; %1 }"
        "tavro--ChoiceChip:focus { border: 2px solid %2; }");
    if (_selected) {
        setStyleSheet(base.arg(QStringLiteral("background: %1; color: white; font-weight: 700;"
                                              " border: 1px solid %1;")
                                   .arg(css(_selectedColour)),
            css(blue800)));
    } else {
        setStyleSheet(base.arg(QStringLiteral("background: white; color: %1; font-weight: 500;"
                                              " border: 1px solid %2;")
                                   .arg(css(slate700), css(slate300)),
            css(primary)));
    }
}

} // namespace tavro
