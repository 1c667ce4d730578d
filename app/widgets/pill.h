#pragma once

#include <QColor>
#include <QLabel>

namespace tavro {

// A small rounded status label. Tinted: text in the colour on a light wash of it. Filled: white
// text on the solid colour.
class Pill : public QLabel {
    Q_OBJECT
public:
    enum class Look { Tinted, Filled };

    explicit Pill(const QString &text = QString(), const QColor &colour = QColor(0xFF64748B),
        Look look = Look::Tinted, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QColor colour() const { return _colour; }
    void setLook(Look look);
    Look look() const { return _look; }
    void set(const QString &text, const QColor &colour);

private:
    void _apply();

    QColor _colour;
    Look _look;
};

} // namespace tavro
