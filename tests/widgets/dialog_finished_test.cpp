// The awaiter screens use to wait for a dialog they opened: it resumes once, with the dialog's
// result, and a dialog destroyed while awaited resumes the screen only once it is entirely gone.
#include "widgets/dialog_finished.h"

#include <QDialog>
#include <QPointer>
#include <QtTest>
#include <qcorotask.h>

using tavro::DialogFinished;

namespace {

struct Outcome {
    int resumed = 0;
    int result = -1;
    bool dialogStillThere = false; // as the awaiting code's guard sees it on resuming
};

QCoro::Task<void> awaitDialog(QDialog *dialog, Outcome *outcome)
{
    QPointer<QObject> guard(dialog);
    outcome->result = co_await DialogFinished(dialog);
    outcome->dialogStillThere = !guard.isNull();
    ++outcome->resumed;
}

} // namespace

class DialogFinishedTest : public QObject {
    Q_OBJECT

private slots:
    void finishedDialogGivesItsResult_data();
    void finishedDialogGivesItsResult();
    void destroyedDialogResumesOnceItIsGone();
    void goneDialogIsReadyAtOnce();
};

void DialogFinishedTest::finishedDialogGivesItsResult_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("rejected") << false;
}

void DialogFinishedTest::finishedDialogGivesItsResult()
{
    QFETCH(bool, accept);
    auto dialog = std::make_unique<QDialog>();
    dialog->open();
    Outcome outcome;
    awaitDialog(dialog.get(), &outcome);
    QCOMPARE(outcome.resumed, 0);
    accept ? dialog->accept() : dialog->reject();
    QCOMPARE(outcome.resumed, 1);
    QCOMPARE(outcome.result, accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(outcome.dialogStillThere);
    // Destroying it afterwards resumes nothing a second time.
    dialog.reset();
    QCoreApplication::processEvents();
    QCOMPARE(outcome.resumed, 1);
}

void DialogFinishedTest::destroyedDialogResumesOnceItIsGone()
{
    // As when the page that opened a dialog is closed under it.
    auto *parent = new QWidget;
    auto *dialog = new QDialog(parent);
    dialog->open();
    Outcome outcome;
    awaitDialog(dialog, &outcome);
    delete parent;
    QTRY_COMPARE(outcome.resumed, 1);
    QCOMPARE(outcome.result, int(QDialog::Rejected));
    // Resumed from inside the dialog's destructor, the awaiting code would still see it (and
    // could read a half-destroyed dialog through its guard).
    QVERIFY(!outcome.dialogStillThere);
    QCoreApplication::processEvents();
    QCOMPARE(outcome.resumed, 1);
}

void DialogFinishedTest::goneDialogIsReadyAtOnce()
{
    Outcome outcome;
    awaitDialog(nullptr, &outcome);
    QCOMPARE(outcome.resumed, 1);
    QCOMPARE(outcome.result, int(QDialog::Rejected));
}

QTEST_MAIN(DialogFinishedTest)
#include "dialog_finished_test.moc"
