#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text from the server as a screen may show it. Whatever the server sends, a name can be a
// megabyte long or carry direction overrides: laid out as it is, the first freezes the window and
// the second reorders the rest of its line. Everything that shows a server text goes through here.
namespace tavro::shown {

// A name, a title, one line of a row: longer than any real one, short enough to measure at once.
inline constexpr int kLineChars = 200;
// A note, a message or a script shown whole.
inline constexpr int kBlockChars = 10000;

// One line: line and paragraph breaks and tabs become spaces, and the text is cut after
// `maxChars` characters (never inside a surrogate pair) with "…" added.
QString line(QStringView text, int maxChars = kLineChars);
// A block keeps its breaks; it is cut the same way.
QString block(QStringView text, int maxChars = kBlockChars);

// The field as an isolate of its own (first-strong isolate … pop directional isolate), so an
// override or a right-to-left script inside it can never reorder what stands beside it. Closers
// without an opener inside the field are dropped (they would close the isolate early) and
// openers left open (isolates, embeddings and overrides) are closed. Paragraph breaks end every
// isolate: fields joined into one line are made one line first.
QString isolated(QStringView field);
// The same with a left-to-right isolate: numbers, phone numbers, e-mail addresses and times keep
// their order even in a right-to-left line.
QString isolatedLtr(QStringView field);

// The text as it is handed to a label or a painter. Qt 6.4 draws isolate characters with a
// fallback font whose taller metrics push the line down (and under a row's clip); embedding
// characters it draws as nothing. Each isolate becomes the embedding of its direction, fenced with
// left-to-right marks, which keeps its content from reordering its neighbours in the same way.
QString fenced(QStringView text);

// Server fields joined into one line: each made a bounded line and isolated, then joined.
QString joinedLine(const QStringList &fields, QStringView separator);

// A tool tip for a server text: bounded, and kept plain (a tool tip that looks like markup would
// otherwise be read as rich text).
QString toolTip(QStringView text);

// joinedLine made fit for a label or a painter (fenced).
QString fencedLine(const QStringList &fields, QStringView separator);

// A count shown on a badge: "99+" above 99, "" for none (zero or less).
QString countBadge(qint64 count);

} // namespace tavro::shown
