#pragma once

#include <QLabel>

namespace tavro {

// A plain-text label that wraps at word boundaries and, when a single word (a link, a file path, a
// long number) is wider than the line, inside that word, so that no part of a message is ever cut
// off at the label's edge. QLabel itself only breaks between words.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in `width` pixels; returns the height it takes. With a painter, draws it
    // at `origin`.
    int _layOut(int width, QPainter *painter = nullptr, QPointF origin = {}) const;
};

} // namespace tavro
