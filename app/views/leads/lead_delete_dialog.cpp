#include "views/leads/lead_delete_dialog.h"

#include "widgets/icon_label.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

LeadDeleteDialog::LeadDeleteDialog(const QString &fullName, QWidget *opener)
    : OverlayDialog(opener, 420),
      _text(new QLabel(QStringLiteral("Are you sure you want to delete \"%1\"? This action cannot "
                                      "be undone.")
                           .arg(fullName))),
      _cancel(new QPushButton(QStringLiteral("Cancel"))),
      _delete(new QPushButton(QStringLiteral("Delete")))
{
    setObjectName(QStringLiteral("leadDeleteDialog"));
    const QString titleText = QStringLiteral("Confirm Deletion");
    setAccessibleName(titleText);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(Icon::Delete, theme::color(theme::red600), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("leadDeleteTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body()->addLayout(header);

    _text->setObjectName(QStringLiteral("leadDeleteText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setProperty("role", QStringLiteral("subtitle"));
    _text->setWordWrap(true);
    body()->addWidget(_text);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel->setObjectName(QStringLiteral("leadDeleteCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _delete->setObjectName(QStringLiteral("leadDeleteConfirmButton"));
    _delete->setProperty("role", QStringLiteral("danger"));
    _delete->setMinimumHeight(40);
    connect(_delete, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton *button : { _cancel, _delete }) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        actions->addWidget(button);
    }
    body()->addSpacing(4);
    body()->addLayout(actions);
    setTabChain({ _cancel, _delete });
    // Enter must not delete by accident: the focus starts on "Cancel".
    setFocusProxy(_cancel);
}

} // namespace tavro
