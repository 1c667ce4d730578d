// A screen reader walking the workspace: every scroll area of every page (and of a dialog) is asked
// for children it does not have, before, past and far past its last one, and while a scroll bar
// goes away between the count and the walk. The toolkit's own scroll area read past the end of its
// child list there; ours answers "no such child".

#include "scripted_http_server.h"
#include "shell_probe.h"
#include "views/calls/active_call_dialog.h"
#include "views/leads/leads_view.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <climits>

using namespace tavro;
using namespace tavro::test;

namespace {

// What the reader is told about one scroll area; empty when every answer was sound.
QStringList askOutOfRange(QAbstractScrollArea *area)
{
    QStringList faults;
    const QString name = area->objectName().isEmpty()
        ? QString::fromLatin1(area->metaObject()->className())
        : area->objectName();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(area);
    if (!iface)
        return { name + QStringLiteral(": no accessible interface") };
    const int count = iface->childCount();
    for (int index = 0; index < count; ++index) {
        QAccessibleInterface *child = iface->child(index);
        if (!child)
            faults << QStringLiteral("%1: child %2 of %3 missing").arg(name).arg(index).arg(count);
        else if (iface->indexOfChild(child) != index)
            faults << QStringLiteral("%1: child %2 not found again").arg(name).arg(index);
    }
    for (int index : { count, count + 1, count + 7, INT_MAX, -1, -2, INT_MIN }) {
        if (iface->child(index))
            faults << QStringLiteral("%1: child %2 of %3 given").arg(name).arg(index).arg(count);
    }
    // A scroll bar that goes away after the count: the children asked for by the old count.
    if (!qobject_cast<QAbstractItemView *>(area)) {
        const Qt::ScrollBarPolicy vertical = area->verticalScrollBarPolicy();
        const Qt::ScrollBarPolicy horizontal = area->horizontalScrollBarPolicy();
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QCoreApplication::processEvents();
        const int before = iface->childCount();
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QCoreApplication::processEvents();
        for (int index = 0; index < before + 2; ++index) {
            QAccessibleInterface *child = iface->child(index);
            if (index >= iface->childCount() && child)
                faults << QStringLiteral("%1: gone child %2 given").arg(name).arg(index);
        }
        area->setVerticalScrollBarPolicy(vertical);
        area->setHorizontalScrollBarPolicy(horizontal);
    }
    return faults;
}

} // namespace

class ScrollAreaAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sidebarScrollAreaWithOneChild();
    void everyScrollAreaOfEveryPage();

private:
    QTemporaryDir _appData;
    ScriptedHttpServer _server;
};

void ScrollAreaAccessibilityTest::initTestCase()
{
    // The process set-up installs the interfaces, as the root application does at start.
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-a11y");
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
}

void ScrollAreaAccessibilityTest::sidebarScrollAreaWithOneChild()
{
    // The case a reader met every time: one child, asked for child 2.
    QScrollArea area;
    area.setWidget(new QWidget);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.show();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&area);
    QVERIFY(iface);
    QCOMPARE(iface->childCount(), 1);
    QVERIFY(iface->child(0));
    QVERIFY(!iface->child(1));
    QVERIFY(!iface->child(2));
    QVERIFY(!iface->child(-1));
}

void ScrollAreaAccessibilityTest::everyScrollAreaOfEveryPage()
{
    auto shell = openShell();
    QStringList faults;
    int asked = 0;
    for (int index = 0; index < DesktopShell::ScreenCount; ++index) {
        shell->selectScreen(index);
        settle();
        for (QAbstractScrollArea *area :
            shell->page(index)->findChildren<QAbstractScrollArea *>()) {
            faults << askOutOfRange(area);
            ++asked;
        }
    }
    for (QAbstractScrollArea *area : shell->sidebar()->findChildren<QAbstractScrollArea *>()) {
        faults << askOutOfRange(area);
        ++asked;
    }
    // A dialog's scrolling card too.
    shell->selectScreen(DesktopShell::Leads);
    auto *leads = qobject_cast<LeadsView *>(shell->page(DesktopShell::Leads));
    QVERIFY(leads);
    leads->saveContactButton()->click();
    QTRY_VERIFY(!shell->window()->findChildren<QDialog *>().isEmpty());
    for (QDialog *dialog : shell->window()->findChildren<QDialog *>()) {
        for (QAbstractScrollArea *area : dialog->findChildren<QAbstractScrollArea *>()) {
            faults << askOutOfRange(area);
            ++asked;
        }
        dialog->done(QDialog::Rejected);
    }
    QVERIFY(asked > 20);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

QTEST_MAIN(ScrollAreaAccessibilityTest)
#include "scroll_area_accessibility_test.moc"
