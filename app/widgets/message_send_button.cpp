/*
 * Makes a filled send button in the given colour with a dark 2 px border on focus; it has no
 * parent, so the caller owns it, and its accessible name is its text.
 */
#include "widgets/message_send_button.h"

#include "widgets/theme.h"

#include <QPushButton>

namespace tavro {

QPushButton *messageSendButton(const QString &text, const QString &objectName, QRgb colour)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    // Not auto-default, so Enter in a dialog does not send.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(38);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
        " padding: 0px 14px; font-size: 13px; font-weight: 600; }"
        "QPushButton:focus { border: 2px solid %2; }")
                              .arg(theme::css(colour), theme::css(theme::slate900)));
    return button;
}

} // namespace tavro
