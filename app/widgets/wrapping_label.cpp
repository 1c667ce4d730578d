#include "widgets/wrapping_label.h"

#include "widgets/shown_text.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QPaintEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace tavro {

namespace {

// Widths whose lines are kept: a layout asks for a few while it settles.
constexpr int kKeptWidths = 4;
// QLabel's own preference for a wrapped text: about eighty characters a line.
constexpr int kHintChars = 80;

// The text of one line as drawn: the line break that ends it is not drawn.
QString lineText(const QString &text, const WrappedText::Line &line)
{
    QStringView part = QStringView(text).mid(line.start, line.length);
    while (!part.isEmpty()
        && (part.back() == QChar::LineSeparator || part.back() == QLatin1Char('\n')))
        part.chop(1);
    return part.toString();
}

} // namespace

struct WrappingLabel::State {
    QString source; // the label's text when the rest was worked out
    QFont font;
    QString shown;
    bool isLong = false;
    quint64 generation = 0;
    QList<WrappedText> done; // most recent first
    WrappedText preview; // the first part of a long text, while its lines are being worked out
    int running = -1; // the width a worker is breaking the text at
    int wanted = -1; // the width asked for while the worker was busy
    QFutureWatcher<WrappedText> *watcher = nullptr;
    // The lines as drawn, for the width last painted.
    int paintedWidth = -1;
    const WrappedText *paintedFrom = nullptr;
    QList<QStaticText> painted;
};

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent), _state(std::make_unique<State>())
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _state->watcher = new QFutureWatcher<WrappedText>(this);
    connect(_state->watcher, &QFutureWatcherBase::finished, this, [this] {
        State &s = *_state;
        const quint64 generation = s.watcher->property("generation").toULongLong();
        const WrappedText result = s.watcher->result();
        s.running = -1;
        if (generation == s.generation) {
            s.done.prepend(result);
            while (s.done.size() > kKeptWidths)
                s.done.removeLast();
            s.paintedFrom = nullptr;
            ++_layoutRuns;
        }
        if (s.wanted >= 0) {
            const int next = s.wanted;
            s.wanted = -1;
            _linesAt(next); // starts the work when that width is still missing
        }
        updateGeometry();
        update();
        emit laidOut();
    });
}

WrappingLabel::~WrappingLabel() = default;

QString WrappingLabel::shownText() const
{
    _sync();
    return _state->shown;
}

void WrappingLabel::_sync() const
{
    State &s = *_state;
    const QString current = text();
    if (current.constData() == s.source.constData() && current.size() == s.source.size()
        && font() == s.font)
        return;
    s.source = current;
    s.font = font();
    s.shown = shown::block(current);
    s.isLong = s.shown.size() > kInlineChars;
    ++s.generation;
    s.done.clear();
    s.preview = {};
    s.wanted = -1;
    s.paintedWidth = -1;
    s.paintedFrom = nullptr;
    s.painted.clear();
    _layoutRuns = 0;
}

const WrappedText *WrappingLabel::_linesAt(int width) const
{
    _sync();
    State &s = *_state;
    width = qMax(1, width);
    for (int i = 0; i < s.done.size(); ++i) {
        if (s.done.at(i).width == width)
            return &s.done.at(i);
    }
    if (!s.isLong) {
        s.done.prepend(wrapText(s.shown, s.font, width));
        while (s.done.size() > kKeptWidths)
            s.done.removeLast();
        s.paintedFrom = nullptr;
        ++_layoutRuns;
        return &s.done.first();
    }
    _startWork(width);
    return nullptr;
}

void WrappingLabel::_startWork(int width) const
{
    State &s = *_state;
    if (s.running == width)
        return;
    if (s.running >= 0) {
        s.wanted = width;
        return;
    }
    s.running = width;
    s.watcher->setProperty("generation", s.generation);
    s.watcher->setFuture(
        QtConcurrent::run([text = s.shown, description = s.font.toString(), width] {
            return wrapText(text, description, width);
        }));
}

int WrappingLabel::layoutRuns() const
{
    _sync();
    return _layoutRuns;
}

bool WrappingLabel::isLaidOut() const
{
    _sync();
    const int width = _textWidth(contentsRect().width());
    for (const WrappedText &lines : std::as_const(_state->done)) {
        if (lines.width == qMax(1, width))
            return true;
    }
    return false;
}

int WrappingLabel::_textWidth(int width) const
{
    return width - 2 * margin();
}

int WrappingLabel::_estimatedHeight(int width) const
{
    // Until the lines arrive: the height of the text at an average character width.
    const QFontMetrics metrics(font());
    const State &s = *_state;
    const qint64 perLine = qMax(1, qMax(1, width) / qMax(1, metrics.averageCharWidth()));
    const qint64 lines = s.shown.size() / perLine + s.shown.count(QLatin1Char('\n')) + 1;
    return int(qMin<qint64>(lines * metrics.lineSpacing(), QWIDGETSIZE_MAX));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = _textWidth(width - m.left() - m.right());
    const WrappedText *lines = _linesAt(inner);
    const int height = lines ? lines->height : _estimatedHeight(inner);
    return height + m.top() + m.bottom() + 2 * margin();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int extra = m.left() + m.right() + 2 * margin();
    int width = fontMetrics().averageCharWidth() * kHintChars;
    if (const WrappedText *lines = _linesAt(width))
        width = qMin(width, int(std::ceil(lines->naturalWidth)));
    return { width + extra, heightForWidth(width + extra) };
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width will do: a word that does not fit is broken, never cut.
    return { fontMetrics().averageCharWidth() * 4, fontMetrics().height() };
}

void WrappingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

void WrappingLabel::paintEvent(QPaintEvent *event)
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int width = qMax(1, area.width());
    State &s = *_state;
    const WrappedText *lines = _linesAt(width);
    const QString *from = &s.shown;
    if (!lines) {
        // The lines of a long text are on their way: the first part meanwhile.
        if (s.preview.width != width)
            s.preview = wrapText(s.shown.left(kInlineChars), s.font, width);
        lines = &s.preview;
        s.paintedFrom = nullptr;
    }
    if (s.paintedFrom != lines || s.paintedWidth != width) {
        s.painted = QList<QStaticText>(lines->lines.size());
        s.paintedFrom = lines;
        s.paintedWidth = width;
    }

    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(s.font);
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - lines->height) / 2.0;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - lines->height;
    const QRect exposed = event->rect();
    for (int i = 0; i < lines->lines.size(); ++i) {
        const WrappedText::Line &line = lines->lines.at(i);
        const qreal y = top + line.top;
        if (y + line.height < exposed.top())
            continue;
        if (y > exposed.bottom() || y > area.bottom())
            break;
        QStaticText &text = s.painted[i];
        if (text.text().isEmpty() && line.length > 0) {
            text.setTextFormat(Qt::PlainText);
            text.setText(lineText(*from, line));
            text.prepare(QTransform(), s.font);
        }
        qreal x = area.left();
        if (alignment() & Qt::AlignHCenter)
            x += (width - line.naturalWidth) / 2.0;
        else if (alignment() & Qt::AlignRight)
            x += width - line.naturalWidth;
        painter.drawStaticText(QPointF(x, y), text);
    }
}

} // namespace tavro
