#pragma once

#include <QScrollArea>

namespace tavro {

// A scroll area that asks for its content's whole height, so a card holding it is as tall as the
// content while the window has room, and scrolls only what does not fit once the card is held
// to the window's height. Takes its content's width; never scrolls sideways. A field that takes
// the focus is scrolled into view.
class FittingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FittingScrollArea(QWidget *content, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace tavro
