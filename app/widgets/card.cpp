#include "widgets/card.h"

#include "widgets/theme.h"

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
