#include "widgets/overlay_dialog.h"

#include "widgets/card.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavro {

OverlayDialog::OverlayDialog(QWidget *opener, int cardWidth)
    : QDialog(opener ? opener->window() : nullptr),
      _card(new Card(Card::Look::Light)),
      _opener(opener)
{
    // A child widget rather than a window of its own: it dims the window it belongs to and is
    // captured with it.
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setSizeGripEnabled(false);

    _card->setObjectName(QStringLiteral("dialogCard"));
    _card->setPadding(24);
    _card->setRadius(16);
    _card->body()->setSpacing(14);
    auto *shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 12);
    shadow->setColor(QColor(0, 0, 0, 110));
    _card->setGraphicsEffect(shadow);
    setCardWidth(cardWidth);

    // The card scrolls when the window is too short for it, so nothing is cut off.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#dialogScroll { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->addWidget(_card, 0, 0, Qt::AlignCenter);
    scroll->setWidget(holder);
    // setWidget turns background filling on; the barrier must show through.
    holder->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    if (parentWidget())
        parentWidget()->installEventFilter(this);
    if (opener && opener != parentWidget())
        connect(opener, &QObject::destroyed, this, &QObject::deleteLater);
    hide();
}

QVBoxLayout *OverlayDialog::body() const
{
    return _card->body();
}

void OverlayDialog::setCardWidth(int width)
{
    _card->setFixedWidth(width);
}

void OverlayDialog::_cover()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(2, 6, 23, 150));
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    const QPoint inCard = _card->mapFrom(this, event->position().toPoint());
    if (_dismissOnOutsideClick && !_card->rect().contains(inCard)) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    // A dialog that a stray click cannot dismiss is not dismissed by Escape either: the hang-up key
    // route sends Escape to the foreground window while a call dialog is still open.
    if (!_dismissOnOutsideClick && event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OverlayDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // QDialog centres itself on its parent in global coordinates; an overlay covers it instead.
    _cover();
    raise();
    QWidget *focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused))
        _focusBefore = focused;
    if (QWidget *first = focusProxy())
        first->setFocus(Qt::PopupFocusReason);
    else if (!focusWidget() || !isAncestorOf(focusWidget()))
        focusNextPrevChild(true);
}

void OverlayDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (_focusBefore && _focusBefore->isVisible() && _focusBefore->isEnabled())
        _focusBefore->setFocus(Qt::PopupFocusReason);
    _focusBefore.clear();
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _cover();
    return QDialog::eventFilter(watched, event);
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    // Keep keyboard focus inside the dialog, as a window-modal dialog would.
    QWidget *start = focusWidget() ? focusWidget() : this;
    QWidget *w = start;
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace tavro
