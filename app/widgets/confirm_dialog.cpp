/*
 * Builds the confirmation dialog from its Texts in one pass. It lays out a header row with a red
 * icon and the title, then the wrapped question, then a right-aligned row with the harmless button
 * followed by the confirming one. The buttons end the dialog through QDialog's reject and accept.
 * Each part's object name is the dialog's name plus a fixed suffix.
 */
#include "widgets/confirm_dialog.h"

#include "widgets/button_text.h"
#include "widgets/icon_label.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

ConfirmDialog::ConfirmDialog(const Texts &texts, QWidget *opener)
    : OverlayDialog(opener, 420),
      _text(new QLabel(texts.question)),
      _cancel(new QPushButton(literalButtonText(texts.keep))),
      _confirm(new QPushButton(literalButtonText(texts.confirm)))
{
    setObjectName(texts.name);
    // The title doubles as the dialog's accessible name, so a screen reader announces it on
    // opening.
    setAccessibleName(texts.title);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(texts.icon, theme::color(theme::red600), 24));
    auto *title = new QLabel(texts.title);
    title->setObjectName(texts.name + QStringLiteral("Title"));
    // Plain text, so a title containing markup characters is shown as written.
    title->setTextFormat(Qt::PlainText);
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body()->addLayout(header);

    _text->setObjectName(texts.name + QStringLiteral("Text"));
    _text->setTextFormat(Qt::PlainText);
    _text->setProperty("role", QStringLiteral("subtitle"));
    _text->setWordWrap(true);
    body()->addWidget(_text);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel->setObjectName(texts.name + QStringLiteral("CancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    // The accessible name takes the raw text, because the shown text carries the doubled
    // ampersands from literalButtonText.
    _cancel->setAccessibleName(texts.keep);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm->setObjectName(texts.name + QStringLiteral("ConfirmButton"));
    _confirm->setProperty("role", QStringLiteral("danger"));
    _confirm->setAccessibleName(texts.confirm);
    _confirm->setMinimumHeight(40);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton *button : { _cancel, _confirm }) {
        // With auto-default off, neither button becomes the default when it gets the focus, so
        // Enter does not press the confirming one.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        actions->addWidget(button);
    }
    body()->addSpacing(4);
    body()->addLayout(actions);
    // Tab moves from the harmless button to the confirming one. The focus proxy makes focus given
    // to the dialog land on the harmless button.
    setTabChain({ _cancel, _confirm });
    setFocusProxy(_cancel);
}

} // namespace tavro
