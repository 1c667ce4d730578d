#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace tavro {

// A small circular progress indicator. It turns only while shown, so hidden spinners cost nothing.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr, int diameter = 18,
        const QColor &colour = QColor(0xFF, 0xFF, 0xFF));

    void setColour(const QColor &colour);
    QColor colour() const { return _colour; }
    void setDiameter(int diameter);
    int diameter() const { return _diameter; }
    bool isSpinning() const { return _timer.isActive(); }
    int angle() const { return _angle; } // advances while spinning; tests read it

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _colour;
    int _diameter;
    int _angle = 0;
    QTimer _timer;
};

} // namespace tavro
