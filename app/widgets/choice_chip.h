#pragma once

#include <QColor>
#include <QPushButton>

namespace tavro {

// A selectable chip. Clicking only reports the click; the screen decides what is selected and
// calls setSelected, so rules such as "a chosen chip cannot be cleared" stay with the screen.
class ChoiceChip : public QPushButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text = QString(), QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    void setSelectedColour(const QColor &colour);
    QColor selectedColour() const { return _selectedColour; }

private:
    void _apply();

    bool _selected = false;
    QColor _selectedColour;
};

} // namespace tavro
