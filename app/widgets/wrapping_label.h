#pragma once

#include "widgets/wrapped_text.h"

#include <QLabel>
#include <QList>
#include <QStaticText>
#include <memory>

namespace tavro {

// A plain-text label that wraps at word boundaries and, when a single word (a link, a file path, a
// long number) is wider than the line, inside that word, so that no part of a message is ever cut
// off at the label's edge. QLabel itself only breaks between words.
//
// Any text can be given, a megabyte of it included: at most shown::kBlockChars characters are
// shown, the lines are worked out once per width and kept, and a long text is broken into lines
// off the GUI thread (the first part is shown meanwhile), so a size request never stalls the
// window. text() stays the text given.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    // Texts longer than this are broken into lines on a worker thread.
    static constexpr int kInlineChars = 2000;

    explicit WrappingLabel(QWidget *parent = nullptr);
    ~WrappingLabel() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as laid out: bounded, and what the lines index.
    QString shownText() const;
    // Whether the lines at the label's current width are known (a long text's arrive later).
    bool isLaidOut() const;
    // How many times lines have been worked out since the text was set (tests).
    int layoutRuns() const;

signals:
    // The lines of a long text have arrived for a width.
    void laidOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct State;
    // Picks up a new text or font; drops what was worked out for the old one.
    void _sync() const;
    // The lines at `width` when known; otherwise null, and for a long text the work is started.
    const WrappedText *_linesAt(int width) const;
    void _startWork(int width) const;
    int _textWidth(int width) const;
    int _estimatedHeight(int width) const;

    std::unique_ptr<State> _state;
    mutable int _layoutRuns = 0;
};

} // namespace tavro
