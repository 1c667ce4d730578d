// What the kit gives keyboard and screen-reader users on every screen: Enter presses the focused
// button, a slider takes the wheel only when focused, painted row buttons and widget rows in the
// accessibility tree with press actions, combo boxes named by their label, icons in fields named,
// decorative icons skipped, and the sheet of keys F1 shows.

#include "widget_helpers.h"
#include "widgets/control_accessibility.h"
#include "widgets/icon_label.h"
#include "widgets/keyboard_rules.h"
#include "widgets/lazy_row_view.h"
#include "widgets/row_accessibility.h"
#include "widgets/shortcut_sheet.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace tavro;
using namespace tavro::test;

namespace {

// A model of named rows, each offering "Open" and, on even rows, "Delete".
struct Rows {
    // Holds one item per row, named "Lead 0", "Lead 1" and so on, so the accessible name of row 4
    // is "Lead 4".
    QStandardItemModel model;
    // Each press of a row button appends (row, action index), where the index counts into that
    // row's label list: Delete on row 4 is recorded as (4, 1).
    QList<QPair<int, int>> pressed;

    explicit Rows(int count)
    {
        for (int i = 0; i < count; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("Lead %1").arg(i)));
    }
    // Builds the source from three parts: the labels for a row, the callback a press runs, and the
    // key descriptions that the shortcut sheet and rowKeysOf report. The press callback captures
    // this and appends to pressed.
    RowActionSource source()
    {
        // Even rows get two labels and odd rows one, so row 4 has "Open" and "Delete" while row 5
        // has only "Open"; the tests use this to tell rows apart by their children.
        return { [](int row) {
                    return row % 2 == 0 ? QStringList { "Open", "Delete" } : QStringList { "Open" };
                },
            [this](int row, int action) {
                pressed.append({ row, action });
            },
            { { QStringLiteral("Delete"), QStringLiteral("Delete the focused row") } } };
    }
};

// Collects the Name text of each child in index order, so a row's buttons can be compared as one
// list, such as {"Open", "Delete"}.
QStringList childNames(QAccessibleInterface *iface)
{
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i)
        names << iface->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

// Qt Test runs each private slot in the order it is declared, and a slot ending in _data supplies
// the rows for the slot of the same name without it.
class AccessibilityKitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void enterOnAButtonWithAMenuOpensIt();
    void wheelGoesToThePageUnlessTheSliderIsFocused();
    void paintedRowsListTheirButtons_data();
    void paintedRowsListTheirButtons();
    void rowInterfacesGoWhenTheRowsChange();
    void viewGoneWithItsRowsQueried();
    void widgetRowsAreListed();
    void comboBoxIsNamedByItsLabel();
    void iconsInFieldsAreNamedAndDecorationSkipped();
    void sheetListsTheKeysOnScreen();
};

// Runs once before every test, so each widget built later already gets the application look, the
// keyboard rules on the application object and the row and control accessibility.
void AccessibilityKitTest::initTestCase()
{
    applyApplicationLook();
    installKeyboardRules(qApp);
    installRowAccessibility();
    installControlAccessibility();
}

// Each row gives the button kind, the key with its modifiers, and the number of clicks expected;
// Ctrl+Return expects 0, because a modified Enter must not press the button.
void AccessibilityKitTest::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("push button, Return") << "push" << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("push button, keypad Enter")
        << "push" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("tool button, Return") << "tool" << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Ctrl+Return is not a press")
        << "push" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("check box") << "check" << int(Qt::Key_Return) << 0 << 1;
}

void AccessibilityKitTest::enterPressesTheFocusedButton()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    layout->addWidget(field);
    // The static_cast gives both branches of the conditional the same pointer type. Only "tool"
    // makes a QToolButton; every other kind takes the QPushButton branch.
    QAbstractButton *button = kind == QLatin1String("tool")
        ? static_cast<QAbstractButton *>(new QToolButton)
        : new QPushButton(QStringLiteral("Go"));
    // Sets the text again so the QToolButton branch gets a label as well.
    button->setText(QStringLiteral("Go"));
    // Gives both button kinds the same focus policy, so setFocus and the key reach whichever kind
    // was built.
    button->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(button);
    QVERIFY(showActive(&window, QSize(300, 200)));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QSignalSpy returned(field, &QLineEdit::returnPressed);
    button->setFocus();
    // The key goes to whatever widget holds focus, not straight to the button, so the test checks
    // the path a real key press takes.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);
    // A held key presses once.
    if (clicks) {
        // The last constructor argument marks this press as auto-repeat, as when a key is held
        // down. The click count checked below must not grow.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
        QApplication::sendEvent(button, &repeat);
        QKeyEvent release(
            QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), QString(), true);
        QApplication::sendEvent(button, &release);
        QCOMPARE(clicked.count(), clicks);
    }
    // A field keeps its own Enter.
    field->setFocus();
    // With focus in the line edit, Return must fire returnPressed once and leave the button's
    // count unchanged, so the rule does not take Enter away from fields.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(returned.count(), 1);
    QCOMPARE(clicked.count(), clicks);
}

void AccessibilityKitTest::enterOnAButtonWithAMenuOpensIt()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Route"));
    auto *menu = new QMenu(button);
    menu->addAction(QStringLiteral("Phone Earpiece"));
    button->setMenu(menu);
    layout->addWidget(button);
    QVERIFY(showActive(&window, QSize(300, 200)));
    button->setFocus();
    // The menu runs its own loop while open: it is seen open, and closed, from inside it.
    bool seenOpen = false;
    // The zero-delay timer fires inside the menu's own event loop, which the key click below
    // enters and blocks in. Closing the menu there ends that loop; without the close, keyClick
    // would never return.
    QTimer::singleShot(0, menu, [menu, &seenOpen] {
        seenOpen = waitFor([menu] { return menu->isVisible(); });
        menu->close();
    });
    QTest::keyClick(button, Qt::Key_Return);
    QVERIFY(waitFor([&seenOpen] { return seenOpen; }));
    QVERIFY(!menu->isVisible());
}

void AccessibilityKitTest::wheelGoesToThePageUnlessTheSliderIsFocused()
{
    QScrollArea page;
    auto *content = new QWidget;
    content->setMinimumHeight(2000);
    auto *slider = new QSlider(Qt::Horizontal, content);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setGeometry(10, 100, 200, 30);
    auto *other = new QLineEdit(content);
    other->setGeometry(10, 10, 200, 30);
    page.setWidget(content);
    QVERIFY(showActive(&page, QSize(400, 300)));
    // Builds a one-notch vertical wheel event at a point inside the slider and sends it to the
    // slider directly, as the wheel would under the pointer. A delta of -120 scrolls down and 120
    // scrolls up.
    const auto wheel = [slider](int delta) {
        const QPointF at(100, 15);
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    // While the line edit holds focus, the wheel over the slider must leave its value at 50 and
    // scroll the page instead.
    other->setFocus();
    wheel(-120);
    QCOMPARE(slider->value(), 50);
    QVERIFY(page.verticalScrollBar()->value() > 0);
    slider->setFocus();
    // Records the scroll position so the next check can show that the page stays still once the
    // slider takes the wheel.
    const int scrolled = page.verticalScrollBar()->value();
    wheel(120);
    QVERIFY(slider->value() != 50);
    QCOMPARE(page.verticalScrollBar()->value(), scrolled);
}

void AccessibilityKitTest::paintedRowsListTheirButtons_data()
{
    QTest::addColumn<bool>("tree");
    QTest::newRow("list view") << false;
    // A tree view's first child is its header cell, as in the focus events it sends.
    QTest::newRow("tree view") << true;
}

// Ten thousand rows let the test ask for a row far below the viewport and check that it is listed
// but flagged offscreen.
void AccessibilityKitTest::paintedRowsListTheirButtons()
{
    QFETCH(bool, tree);
    Rows rows(10000);
    std::unique_ptr<QAbstractItemView> view;
    if (tree) {
        auto *treeView = new QTreeView;
        treeView->setHeaderHidden(true);
        treeView->setRootIsDecorated(false);
        view.reset(treeView);
    } else {
        view.reset(new QListView);
    }
    view->setModel(&rows.model);
    // A reader asked before the buttons were given (a screen reader is attached while the
    // screen is built): the toolkit's interface it got then is replaced.
    QVERIFY(QAccessible::queryAccessibleInterface(view.get()));
    exposeRowActions(view.get(), rows.source());
    QVERIFY(showActive(view.get(), QSize(300, 300)));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.get());
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    // In the tree view the header cell is child 0, so model row 4 is child 5; in the list view it
    // is child 4.
    const int offset = tree ? 1 : 0;
    QCOMPARE(list->childCount(), 10000 + offset);
    QAccessibleInterface *row = list->child(offset + 4);
    QCOMPARE(row->role(), QAccessible::ListItem);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Lead 4"));
    QCOMPARE(row->parent(), list);
    QCOMPARE(list->indexOfChild(row), offset + 4);
    QCOMPARE(childNames(row), QStringList({ "Open", "Delete" }));
    QCOMPARE(childNames(list->child(offset + 5)), QStringList({ "Open" }));
    QAccessibleInterface *remove = row->child(1);
    QCOMPARE(remove->role(), QAccessible::Button);
    QCOMPARE(remove->parent(), row);
    QCOMPARE(row->indexOfChild(remove), 1);
    QVERIFY(remove->actionInterface());
    QCOMPARE(remove->actionInterface()->actionNames(),
        QStringList { QAccessibleActionInterface::pressAction() });
    // Pressing Delete through the accessibility action must reach the source's callback as (4, 1):
    // row 4, second label.
    remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(rows.pressed, (QList<QPair<int, int>> { { 4, 1 } }));
    // A row far below is there, but not on screen.
    QVERIFY(list->child(offset + 9000)->state().offscreen);
    QVERIFY(!row->state().offscreen);
    // Out of range asks get nothing, never a crash.
    QVERIFY(!list->child(-1));
    QVERIFY(!list->child(10000 + offset));
    QVERIFY(!row->child(2));
    // Matches the single key description the source supplies, the one for Delete.
    QCOMPARE(rowKeysOf(view.get()).size(), 1);
}

void AccessibilityKitTest::rowInterfacesGoWhenTheRowsChange()
{
    Rows rows(20);
    QListView view;
    view.setModel(&rows.model);
    exposeRowActions(&view, rows.source());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface *row = list->child(3);
    // Ids are kept rather than pointers, because a reader looks interfaces up by id after the
    // model changes.
    const QAccessible::Id rowId = QAccessible::uniqueId(row);
    const QAccessible::Id buttonId = QAccessible::uniqueId(row->child(0));
    rows.model.removeRows(0, 10);
    // A reader holding the old row finds it gone, not a row that now means another lead.
    QVERIFY(!QAccessible::accessibleInterface(rowId));
    QVERIFY(!QAccessible::accessibleInterface(buttonId));
    QCOMPARE(list->childCount(), 10);
    // Removing rows 0 to 9 moves the old row 13 to index 3, so the child at 3 must report "Lead
    // 13" and not keep the old "Lead 3".
    QCOMPARE(list->child(3)->text(QAccessible::Name), QStringLiteral("Lead 13"));
    QAccessibleInterface *last = list->child(9);
    const QAccessible::Id lastId = QAccessible::uniqueId(last);
    rows.model.clear();
    QVERIFY(!QAccessible::accessibleInterface(lastId));
    QCOMPARE(list->childCount(), 0);
    // A new model: the list follows it.
    QStandardItemModel other;
    other.appendRow(new QStandardItem(QStringLiteral("Other")));
    // Swapping in a new model must update the same list interface: one child named "Other".
    view.setModel(&other);
    QCOMPARE(list->childCount(), 1);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Other"));
}

void AccessibilityKitTest::viewGoneWithItsRowsQueried()
{
    // The view and its model go in either order while a reader holds rows and buttons.
    for (bool modelFirst : { false, true }) {
        // In the modelFirst pass the model goes before the view. The second reset at the end then
        // does nothing, because the pointer is already empty.
        auto rows = std::make_unique<Rows>(50);
        auto *view = new QListView;
        view->setModel(&rows->model);
        exposeRowActions(view, rows->source());
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        QList<QAccessible::Id> ids;
        for (int i = 0; i < 50; ++i) {
            // Stores the id of every row and of its first button, "Open", which every row has, so
            // each one can be looked up after the teardown.
            ids << QAccessible::uniqueId(list->child(i));
            ids << QAccessible::uniqueId(list->child(i)->child(0));
        }
        if (modelFirst)
            rows.reset();
        delete view;
        rows.reset();
        for (QAccessible::Id id : ids)
            QVERIFY(!QAccessible::accessibleInterface(id));
    }
}

void AccessibilityKitTest::widgetRowsAreListed()
{
    QStandardItemModel model;
    for (int i = 0; i < 500; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("Callback %1").arg(i)));
    LazyRowView view(40);
    QList<QPair<int, QString>> pressed;
    // Each built row is a widget named by the model text, with two buttons. The row number is
    // copied into r so that a click records it without reading the index later.
    view.setRowFactory([&pressed](const QModelIndex &index) {
        auto *row = new QWidget;
        row->setAccessibleName(index.data().toString());
        auto *layout = new QHBoxLayout(row);
        for (const char *text : { "+1h", "Done" }) {
            auto *button = new QPushButton(QString::fromLatin1(text));
            const int r = index.row();
            // Passing the row widget as the context object ends the connection when that row
            // widget is deleted.
            QObject::connect(button, &QPushButton::clicked, row, [&pressed, r, text] {
                pressed.append({ r, QString::fromLatin1(text) });
            });
            layout->addWidget(button);
        }
        return row;
    });
    view.setModel(&model);
    QVERIFY(showActive(&view, QSize(300, 200)));
    // Syncing after the show makes sure the visible rows are built. The check below then expects
    // only those rows, between 5 and 29, and not all 500.
    view.syncRows();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    QCOMPARE(list->role(), QAccessible::List);
    QVERIFY(list->childCount() >= 5 && list->childCount() < 30);
    QAccessibleInterface *row = list->child(1);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Callback 1"));
    QCOMPARE(list->indexOfChild(row), 1);
    QAccessibleInterface *done = nullptr;
    for (int i = 0; i < row->childCount(); ++i)
        if (row->child(i)->text(QAccessible::Name) == QLatin1String("Done"))
            done = row->child(i);
    QVERIFY(done && done->actionInterface());
    done->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The test waits instead of checking at once, so a press delivered later through the event
    // loop also passes.
    QVERIFY(waitFor([&pressed] { return !pressed.isEmpty(); }));
    QCOMPARE(pressed, (QList<QPair<int, QString>> { { 1, "Done" } }));
    // Scrolled far down, the rows listed are the ones now built.
    view.verticalScrollBar()->setValue(400 * 40);
    view.syncRows();
    // Only the start of the name is checked, so any built row whose name begins "Callback 39"
    // passes, such as 39 or 390 to 399.
    QVERIFY(list->child(0)->text(QAccessible::Name).startsWith(QStringLiteral("Callback 39")));
    // Asking for the child at index childCount must return null.
    QVERIFY(!list->child(list->childCount()));
}

void AccessibilityKitTest::comboBoxIsNamedByItsLabel()
{
    QComboBox box;
    box.addItems({ QStringLiteral("SIM 1"), QStringLiteral("SIM 2") });
    box.setAccessibleName(QStringLiteral("SIM"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&box);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("SIM"));
    // The name comes from the accessible name set above, and the value follows the current item,
    // "SIM 1" and then "SIM 2" after the index changes.
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("SIM 1"));
    box.setCurrentIndex(1);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("SIM 2"));
    QVERIFY(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
    QCOMPARE(iface->childCount(), 1);
    QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
}

void AccessibilityKitTest::iconsInFieldsAreNamedAndDecorationSkipped()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *search = new QLineEdit;
    search->setAccessibleName(QStringLiteral("Search contact, phone..."));
    // A leading action with no tooltip; the sorted names expected below require its button to
    // carry the field's own accessible name.
    search->addAction(QIcon(), QLineEdit::LeadingPosition);
    search->setClearButtonEnabled(true);
    // The trailing action's tooltip, "Backspace", is the name its button is expected to report.
    QAction *back = search->addAction(QIcon(), QLineEdit::TrailingPosition);
    back->setToolTip(QStringLiteral("Backspace"));
    layout->addWidget(search);
    auto *decoration = new IconLabel(Icon::Phone, Qt::black);
    auto *named = new IconLabel(Icon::Warning, Qt::red);
    named->setAccessibleName(QStringLiteral("Warning"));
    layout->addWidget(decoration);
    layout->addWidget(named);
    QVERIFY(showActive(&window, QSize(300, 200)));
    // The clear button shows only while the field holds text, so some text is set before the
    // buttons are counted.
    search->setText(QStringLiteral("x")); // the clear button shows
    settle();
    QStringList names;
    for (QToolButton *button : search->findChildren<QToolButton *>())
        names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    // Sorting makes the comparison independent of the order in which findChildren returns the
    // buttons.
    names.sort();
    QCOMPARE(names, QStringList({ "Backspace", "Clear", "Search contact, phone..." }));
    // An IconLabel with no accessible name must be marked invisible and have an empty name, so a
    // screen reader skips it.
    QVERIFY(QAccessible::queryAccessibleInterface(decoration)->state().invisible);
    QCOMPARE(QAccessible::queryAccessibleInterface(decoration)->text(QAccessible::Name), QString());
    QAccessibleInterface *warning = QAccessible::queryAccessibleInterface(named);
    QVERIFY(!warning->state().invisible);
    QCOMPARE(warning->text(QAccessible::Name), QStringLiteral("Warning"));
    // The glyph, a private-use character, is never read out.
    QCOMPARE(warning->text(QAccessible::Value), QString());
}

void AccessibilityKitTest::sheetListsTheKeysOnScreen()
{
    QWidget page;
    page.setAccessibleName(QStringLiteral("Power Dialer Queue"));
    auto *layout = new QVBoxLayout(&page);
    auto *mute = new QPushButton(QStringLiteral("Mute Mic"));
    mute->setShortcut(QKeySequence(Qt::Key_M));
    auto *hidden = new QPushButton(QStringLiteral("Hidden"));
    hidden->setShortcut(QKeySequence(Qt::Key_Q));
    auto *find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), &page);
    find->setWhatsThis(QStringLiteral("Search contacts"));
    // This shortcut has no what's-this text, so the sheet has nothing to show for it and must
    // leave it out.
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+J")), &page); // says nothing: not listed
    Rows rows(3);
    auto *list = new QListView;
    list->setModel(&rows.model);
    exposeRowActions(list, rows.source());
    for (QWidget *w : { static_cast<QWidget *>(mute), static_cast<QWidget *>(hidden),
             static_cast<QWidget *>(list) })
        layout->addWidget(w);
    QVERIFY(showActive(&page, QSize(400, 400)));
    // Hidden after the show, so the sheet must skip its Q shortcut even though the button still
    // exists in the layout.
    hidden->hide();
    const auto keys = shortcutsOnScreen(&page);
    const auto has = [&keys](const QString &key, const QString &what) {
        return keys.contains({ key, what });
    };
    QVERIFY(has(QStringLiteral("M"), QStringLiteral("Mute Mic")));
    QVERIFY(has(QStringLiteral("Ctrl+F"), QStringLiteral("Search contacts")));
    // The Delete entry comes from the key description in Rows::source, through the list given row
    // actions.
    QVERIFY(has(QStringLiteral("Delete"), QStringLiteral("Delete the focused row")));
    QVERIFY(has(QStringLiteral("Enter or Space"), QStringLiteral("Press the focused button")));
    // No listed entry may be the hidden button's key or the unnamed shortcut, and every entry must
    // say what it does.
    for (const auto &[key, what] : keys) {
        QVERIFY2(key != QLatin1String("Q") && key != QLatin1String("Ctrl+J"), qPrintable(key));
        QVERIFY(!what.isEmpty());
    }

    auto *sheet = new ShortcutSheet(&page, page.accessibleName(), &page);
    sheet->open();
    settle();
    QStringList shown = visibleTexts(sheet);
    QVERIFY2(shown.contains(QStringLiteral("Mute Mic")), qPrintable(shown.join(", ")));
    QVERIFY(shown.contains(QStringLiteral("Power Dialer Queue")));
    // On opening, focus goes to the sheet's close button, so the Return below presses it and
    // finishes the dialog exactly once.
    QCOMPARE(QApplication::focusWidget(), findByName<QPushButton>(sheet, "shortcutSheetClose"));
    saveScreenshot(sheet, "shortcut_sheet");
    QSignalSpy finished(sheet, &QDialog::finished);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    // Deletes the sheet before the page leaves scope, although the page, as its parent, would also
    // delete it.
    delete sheet;
}

// QTEST_MAIN creates a QApplication, which the widgets and focus handling in these tests need.
QTEST_MAIN(AccessibilityKitTest)
#include "accessibility_kit_test.moc"
