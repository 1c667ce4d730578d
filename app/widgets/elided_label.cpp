/*
 * Keeps a single-line label showing as much of its text as fits, cut off with a trailing ellipsis.
 * The cut is recomputed on every resize, font change and style change. The full text is kept
 * apart: its bounded form is what gets elided, and the tooltip gets shown::toolTip of it.
 */
#include "widgets/elided_label.h"

#include "widgets/shown_text.h"

#include <QEvent>

namespace tavro {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored lets layouts shrink the label below its text's width instead of widening the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    _fullText = text;
    // Measured on every resize: a server text is bounded first, or a long one would stall each.
    _shownText = shown::line(text);
    setToolTip(shown::toolTip(text));
    _elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A zero minimum width allows any narrowing; the height stays that of one line.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _elide();
}

void ElidedLabel::_elide()
{
    const int width = contentsRect().width();
    // Before the first layout the width can be zero, so the text is left whole until a real width
    // arrives.
    const QString shown
        = width > 0 ? fontMetrics().elidedText(_shownText, Qt::ElideRight, width) : _shownText;
    // Writing only on change stops setText from running again on every resize when the shown text
    // is the same.
    if (shown != text())
        setText(shown);
}

} // namespace tavro
