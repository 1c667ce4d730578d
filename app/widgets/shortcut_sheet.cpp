/*
 * Builds the F1 sheet. shortcutsOnScreen starts from four fixed keys and, when given a scope,
 * searches everything under it. It adds the row keys of visible item views, the keyHelp of visible
 * widgets, enabled shortcuts whose owner is visible, and the shortcuts of visible enabled buttons,
 * skipping empty and repeated pairs. ShortcutSheet lays the pairs out as a two-column grid in an
 * OverlayDialog, followed by a note and a Close button that accepts the dialog.
 */
#include "widgets/shortcut_sheet.h"

#include "widgets/row_accessibility.h"
#include "widgets/styled_label.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGridLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavro {

namespace {

QString keyText(const QKeySequence &keys)
{
    // NativeText spells the keys the way the platform shows them, rather than in the portable
    // form.
    return keys.toString(QKeySequence::NativeText);
}

QString buttonName(const QAbstractButton *button)
{
    // Tries the accessible name first, then the visible text with a doubled ampersand turned back
    // into the single one shown, then the tool tip. An empty result makes add skip the button.
    QString name = button->accessibleName();
    if (name.isEmpty())
        name = QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return name.isEmpty() ? button->toolTip() : name;
}

} // namespace

QList<QPair<QString, QString>> shortcutsOnScreen(const QWidget *scope)
{
    QList<QPair<QString, QString>> keys {
        { QStringLiteral("Tab / Shift+Tab"), QStringLiteral("Next / previous control") },
        { QStringLiteral("Enter or Space"), QStringLiteral("Press the focused button") },
        { QStringLiteral("Escape"),
            QStringLiteral("Close a dialog or menu (a live call is never ended by it)") },
        { QStringLiteral("F1"), QStringLiteral("This list of keys") },
    };
    // With no scope, only the four fixed keys are returned.
    if (!scope)
        return keys;
    QSet<QString> seen;
    for (const auto &[key, what] : std::as_const(keys))
        seen.insert(key);
    // A pair is recognised by its keys and description joined. For example, two buttons both
    // giving ("Ctrl+S", "Save") yield one row.
    const auto add = [&](const QString &key, const QString &what) {
        if (key.isEmpty() || what.isEmpty() || seen.contains(key + what))
            return;
        seen.insert(key + what);
        keys.append({ key, what });
    };
    // findChildren searches the whole subtree, so nested lists count as well. Hidden views are
    // skipped.
    for (const QAbstractItemView *view : scope->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible())
            continue;
        for (const auto &[key, what] : rowKeysOf(view))
            add(key, what);
    }
    // Keys a widget handles itself, described on it: ("keys", "what they do").
    for (const QWidget *widget : scope->findChildren<QWidget *>()) {
        const QStringList help = widget->property("keyHelp").toStringList();
        // The property counts only when it is exactly two strings.
        if (help.size() == 2 && widget->isVisible())
            add(help.at(0), help.at(1));
    }
    for (const QShortcut *shortcut : scope->findChildren<QShortcut *>()) {
        const auto *owner = qobject_cast<const QWidget *>(shortcut->parent());
        // A shortcut with no widget parent counts whenever it is enabled. One owned by a widget
        // counts only while that widget is visible. Its whatsThis is the description, so add drops
        // a shortcut that has none.
        if (shortcut->isEnabled() && (!owner || owner->isVisible()))
            add(keyText(shortcut->key()), shortcut->whatsThis());
    }
    for (const QAbstractButton *button : scope->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && !button->shortcut().isEmpty())
            add(keyText(button->shortcut()), buttonName(button));
    }
    return keys;
}

ShortcutSheet::ShortcutSheet(const QWidget *scope, const QString &pageName, QWidget *opener)
    : OverlayDialog(opener, 520)
{
    using namespace theme;
    setObjectName(QStringLiteral("shortcutSheet"));
    setAccessibleName(QStringLiteral("Keyboard Shortcuts"));
    body()->addWidget(roleLabel(QStringLiteral("Keyboard Shortcuts"),
        QStringLiteral("shortcutSheetTitle"), QStringLiteral("heading")));
    if (!pageName.isEmpty())
        body()->addWidget(
            roleLabel(pageName, QStringLiteral("shortcutSheetPage"), QStringLiteral("subtitle")));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Each pair fills one grid row: the key chip in column 0, aligned top-left, and the
    // description in column 1, which takes the spare width.
    for (const auto &[key, what] : shortcutsOnScreen(scope)) {
        QLabel *keyLabel = styledLabel(key, QStringLiteral("shortcutKey"),
            QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                           " padding: 2px 8px; font-size: 12px; font-weight: 700;")
                .arg(css(slate800), css(slate100), css(slate300)));
        grid->addWidget(keyLabel, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(styledLabel(what, QStringLiteral("shortcutWhat"),
                            QStringLiteral("color: %1; font-size: 13px;").arg(css(slate700)), true),
            row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);
    body()->addWidget(
        styledLabel(QStringLiteral("Single keys work while the cursor is not in a text field."),
            QStringLiteral("shortcutSheetNote"),
            QStringLiteral("color: %1; font-size: 12px;").arg(css(slate500)), true));
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("shortcutSheetClose"));
    close->setProperty("role", QStringLiteral("primary"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(close);
    body()->addLayout(actions);
    // Focus sent to the sheet lands on Close.
    setFocusProxy(close);
}

} // namespace tavro
