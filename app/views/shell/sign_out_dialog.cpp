#include "views/shell/sign_out_dialog.h"

#include "widgets/icon_label.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

QString SignOutDialog::questionText(int pendingChanges)
{
    const QString question
        = QStringLiteral("Are you sure you want to end your workstation session?");
    if (pendingChanges <= 0)
        return question;
    const QString waiting = pendingChanges == 1
        ? QStringLiteral("1 change has not reached the CRM yet. It stays on this computer and is "
                         "sent when you sign in again.")
        : QStringLiteral("%1 changes have not reached the CRM yet. They stay on this computer and "
                         "are sent when you sign in again.")
              .arg(pendingChanges);
    return question + QStringLiteral("\n\n") + waiting;
}

SignOutDialog::SignOutDialog(QWidget *opener, int pendingChanges)
    : OverlayDialog(opener, 420),
      _cancel(new QPushButton(QStringLiteral("Cancel"))),
      _confirm(new QPushButton(QStringLiteral("Sign Out")))
{
    setObjectName(QStringLiteral("signOutDialog"));
    const QString titleText = QStringLiteral("Sign Out of Desktop CRM");
    setAccessibleName(titleText);
    QVBoxLayout *body = this->body();

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(Icon::Logout, theme::color(theme::red600), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("signOutTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body->addLayout(header);

    auto *text = new QLabel(questionText(pendingChanges));
    text->setObjectName(QStringLiteral("signOutText"));
    text->setProperty("role", QStringLiteral("subtitle"));
    text->setWordWrap(true);
    body->addWidget(text);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel->setObjectName(QStringLiteral("signOutCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm->setObjectName(QStringLiteral("signOutConfirmButton"));
    _confirm->setProperty("role", QStringLiteral("danger"));
    _confirm->setMinimumHeight(40);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton *button : { _cancel, _confirm }) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        actions->addWidget(button);
    }
    body->addSpacing(4);
    body->addLayout(actions);
    setTabChain({ _cancel, _confirm });
    // Enter should not end the session by accident: the focus starts on "Cancel".
    setFocusProxy(_cancel);
}

} // namespace tavro
