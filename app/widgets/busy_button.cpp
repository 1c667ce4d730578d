#include "widgets/busy_button.h"

#include "widgets/spinner.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tavro {

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), _spinner(new Spinner(this, 18))
{
    _spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    if (busy && hasFocus() && parentWidget()) {
        _focusParking = parentWidget();
        _focusParking->setFocus(Qt::OtherFocusReason);
    }
    setEnabled(!busy);
    if (!busy && _focusParking) {
        if (_focusParking->hasFocus())
            setFocus(Qt::OtherFocusReason);
        _focusParking.clear();
    }
    setProperty("busy", busy);
    // The style sheet may colour a busy button differently from a merely disabled one.
    style()->unpolish(this);
    style()->polish(this);
    _placeSpinner();
    _spinner->setVisible(busy);
    setAccessibleDescription(busy ? tr("Working, please wait") : QString());
    update();
}

void BusyButton::setSpinnerColour(const QColor &colour)
{
    _spinner->setColour(colour);
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    if (!_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    _placeSpinner();
}

void BusyButton::_placeSpinner()
{
    const int side = qBound(12, height() - 16, 20);
    _spinner->setDiameter(side);
    _spinner->move((width() - side) / 2, (height() - side) / 2);
}

} // namespace tavro
