#include "widgets/busy_button.h"

#include "widgets/spinner.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tavro {

namespace {

// Room between a busy button's spinner and its label, beyond the style's own icon spacing.
constexpr int kBusyLabelGap = 4;

} // namespace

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
    updateGeometry();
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

void BusyButton::setLabelShownWhileBusy(bool shown)
{
    _labelShownWhileBusy = shown;
    updateGeometry();
    _placeSpinner();
    update();
}

int BusyButton::_busyExtraWidth() const
{
    // With an icon the style already keeps room where the spinner goes.
    if (!_busy || !_labelShownWhileBusy || !icon().isNull())
        return 0;
    return _spinner->diameter() + kBusyLabelGap + 4;
}

QSize BusyButton::sizeHint() const
{
    return QPushButton::sizeHint() + QSize(_busyExtraWidth(), 0);
}

QSize BusyButton::minimumSizeHint() const
{
    return QPushButton::minimumSizeHint() + QSize(_busyExtraWidth(), 0);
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
    if (_labelShownWhileBusy) {
        // A blank icon keeps the label where it sits beside the icon; the spinner covers it.
        QPixmap blank(_spinner->diameter() + kBusyLabelGap, _spinner->diameter());
        blank.fill(Qt::transparent);
        option.icon = QIcon(blank);
        option.iconSize = blank.size();
    } else {
        option.text.clear();
        option.icon = QIcon();
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    _placeSpinner();
}

void BusyButton::_placeSpinner()
{
    if (_labelShownWhileBusy) {
        // Where the style draws the icon: the icon, its spacing and the label, centred together.
        const int side = qBound(12, iconSize().height(), 20);
        const int styleSpacing = 4;
        const int labelWidth = fontMetrics().horizontalAdvance(text());
        _spinner->setDiameter(side);
        _spinner->move(qMax(0, (width() - side - kBusyLabelGap - styleSpacing - labelWidth) / 2),
            (height() - side) / 2);
        return;
    }
    const int side = qBound(12, height() - 16, 20);
    _spinner->setDiameter(side);
    _spinner->move((width() - side) / 2, (height() - side) / 2);
}

} // namespace tavro
