#pragma once

#include "widgets/shown_text.h"

#include <QLabel>

namespace tavro {

// A plain-text label with its own look, for the one-off lines of a screen that no shared role of
// the application style sheet covers.
inline QLabel *styledLabel(const QString &text, const QString &objectName,
    const QString &styleSheet, bool wordWrap = false)
{
    // Bounded: a label that shows a server text must never be handed a megabyte to lay out.
    auto *label = new QLabel(shown::block(text));
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wordWrap);
    label->setStyleSheet(styleSheet);
    return label;
}

// A plain-text label styled by one of the application style sheet's shared roles ("title",
// "subtitle", "muted", ...).
inline QLabel *roleLabel(const QString &text, const QString &objectName, const QString &role)
{
    auto *label = new QLabel(shown::block(text));
    label->setObjectName(objectName);
    label->setProperty("role", role);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace tavro
