/*
 * Stacks a caption label over a line edit, with no outer margins and 6 pixels between them. The
 * caption's look comes from its "role" property, and focus given to the whole field goes to the
 * edit through the focus proxy.
 */
#include "widgets/form_field.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tavro {

FormField::FormField(const QString &caption, QWidget *parent)
    : QWidget(parent), _caption(new QLabel(caption, this)), _edit(new QLineEdit(this))
{
    _caption->setProperty("role", QStringLiteral("fieldCaption"));
    _caption->setBuddy(_edit);
    _edit->setAccessibleName(caption);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(_caption);
    layout->addWidget(_edit);
    setFocusProxy(_edit);
}

void FormField::setLeadingIcon(Icon icon)
{
    // The icon is added as a leading action, so it sits inside the edit's left edge. Each call
    // adds another action.
    _edit->addAction(
        IconFont::icon(icon, theme::color(theme::slate400), 18), QLineEdit::LeadingPosition);
}

QString FormField::text() const
{
    return _edit->text();
}

} // namespace tavro
