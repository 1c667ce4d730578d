#pragma once

#include <QFont>
#include <QList>
#include <QString>

namespace tavro {

// A plain text broken into lines at one width: where each line starts in the text and where it
// sits. Working it out shapes every character, which for a long text takes long enough to stall
// the window; the result is small and is kept instead of the layout.
struct WrappedText {
    struct Line {
        int start = 0;
        int length = 0;
        qreal top = 0;
        qreal height = 0;
        qreal naturalWidth = 0;
    };
    int width = -1; // the width it was broken at; -1 when empty
    QList<Line> lines;
    int height = 0;
    qreal naturalWidth = 0; // the widest line

    bool isValid() const { return width >= 0; }
};

// Breaks `text` into lines of at most `width` pixels, at word boundaries and, for a word wider
// than the line, inside it. Line breaks in the text start new lines. Safe on any thread: the
// font is rebuilt from its description, so no font data is shared with the caller's thread.
WrappedText wrapText(const QString &text, const QString &fontDescription, int width);
// The same on the calling thread with the caller's font.
WrappedText wrapText(const QString &text, const QFont &font, int width);

} // namespace tavro
