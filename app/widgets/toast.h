#pragma once

#include <QColor>
#include <QFrame>
#include <QTimer>

class QLabel;

namespace tavro {

// A transient message at the bottom of the top-level window (beside an open dialog's card, not
// over it, when there is room). A window holds at most one: a new
// message replaces the one shown and restarts its time.
class Toast : public QFrame {
    Q_OBJECT
public:
    using QFrame::show;
    static Toast *show(
        QWidget *anyWidgetInWindow, const QString &text, const QColor &colour, int ms = 4000);
    // The window's toast, or null when none was ever shown there.
    static Toast *find(QWidget *anyWidgetInWindow);

    QString text() const;
    QColor colour() const { return _colour; }
    int duration() const { return _duration; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit Toast(QWidget *window);
    void _present(const QString &text, const QColor &colour, int ms);
    void _place();
    // Where an open dialog's card is in `window`, or an invalid rect.
    QRect _openCard(QWidget *window) const;

    QLabel *_label;
    QColor _colour;
    int _duration = 0;
    QTimer _timer;
};

} // namespace tavro
