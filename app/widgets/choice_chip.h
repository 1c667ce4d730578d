#pragma once

#include <QColor>
#include <QPointer>
#include <QPushButton>

class QShortcut;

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
    // A single key that presses the chip, shown on it in a small key cap. The key works while
    // the chip is on screen and the focus is not in a text field (typing there wins).
    void setKeyHint(const QString &key);
    QString keyHint() const { return _keyHint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _apply();

    bool _selected = false;
    QColor _selectedColour;
    QString _keyHint;
    QPointer<QShortcut> _keyBinding;
};

} // namespace tavro
