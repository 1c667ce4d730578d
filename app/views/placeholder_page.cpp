/*
 * Fills widgets for screens and dialogs that do not exist yet. A page gets an icon, its title and
 * the still-to-come line, centred between two stretches. A dialog gets the title, the line and a
 * Close button that rejects it. buildPlaceholderPage installs a new layout on the page, so the
 * page must not already have one.
 */
#include "views/placeholder_page.h"

#include "widgets/icon_label.h"
#include "widgets/overlay_dialog.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

QLabel *titleLabel(const QString &title)
{
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setProperty("role", QStringLiteral("title"));
    // Plain text, so markup characters in a title are shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *stillToComeLabel()
{
    auto *label = new QLabel(kPageStillToCome);
    label->setObjectName(QStringLiteral("placeholderLine"));
    label->setProperty("role", QStringLiteral("subtitle"));
    return label;
}

} // namespace

void buildPlaceholderPage(QWidget *page, const QString &title)
{
    page->setAccessibleName(title);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    layout->addStretch();
    auto *icon = new IconLabel(Icon::Info, theme::color(theme::slate400), 36);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(titleLabel(title), 0, Qt::AlignHCenter);
    layout->addWidget(stillToComeLabel(), 0, Qt::AlignHCenter);
    layout->addStretch();
}

void buildPlaceholderDialog(OverlayDialog *dialog, const QString &title)
{
    dialog->setAccessibleName(title);
    QVBoxLayout *body = dialog->body();
    body->addWidget(titleLabel(title));
    body->addWidget(stillToComeLabel());
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("placeholderCloseButton"));
    close->setProperty("role", QStringLiteral("secondary"));
    // With autoDefault off, the button does not become the dialog's default when it takes focus.
    close->setAutoDefault(false);
    close->setCursor(Qt::PointingHandCursor);
    // Close rejects the dialog, so the caller sees it as cancelled.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    actions->addWidget(close);
    body->addLayout(actions);
}

} // namespace tavro
