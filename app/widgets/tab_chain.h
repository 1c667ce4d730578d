#pragma once

#include <QWidget>
#include <initializer_list>

namespace tavro {

// Sets the keyboard order of the given widgets, first to last.
inline void setTabChain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *w : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace tavro
