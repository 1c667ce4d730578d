#include "widgets/card.h"

#include "widgets/theme.h"

#include <QEvent>
#include <QVBoxLayout>

namespace tavro {

Card::Card(Look look, QWidget *parent) : QFrame(parent), _look(look), _body(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_StyledBackground);
    _body->setContentsMargins(20, 20, 20, 20);
    _body->setSpacing(12);
    _apply();
}

void Card::setPadding(int padding)
{
    _body->setContentsMargins(padding, padding, padding, padding);
}

void Card::setRadius(int radius)
{
    _radius = radius;
    _apply();
}

bool Card::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    // Layouts size a height-for-width child by its minimum height, which Qt computes as if the
    // child could grow wider; with a fixed width that is too short for wrapped lines. A card
    // held to a maximum height (one whose body scrolls inside) keeps within it.
    if (event->type() == QEvent::LayoutRequest && minimumWidth() == maximumWidth()
        && _body->hasHeightForWidth())
        setMinimumHeight(qMin(heightForWidth(minimumWidth()), maximumHeight()));
    return handled;
}

void Card::_apply()
{
    using namespace theme;
    const bool dark = _look == Look::Dark;
    // Only the card itself: children keep their own looks.
    setStyleSheet(QStringLiteral("tavro--Card { background: %1; border: 1px solid %2;"
                                 " border-radius: %3px; }")
                      .arg(css(dark ? nightCard : white), css(dark ? slate800 : slate200))
                      .arg(_radius));
}

} // namespace tavro
