#pragma once

#include <QLabel>

namespace tavro {

// A plain-text label with its own look, for the one-off lines of a screen that no shared role of
// the application style sheet covers.
inline QLabel *styledLabel(const QString &text, const QString &objectName,
    const QString &styleSheet, bool wordWrap = false)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wordWrap);
    label->setStyleSheet(styleSheet);
    return label;
}

} // namespace tavro
