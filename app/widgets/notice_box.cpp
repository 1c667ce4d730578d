/*
 * Draws a rounded, coloured message box with an icon at the top left and wrapping plain text
 * beside it. coloursFor maps the kind to a background, border, text colour and icon, and
 * _applyKind pushes those into the icon and a style sheet. setKind calls it only when the kind
 * changes. showMessage is the usual entry: it sets the text and hides the box when the text is
 * empty.
 */
#include "widgets/notice_box.h"

#include "widgets/icon_label.h"
#include "widgets/theme.h"
#include "widgets/wrapping_label.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tavro {

namespace {

// One kind's palette: three theme colours as QRgb and the icon that goes with them.
struct NoticeColours {
    QRgb background, border, text;
    Icon icon;
};

NoticeColours coloursFor(NoticeBox::Kind kind)
{
    using namespace theme;
    switch (kind) {
    case NoticeBox::Kind::Error:
        return { errorBackground, errorBorder, errorText, Icon::Error };
    case NoticeBox::Kind::Info:
        return { infoBackground, infoBorder, infoText, Icon::Info };
    case NoticeBox::Kind::Success:
        return { successBackground, successBorder, successText, Icon::CheckCircle };
    case NoticeBox::Kind::SoftError:
        return { softErrorBackground, softErrorBorder, softErrorText, Icon::Error };
    case NoticeBox::Kind::Warning:
        return { warningBackground, warningBorder, warningText, Icon::Warning };
    }
    // Reached only for a value outside the five enumerators, such as one cast from an int; it
    // falls back to the Info look.
    return { infoBackground, infoBorder, infoText, Icon::Info };
}

} // namespace

NoticeBox::NoticeBox(Kind kind, QWidget *parent)
    : QFrame(parent),
      _kind(kind),
      _icon(new IconLabel(Icon::Info, QColor(), 16, this)),
      _label(new WrappingLabel(this))
{
    setAttribute(Qt::WA_StyledBackground);
    _label->setObjectName(QStringLiteral("noticeText"));
    _label->setWordWrap(true);
    // One line of text is as tall as the icon, so the two sit on the same middle line.
    _label->setMinimumHeight(20);
    _label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _label->setTextFormat(Qt::PlainText);
    // Selectable so the user can copy the message, but not editable or clickable.
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    // Top-aligned so the icon stays by the first line when the text wraps onto several.
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_label, 1);
    // Called directly because _kind is already set, and setKind would return early.
    _applyKind();
}

void NoticeBox::setKind(Kind kind)
{
    if (_kind == kind)
        return;
    _kind = kind;
    _applyKind();
}

void NoticeBox::setText(const QString &text)
{
    _label->setText(text);
    setAccessibleDescription(text);
}

QString NoticeBox::text() const
{
    return _label->text();
}

void NoticeBox::showMessage(const QString &text)
{
    setText(text);
    // The text is set before the visibility, so text() and the accessible description agree with
    // what is shown.
    setVisible(!text.isEmpty());
}

void NoticeBox::showMessage(const QString &text, Kind kind)
{
    // The colours change before the box is shown with its new text.
    setKind(kind);
    showMessage(text);
}

void NoticeBox::_applyKind()
{
    const NoticeColours c = coloursFor(_kind);
    _icon->setIcon(c.icon);
    _icon->setColour(theme::color(c.text));
    // The label rule clears the label's own background and border so that it does not draw a
    // second box inside the frame.
    setStyleSheet(QStringLiteral("tavro--NoticeBox { background: %1; border: 1px solid %2;"
                                 " border-radius: 10px; }"
                                 "QLabel#noticeText { color: %3; font-size: 13px; font-weight: 500;"
                                 " background: transparent; border: none; }")
                      .arg(theme::css(c.background), theme::css(c.border), theme::css(c.text)));
}

} // namespace tavro
