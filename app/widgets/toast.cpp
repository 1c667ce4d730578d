#include "widgets/toast.h"

#include "widgets/card.h"
#include "widgets/overlay_dialog.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"
#include "widgets/wrapping_label.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace tavro {

namespace {
// A toast is a line or two; nothing longer is read in four seconds.
constexpr int kToastChars = 300;
} // namespace

namespace {
constexpr int kBottomMargin = 24;
constexpr int kSideMargin = 24;
// A toast narrower than this, beside a dialog, would wrap a short message onto many lines.
constexpr int kNarrowest = 200;
constexpr int kMaxWidth = 640;
} // namespace

Toast::Toast(QWidget *window) : QFrame(window), _label(new WrappingLabel(this))
{
    setObjectName(QStringLiteral("toast"));
    setAccessibleName(tr("Notification"));
    setAttribute(Qt::WA_StyledBackground);
    _label->setObjectName(QStringLiteral("toastText"));
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->addWidget(_label);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    hide();
}

Toast *Toast::find(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    return anyWidgetInWindow->window()->findChild<Toast *>(QString(), Qt::FindDirectChildrenOnly);
}

Toast *Toast::show(QWidget *anyWidgetInWindow, const QString &text, const QColor &colour, int ms)
{
    if (!anyWidgetInWindow)
        return nullptr;
    Toast *toast = find(anyWidgetInWindow);
    if (!toast)
        toast = new Toast(anyWidgetInWindow->window());
    toast->_present(text, colour, ms);
    return toast;
}

QString Toast::text() const
{
    return _label->text();
}

void Toast::_present(const QString &text, const QColor &colour, int ms)
{
    _colour = colour;
    _duration = ms;
    // Toasts often carry a server text (a name, a title): one that long is cut, never laid out.
    const QString shownText = shown::block(text, kToastChars);
    _label->setText(shownText);
    setAccessibleDescription(shownText);
    setStyleSheet(
        QStringLiteral("tavro--Toast { background: %1; border-radius: 10px; }"
                       "QLabel#toastText { color: white; font-size: 14px; font-weight: 600;"
                       " background: transparent; }")
            .arg(theme::css(colour)));
    _place();
    QFrame::show();
    raise();
    _timer.start(qMax(0, ms));
}

void Toast::_place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    const int available = window->width() - 2 * kSideMargin;
    const int width = qMax(120, qMin(kMaxWidth, available));
    ensurePolished();
    _label->ensurePolished();
    const QMargins m = layout()->contentsMargins();
    const int textWidth = width - m.left() - m.right();
    const int natural = _label->fontMetrics().horizontalAdvance(_label->text()) + 4;
    const int labelWidth = qMin(textWidth, natural);
    const int height = _label->heightForWidth(labelWidth) + m.top() + m.bottom();
    const int toastWidth = labelWidth + m.left() + m.right();
    QRect place((window->width() - toastWidth) / 2, window->height() - height - kBottomMargin,
        toastWidth, height);
    // Over an open dialog, the toast never covers its card (the controls the agent is using):
    // it goes in the margin beside the card when there is room for it there.
    const QRect card = _openCard(window);
    if (card.isValid() && place.intersects(card)) {
        const int beside = card.left() - 2 * kSideMargin;
        if (beside >= kNarrowest) {
            const int narrowWidth = qMin(beside, kMaxWidth);
            const int narrowText = narrowWidth - m.left() - m.right();
            const int narrowLabel = qMin(narrowText, natural);
            const int narrowHeight = _label->heightForWidth(narrowLabel) + m.top() + m.bottom();
            place = QRect(kSideMargin, window->height() - narrowHeight - kBottomMargin,
                narrowLabel + m.left() + m.right(), narrowHeight);
        }
    }
    setGeometry(place);
}

QRect Toast::_openCard(QWidget *window) const
{
    QRect found;
    for (OverlayDialog *dialog :
        window->findChildren<OverlayDialog *>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible() && dialog->card())
            found = QRect(dialog->card()->mapTo(window, QPoint(0, 0)), dialog->card()->size());
    }
    return found;
}

bool Toast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        _place();
    return QFrame::eventFilter(watched, event);
}

void Toast::mousePressEvent(QMouseEvent *event)
{
    // A click dismisses the message early, so it never hides a control the agent needs.
    QFrame::mousePressEvent(event);
    hide();
}

} // namespace tavro
