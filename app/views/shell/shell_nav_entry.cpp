/*
 * Draws one sidebar navigation button with a label and an optional count pill, restyled by _redraw
 * whenever the selection or the badge changes. For screen readers, a factory installed once by
 * installAccessibility presents each entry as a selectable page tab whose press action clicks it.
 * setSelected sends a state-change event so assistive tools learn of the new selection.
 */
#include "views/shell/shell_nav_entry.h"

#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>

namespace tavro {

namespace {

// Used both as the fixed height and by the size hints, so layouts never give an entry another
// height.
constexpr int kEntryHeight = 42;

// For a screen reader the entries are the tabs of the workspace: the page shown is the selected
// one, and pressing an entry shows its page.
class NavEntryAccessible : public QAccessibleWidget {
public:
    explicit NavEntryAccessible(ShellNavEntry *entry)
        : QAccessibleWidget(entry, QAccessible::PageTab)
    { }

    // object() is the entry given to the constructor, so the cast holds.
    ShellNavEntry *entry() const { return static_cast<ShellNavEntry *>(object()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = entry()->isSelected();
        return s;
    }
    QStringList actionNames() const override
    {
        // The press action is listed first, ahead of the actions the base class offers.
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            entry()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Returns null for every other class, so Qt goes on to its other factories and default interfaces.
// The name matches because Q_OBJECT gives the class its namespaced meta-object name.
QAccessibleInterface *navEntryInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("tavro::ShellNavEntry") && object)
        return new NavEntryAccessible(static_cast<ShellNavEntry *>(object));
    return nullptr;
}

} // namespace

void ShellNavEntry::installAccessibility()
{
    // The static flag keeps the factory from being installed twice.
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(navEntryInterface);
    }
}

ShellNavEntry::ShellNavEntry(const QString &label, QWidget *parent)
    : QPushButton(parent), _label(new QLabel(label)), _pill(new Pill)
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // A click selects without leaving a focus frame behind; Tab still reaches every entry.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kEntryHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    _label->setObjectName(QStringLiteral("navLabel"));
    _label->setTextFormat(Qt::PlainText);
    // Label and pill let mouse events through, so a click anywhere on the entry reaches the
    // button.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _pill->setObjectName(QStringLiteral("navBadge"));
    _pill->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(_label, 1);
    row->addWidget(_pill, 0, Qt::AlignVCenter);
    _redraw();
}

QString ShellNavEntry::label() const
{
    return _label->text();
}

void ShellNavEntry::setSelected(bool selected)
{
    // No change means no redraw and no accessibility event.
    if (_selected == selected)
        return;
    _selected = selected;
    _redraw();
    QAccessible::State changed;
    // Marks only the selected bit as changed; the new value is read back through
    // NavEntryAccessible::state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ShellNavEntry::setBadge(int count)
{
    if (_badge == count)
        return;
    _badge = count;
    _redraw();
}

QSize ShellNavEntry::sizeHint() const
{
    return QSize(layout()->sizeHint().width(), kEntryHeight);
}

QSize ShellNavEntry::minimumSizeHint() const
{
    return QSize(layout()->minimumSize().width(), kEntryHeight);
}

void ShellNavEntry::_redraw()
{
    using namespace theme;
    // Background and border share one colour, so the border stays invisible until focus gives it
    // primarySoft. A selected entry keeps its primary colour under hover; other entries turn
    // slate800.
    setStyleSheet(QStringLiteral("tavro--ShellNavEntry { background: %1; border: 1px solid %1;"
                                 " border-radius: 10px; }"
                                 "tavro--ShellNavEntry:hover { background: %2; border-color: %2; }"
                                 "tavro--ShellNavEntry:focus { border-color: %3; }")
                      .arg(css(_selected ? color(primary) : QColor(Qt::transparent)),
                          css(_selected ? primary : slate800), css(primarySoft)));
    _label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: %2;")
                              .arg(css(_selected ? white : slate300), _selected ? "700" : "500"));
    // The text first: a pill that appears sizes itself to it.
    _pill->setText(shown::countBadge(_badge));
    // A count of zero or less hides the pill.
    _pill->setVisible(_badge > 0);
    // White at low opacity on the blue of the selected entry, solid sky blue elsewhere.
    _pill->setLook(_selected ? Pill::Look::Tinted : Pill::Look::Filled);
    _pill->setColour(color(_selected ? white : sky600));
    setAccessibleDescription(shown::countBadge(_badge));
}

} // namespace tavro
