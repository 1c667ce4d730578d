/*
 * Declares the spinning ring: a fixed square of `diameter` pixels in one colour, its angle
 * advanced by a timer the widget owns.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace tavro {

// Indeterminate circular progress indicator; spins only while visible.
class BusyRing : public QWidget {
    Q_OBJECT
public:
    explicit BusyRing(QColor colour, int diameter = 36, QWidget *parent = nullptr);

    // Matches the fixed size the constructor sets.
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _colour;
    int _diameter;
    // Start of the arc in degrees, 0..359.
    int _angle = 0;
    QTimer *_timer;
};

} // namespace tavro
