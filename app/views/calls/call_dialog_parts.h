#pragma once

#include "widgets/styled_label.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

// Small builders shared by the sections of the call dialogs.
namespace tavro::call_parts {

inline QPushButton *button(const QString &text, const QString &objectName, const QString &role)
{
    auto *b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setProperty("role", role);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    return b;
}

// Sets a button's text and keeps its accessible name equal to what it shows.
inline void setButtonText(QPushButton *b, const QString &text)
{
    b->setText(text);
    QString shown = text;
    b->setAccessibleName(shown.replace(QStringLiteral("&&"), QStringLiteral("&")));
}

inline QLabel *sectionTitle(const QString &text, const QString &objectName)
{
    return styledLabel(text, objectName,
        QStringLiteral("color: %1; font-size: 13px; font-weight: 700;")
            .arg(theme::css(theme::slate700)),
        true);
}

// The rounded, bordered look of the dialog's sections.
inline void stylePanel(QFrame *frame, const QString &objectName, QRgb fill, QRgb border)
{
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                        "border-radius: 12px; }")
                             .arg(objectName, theme::css(fill), theme::css(border)));
}

inline QFrame *panel(const QString &objectName, QRgb fill, QRgb border)
{
    auto *frame = new QFrame;
    stylePanel(frame, objectName, fill, border);
    return frame;
}

} // namespace tavro::call_parts
