#include "views/calls/end_call_question.h"

#include "views/calls/call_dialog_parts.h"
#include "widgets/icon_label.h"
#include "widgets/tab_chain.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavro {

EndCallQuestion::EndCallQuestion(QWidget *opener) : OverlayDialog(opener, 420)
{
    setObjectName(QStringLiteral("endCallQuestion"));
    const QString titleText = QStringLiteral("End the call?");
    setAccessibleName(titleText);
    QVBoxLayout *body = this->body();

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(Icon::CallEnd, theme::color(theme::red600), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("endCallQuestionTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body->addLayout(header);

    auto *text = new QLabel(QStringLiteral(
        "The call is still running on the phone. Closing this window ends it on the phone and in "
        "the CRM; keep it open to record the outcome."));
    text->setObjectName(QStringLiteral("endCallQuestionText"));
    text->setProperty("role", QStringLiteral("subtitle"));
    text->setWordWrap(true);
    body->addWidget(text);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    QPushButton *keep = call_parts::button(
        QStringLiteral("Keep Call"), QStringLiteral("keepCallButton"), QStringLiteral("text"));
    connect(keep, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton *end = call_parts::button(QStringLiteral("End Call && Close"),
        QStringLiteral("endAndCloseButton"), QStringLiteral("danger"));
    end->setAccessibleName(QStringLiteral("End Call & Close"));
    end->setMinimumHeight(40);
    connect(end, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(keep);
    actions->addWidget(end);
    body->addSpacing(4);
    body->addLayout(actions);
    setTabChain({ keep, end });
    // A key press never ends the call by accident: the focus starts on "Keep Call".
    setFocusProxy(keep);
}

} // namespace tavro
