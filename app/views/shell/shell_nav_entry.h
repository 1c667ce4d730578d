#pragma once

#include <QPushButton>

class QLabel;

namespace tavro {

class Pill;

// One entry of the workspace navigation: its label and, when the count is above 0, a badge.
class ShellNavEntry : public QPushButton {
    Q_OBJECT
public:
    explicit ShellNavEntry(const QString &label, QWidget *parent = nullptr);

    // Screen readers meet the entries as the workspace's tabs, the shown page's selected. Once
    // per process, before the first workspace is built.
    static void installAccessibility();

    QString label() const;
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    void setBadge(int count);
    int badge() const { return _badge; }
    Pill *badgePill() const { return _pill; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void _redraw();

    QLabel *_label;
    Pill *_pill;
    bool _selected = false;
    int _badge = 0;
};

} // namespace tavro
