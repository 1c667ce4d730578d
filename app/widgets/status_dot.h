#pragma once

#include <QColor>
#include <QWidget>

namespace tavro {

// A small filled circle that marks a state (online, standby, failed) beside a line of text.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(const QColor &colour, int diameter = 8, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
};

} // namespace tavro
