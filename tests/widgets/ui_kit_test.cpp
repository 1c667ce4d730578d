// The UI kit every screen builds on: toast, busy button, overlay dialog, code validator, icons.

#include "widget_helpers.h"
#include "widgets/avatar.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/digit_code_validator.h"
#include "widgets/form_field.h"
#include "widgets/icon_font.h"
#include "widgets/icon_label.h"
#include "widgets/notice_box.h"
#include "widgets/overlay_dialog.h"
#include "widgets/pill.h"
#include "widgets/spinner.h"
#include "widgets/status_dot.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace tavro;
using namespace tavro::test;

namespace {

// A window with one field, standing in for a screen.
struct Screen {
    QWidget window;
    // Declared after window, so it is built once window exists and can take it as parent; the
    // window owns it and deletes it with the Screen.
    QLineEdit *field = new QLineEdit(&window);
    Screen()
    {
        field->setObjectName(QStringLiteral("screenField"));
        // Placed by hand, with no layout, so the window has one focusable child at a known spot
        // for the toast and dialog tests to anchor on.
        field->setGeometry(20, 20, 200, 40);
    }
};

// A dialog with two fields and a button, like the screens' dialogs.
OverlayDialog *makeDialog(QWidget *opener)
{
    // The caller owns the result: the dismissal and focus tests delete it themselves, while the
    // cover test expects it to vanish when its opener is deleted.
    auto *dialog = new OverlayDialog(opener, 360);
    auto *first = new QLineEdit;
    first->setObjectName(QStringLiteral("first"));
    auto *second = new QLineEdit;
    second->setObjectName(QStringLiteral("second"));
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    // This connection is what gives the "ok" rows an Accepted result; the other ways out go
    // through the dialog's own dismissal handling.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // Added in this order, the three controls form the Tab cycle first, second, ok that the focus
    // test walks.
    dialog->body()->addWidget(first);
    dialog->body()->addWidget(second);
    dialog->body()->addWidget(ok);
    return dialog;
}

} // namespace

// QtTest runs each private slot as a test, and runs any slot ending in _data first to supply rows
// for the slot of the same name without the suffix.
class UiKitTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every other slot, so all screenshots and pixel checks see the themed look.
    void initTestCase() { applyApplicationLook(); }

    void toastIsOneOverlayAtTheBottomOfTheWindow();
    void toastHidesAfterItsTimeAndANewMessageRestartsIt();
    void busyButtonShowsSpinnerInsteadOfLabel();
    void busyButtonCanKeepItsLabel();
    void busyButtonKeepsFocusOffTheFields();
    void overlayDialogDismissal_data();
    void overlayDialogDismissal();
    void overlayDialogKeepsFocusInsideAndGivesItBack();
    void overlayDialogCoversTheWindowAndGoesAwayWithItsOpener();
    void digitCodeValidator_data();
    void digitCodeValidator();
    void iconsHaveDrawableGlyphs();
    void avatarInitial_data();
    void avatarInitial();
    void noticeBoxHidesWithoutText();
    void longWordsBreakInsideToastAndNoticeBox();
    void gallery();
};

void UiKitTest::toastIsOneOverlayAtTheBottomOfTheWindow()
{
    Screen screen;
    // The 800x600 size fixes the numbers checked below: horizontal centre 400, bottom edge 600.
    QVERIFY(showActive(&screen.window, QSize(800, 600)));

    // Shown from the field, not the window, yet the check below finds it parented to the top-level
    // window.
    Toast *first
        = Toast::show(screen.field, QStringLiteral("Lead saved"), theme::color(theme::toastGreen));
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->parentWidget(), &screen.window);
    // With no duration passed, the toast stays up for 4000 ms.
    QCOMPARE(first->duration(), 4000);
    // geometry().bottom() is inclusive, so adding 1 gives the lower edge; 600 - 24 = 576 means a
    // 24-px gap above the window's bottom.
    QCOMPARE(first->geometry().bottom() + 1, 600 - 24);
    // Within one pixel, so rounding of an odd width or margin still passes.
    QVERIFY(qAbs(first->geometry().center().x() - 400) <= 1);

    Toast *second = Toast::show(
        &screen.window, QStringLiteral("Call refused"), theme::color(theme::toastRed), 2000);
    // Showing again reuses the window's existing toast and changes its text, colour and duration
    // instead of stacking a second one.
    QCOMPARE(second, first);
    QCOMPARE(screen.window.findChildren<Toast *>().size(), 1);
    QCOMPARE(second->text(), QStringLiteral("Call refused"));
    QCOMPARE(second->colour(), theme::color(theme::toastRed));
    QCOMPARE(findByName<QLabel>(&screen.window, QStringLiteral("toastText"))->text(),
        QStringLiteral("Call refused"));

    // The window shrinks: the toast stays at its bottom and inside it.
    screen.window.resize(420, 300);
    // After the resize to 420x300 the expected edge is 276; waitFor gives the toast time to react
    // to the resize.
    QVERIFY(waitFor([&] { return second->geometry().bottom() + 1 == 300 - 24; }));
    QVERIFY(screen.window.rect().contains(second->geometry()));

    // A long message wraps instead of running off a narrow window.
    Toast::show(&screen.window, QString(300, QLatin1Char('x')).replace(10, 1, QLatin1Char(' ')),
        theme::color(theme::toastAmber));
    // The message is 300 characters with one space at index 10, leaving a 289-character word that
    // must break to fit in 420 px.
    QVERIFY(screen.window.rect().contains(second->geometry()));
    // saveScreenshot returns the written file's path, so an empty result means the picture was not
    // saved.
    QVERIFY(!saveScreenshot(&screen.window, QStringLiteral("ui_kit_toast")).isEmpty());
}

void UiKitTest::toastHidesAfterItsTimeAndANewMessageRestartsIt()
{
    Screen screen;
    QVERIFY(showActive(&screen.window, QSize(600, 400)));
    // A 100 ms lifetime, so the hide below is seen well inside the 3000 ms wait.
    Toast *toast = Toast::show(
        &screen.window, QStringLiteral("Short"), theme::color(theme::toastSlate), 100);
    QVERIFY(toast->isVisible());
    QVERIFY(waitFor([&] { return !toast->isVisible(); }, 3000));

    Toast::show(&screen.window, QStringLiteral("First"), theme::color(theme::toastSlate), 1500);
    QTest::qWait(900);
    // At 900 ms the second message restarts the timer, moving the deadline from 1500 ms to 2400 ms
    // after the first call.
    Toast::show(&screen.window, QStringLiteral("Second"), theme::color(theme::toastSlate), 1500);
    QTest::qWait(900); // 1.8 s after the first: only a restarted timer keeps it up
    // The pointer from the first step is still valid and visible: the same toast is reused even
    // after it hid.
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->text(), QStringLiteral("Second"));
    QVERIFY(waitFor([&] { return !toast->isVisible(); }, 3000));
}

void UiKitTest::busyButtonShowsSpinnerInsteadOfLabel()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *go = new BusyButton(QStringLiteral("Sign In"));
    // A label of different length, so the two idle pictures differ and the equality below proves
    // something.
    auto *other = new BusyButton(QStringLiteral("Something else entirely"));
    for (BusyButton *b : { go, other }) {
        b->setProperty("role", QStringLiteral("primary"));
        // Equal fixed sizes, so the two grabs can be compared pixel for pixel.
        b->setFixedSize(260, 44);
        layout->addWidget(b);
    }
    QVERIFY(showActive(&window, QSize(300, 140)));
    QSignalSpy clicks(go, &QPushButton::clicked);

    // Idle, the labels make the pictures differ; this makes the busy equality below meaningful.
    QVERIFY(go->grab().toImage() != other->grab().toImage());
    go->setBusy(true);
    other->setBusy(true);
    QVERIFY(!go->isEnabled());
    QVERIFY(go->spinner()->isVisible());
    QVERIFY(go->spinner()->isSpinning());
    QCOMPARE(go->text(), QStringLiteral("Sign In"));
    // The spinner must animate while busy: its angle has to change within 2 s.
    const int angle = go->spinner()->angle();
    QVERIFY(waitFor([&] { return go->spinner()->angle() != angle; }, 2000));
    // Both labels are gone from the picture: with the spinners out of it, two busy buttons with
    // different labels look the same.
    go->spinner()->hide();
    other->spinner()->hide();
    QCOMPARE(go->grab().toImage(), other->grab().toImage());
    // Restored so the button is back in its full busy state before the click.
    go->spinner()->show();

    // Busy disables the button, so this click emits no clicked signal.
    click(go);
    QCOMPARE(clicks.count(), 0);

    // Leaving busy re-enables it, hides and stops the spinner, and the text stays the one set at
    // construction throughout.
    go->setBusy(false);
    QVERIFY(go->isEnabled());
    QVERIFY(!go->spinner()->isVisible());
    QVERIFY(!go->spinner()->isSpinning());
    QCOMPARE(go->text(), QStringLiteral("Sign In"));
    click(go);
    QCOMPARE(clicks.count(), 1);
}

void UiKitTest::busyButtonCanKeepItsLabel()
{
    // As the pages do it: busy first, then the busy text, longer than the idle one, on a button
    // without an icon that its row sizes to its hint.
    const QString busyText = QStringLiteral("Connecting via Phone...");
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    // Built with the busy text, so idleHint below measures that same text without a spinner.
    auto *call = new BusyButton(busyText);
    call->setProperty("role", QStringLiteral("primary"));
    // Unlike the previous test, the label stays drawn while busy, next to the spinner.
    call->setLabelShownWhileBusy(true);
    row->addWidget(call);
    // The stretch keeps the button at its size hint instead of filling the row, so a wider hint
    // must show up as a wider button.
    row->addStretch(1);
    QVERIFY(showActive(&window, QSize(420, 70)));
    // The later check compares hints with the same text, so the difference is only what being busy
    // adds: at least the spinner's diameter.
    const int idleHint = call->sizeHint().width();
    call->setText(QStringLiteral("CALL ON PHONE SIM"));
    // Lets the idle text settle before going busy, in the order the pages use.
    QApplication::processEvents();
    call->setBusy(true);
    call->setText(busyText);
    QVERIFY(call->sizeHint().width() >= idleHint + call->spinner()->diameter());
    // Layouts apply a new size hint through the event loop, hence the wait.
    QVERIFY(waitFor([&] { return call->width() >= call->sizeHint().width(); }, 2000));
    QVERIFY(!saveScreenshot(&window, QStringLiteral("ui_kit_busy_label")).isEmpty());

    // With the spinner out of the picture, the label's ink starts right of where the spinner
    // sits and ends inside the button: nothing covered, nothing clipped.
    const QRect spinner = call->spinner()->geometry();
    QVERIFY(QRect(QPoint(0, 0), call->size()).contains(spinner));
    call->spinner()->hide();
    const QImage image = call->grab().toImage();
    // Background sampled at x = 6, mid-height, just inside the scanned area.
    const QColor background = image.pixelColor(6, image.height() / 2);
    int left = image.width();
    int right = -1;
    // A 5-px border is skipped so edge and corner pixels do not count as ink.
    for (int y = 5; y < image.height() - 5; ++y) {
        for (int x = 5; x < image.width() - 5; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel whose channel differences to the background sum above 150 counts as label
            // ink; its column widens the [left, right] span.
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue())
                > 150) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    // right stays -1 and left stays the width when no pixel qualified.
    QVERIFY2(right > left, "no label drawn");
    // Ink starting past the spinner's right edge means the spinner does not cover the label.
    QVERIFY2(left > spinner.right(),
        qPrintable(
            QStringLiteral("label from x=%1, spinner to x=%2").arg(left).arg(spinner.right())));
    // Ink ending before width - 6 means the label is not cut at the right edge.
    QVERIFY2(right < image.width() - 6, qPrintable(QString::number(right)));
}

void UiKitTest::busyButtonKeepsFocusOffTheFields()
{
    // Without care, Qt hands the focus of a button being disabled to the next field, where the
    // agent's typing would overwrite what was just sent.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *send = new BusyButton(QStringLiteral("Send"));
    auto *field = new QLineEdit(QStringLiteral("typed"));
    layout->addWidget(send);
    layout->addWidget(field);
    QVERIFY(showActive(&window, QSize(300, 140)));
    send->setFocus();
    // Focus arrives only after activation, so it is waited for.
    QVERIFY(waitFor([&] { return send->hasFocus(); }));

    send->setBusy(true);
    // Disabling the button must not pass focus on to the field.
    QVERIFY(!field->hasFocus());
    // Types at whatever holds focus, or at the window when nothing does; the field's unchanged
    // text shows the keystroke did not reach it.
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &window, "x");
    QCOMPARE(field->text(), QStringLiteral("typed"));
    send->setBusy(false);
    // Focus returns to the button once it is enabled again.
    QVERIFY(send->hasFocus());

    // Focus the agent moved elsewhere meanwhile stays where they put it.
    send->setBusy(true);
    // Focus moved while busy; ending busy must leave it on the field.
    field->setFocus();
    send->setBusy(false);
    QVERIFY(field->hasFocus());
}

void UiKitTest::overlayDialogDismissal_data()
{
    QTest::addColumn<bool>("dismissOnOutsideClick");
    QTest::addColumn<QString>("action"); // "outside", "inside", "escape", "ok"
    // -1 is neither QDialog::Rejected (0) nor Accepted (1), so it can mark rows where the dialog
    // stays open.
    QTest::addColumn<int>("expectedResult"); // -1: still open

    QTest::newRow("click outside closes") << true << "outside" << int(QDialog::Rejected);
    QTest::newRow("click outside ignored when barred") << false << "outside" << -1;
    QTest::newRow("click on the card keeps it") << true << "inside" << -1;
    QTest::newRow("escape rejects") << true << "escape" << int(QDialog::Rejected);
    QTest::newRow("escape ignored when barred") << false << "escape" << -1;
    QTest::newRow("button accepts") << true << "ok" << int(QDialog::Accepted);
}

void UiKitTest::overlayDialogDismissal()
{
    QFETCH(bool, dismissOnOutsideClick);
    QFETCH(QString, action);
    QFETCH(int, expectedResult);

    Screen screen;
    QVERIFY(showActive(&screen.window, QSize(800, 600)));
    OverlayDialog *dialog = makeDialog(screen.field);
    dialog->setDismissOnOutsideClick(dismissOnOutsideClick);
    QSignalSpy finished(dialog, &QDialog::finished);
    dialog->open();
    QVERIFY(dialog->isVisible());

    if (action == QLatin1String("outside")) {
        // A point near the dialog's top-left corner, which the rows treat as outside the card
        // since the dialog covers the whole window.
        QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    } else if (action == QLatin1String("inside")) {
        QWidget *card = dialog->card();
        // Card coordinates, so (4,4) lands on the card itself.
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    } else if (action == QLatin1String("escape")) {
        // Escape pressed in a field of the card, as a user typing there would.
        QTest::keyClick(findByName<QLineEdit>(dialog, QStringLiteral("first")), Qt::Key_Escape);
    } else {
        click(findByName<QPushButton>(dialog, QStringLiteral("ok")));
    }

    // Open rows: nothing hidden and no finished signal.
    if (expectedResult < 0) {
        QVERIFY(dialog->isVisible());
        QCOMPARE(finished.count(), 0);
    } else {
        QVERIFY(!dialog->isVisible());
        QCOMPARE(finished.count(), 1);
        // finished carries the result code as its only argument.
        QCOMPARE(finished.at(0).at(0).toInt(), expectedResult);
    }
    // The dialog is deleted here, before the Screen's window goes out of scope.
    delete dialog;
}

void UiKitTest::overlayDialogKeepsFocusInsideAndGivesItBack()
{
    Screen screen;
    QVERIFY(showActive(&screen.window, QSize(800, 600)));
    screen.field->setFocus();
    QVERIFY(waitFor([&] { return screen.field->hasFocus(); }));

    OverlayDialog *dialog = makeDialog(screen.field);
    // With the proxy set, opening gives focus to the second field, as the next check expects.
    dialog->setFocusProxy(findByName<QLineEdit>(dialog, QStringLiteral("second")));
    dialog->open();
    QCOMPARE(QApplication::focusWidget(), findByName<QLineEdit>(dialog, QStringLiteral("second")));
    // Seven presses alternating Shift+Backtab (even i) and Tab (odd i); after each the focus must
    // still be inside the dialog.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Tab : Qt::Key_Backtab,
            i % 2 ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused && dialog->isAncestorOf(focused),
            qPrintable(focused ? focused->objectName() : QStringLiteral("none")));
    }
    // Round trip forwards through all three controls.
    QSet<QWidget *> seen;
    // Six forward Tabs visit exactly three distinct widgets: first, second and ok each twice, with
    // nothing outside the dialog.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.insert(QApplication::focusWidget());
    }
    QCOMPARE(seen.size(), 3);

    // Closing gives focus back to the field that had it before opening.
    dialog->reject();
    QCOMPARE(QApplication::focusWidget(), screen.field);
    delete dialog;
}

void UiKitTest::overlayDialogCoversTheWindowAndGoesAwayWithItsOpener()
{
    Screen screen;
    // An inner widget as opener, to show the dialog attaches to the top-level window rather than
    // to the opener.
    auto *opener = new QWidget(&screen.window);
    QVERIFY(showActive(&screen.window, QSize(700, 500)));
    QPointer<OverlayDialog> dialog = makeDialog(opener);
    dialog->open();
    QCOMPARE(dialog->parentWidget(), &screen.window);
    // The overlay fills the window's whole rect, and keeps doing so after the resize below.
    QCOMPARE(dialog->geometry(), screen.window.rect());
    screen.window.resize(500, 420);
    QVERIFY(waitFor([&] { return dialog->geometry() == screen.window.rect(); }));
    // rectIn maps the card into window coordinates; the card must stay inside the shrunken window.
    QVERIFY(screen.window.rect().contains(rectIn(dialog->card(), &screen.window)));

    // The QPointer turns null once the dialog is destroyed; waited for in case the removal goes
    // through the event loop.
    delete opener;
    QVERIFY(waitFor([&] { return dialog.isNull(); }));
}

void UiKitTest::digitCodeValidator_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("kept");

    // Rows assume a code of 6 digits, as the validator is built below: blanks, tabs and newlines
    // are dropped before counting, more than 6 digits is refused rather than cut, and any
    // non-digit, a sign or digits from another script refuse the whole input.
    QTest::newRow("six digits") << "123456" << int(QValidator::Acceptable) << "123456";
    QTest::newRow("fewer digits") << "123" << int(QValidator::Intermediate) << "123";
    QTest::newRow("empty") << "" << int(QValidator::Intermediate) << "";
    QTest::newRow("pasted with blanks around")
        << " 123456 " << int(QValidator::Acceptable) << "123456";
    QTest::newRow("blank inside") << "123 456" << int(QValidator::Acceptable) << "123456";
    QTest::newRow("tab and newline") << "\t12345\n" << int(QValidator::Intermediate) << "12345";
    QTest::newRow("seven digits") << "1234567" << int(QValidator::Invalid) << "";
    QTest::newRow("letter") << "12a456" << int(QValidator::Invalid) << "";
    QTest::newRow("sign") << "-12345" << int(QValidator::Invalid) << "";
    QTest::newRow("arabic-indic digits")
        << QString::fromUtf8("١٢٣٤٥٦") << int(QValidator::Invalid) << "";
}

void UiKitTest::digitCodeValidator()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, kept);

    DigitCodeValidator validator(6);
    QString text = input;
    // Cursor at the end, as after a paste; after stripping it must sit at the end of the kept
    // text.
    int pos = text.size();
    QCOMPARE(int(validator.validate(text, pos)), state);
    // For Invalid rows only the field check below is made, not the string left by validate.
    if (state != QValidator::Invalid) {
        QCOMPARE(text, kept);
        QCOMPARE(pos, kept.size());
    }

    // Pasted into a field: taken without its blanks, or refused whole.
    QLineEdit field;
    // The field is declared after the validator, so it is destroyed first and never holds a dead
    // validator.
    field.setValidator(&validator);
    // insert runs the validator: Invalid input leaves the field empty, other input goes in
    // stripped of its blanks.
    field.insert(input);
    QCOMPARE(field.text(), kept);
}

void UiKitTest::iconsHaveDrawableGlyphs()
{
    // Every later check needs the icon font installed; the message names the package that provides
    // it.
    QVERIFY2(IconFont::available(),
        "Material icon font not found; install "
        "fonts-material-design-icons-iconfont");
    const QFontMetrics text(QApplication::font());
    const QFontMetrics icons(IconFont::font(20));
    // Walks every Icon from 0 to Pin, which covers the enum only while Pin stays its last value
    // and the values run without gaps.
    for (int i = 0; i <= int(Icon::Pin); ++i) {
        const auto icon = Icon(i);
        // The font glyph is exactly one code point, which the 20-px icon font must contain.
        const QList<uint> fontGlyph = IconFont::glyph(icon, true).toUcs4();
        QCOMPARE(fontGlyph.size(), 1);
        QVERIFY2(icons.inFontUcs4(fontGlyph.at(0)), qPrintable(QString::number(i)));
        // With the font available, the default glyph is the font one.
        QCOMPARE(IconFont::glyph(icon), IconFont::glyph(icon, true));
        // Without the icon font the plain text font must still draw something readable.
        const QList<uint> fallback = IconFont::fallbackGlyph(icon).toUcs4();
        QVERIFY(!fallback.isEmpty());
        // The fallback must lie outside the Unicode Private Use Area U+E000..U+F8FF, where icon
        // fonts put their glyphs, so the text font can draw it.
        QVERIFY2(
            fallback.at(0) < 0xE000 || fallback.at(0) > 0xF8FF, qPrintable(QString::number(i)));
        QVERIFY2(text.inFontUcs4(fallback.at(0)),
            qPrintable(QStringLiteral("icon %1 fallback %2 not in the text font")
                           .arg(i)
                           .arg(IconFont::fallbackGlyph(icon))));
    }
    QVERIFY(!IconFont::icon(Icon::Visibility, Qt::black).isNull());
}

void UiKitTest::avatarInitial_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QString>("initial");

    QTest::newRow("first letter upper-cased") << "amira"
                                              << "?"
                                              << "A";
    QTest::newRow("leading blanks") << "  leo"
                                    << "?"
                                    << "L";
    QTest::newRow("empty takes the stand-in") << ""
                                              << "C"
                                              << "C";
    QTest::newRow("blank takes the stand-in") << "   "
                                              << "L"
                                              << "L";
    QTest::newRow("emoji kept whole")
        << QString::fromUtf8("😀 Smile") << "?" << QString::fromUtf8("😀");
}

void UiKitTest::avatarInitial()
{
    QFETCH(QString, name);
    QFETCH(QString, standIn);
    QFETCH(QString, initial);
    QCOMPARE(Avatar::initialOf(name, standIn), initial);
}

void UiKitTest::noticeBoxHidesWithoutText()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new NoticeBox(NoticeBox::Kind::Error);
    layout->addWidget(box);
    QVERIFY(showActive(&window, QSize(400, 200)));
    // An empty message hides the box.
    box->showMessage(QString());
    QVERIFY(!box->isVisible());
    // Passing a kind switches the box to it along with the text.
    box->showMessage(QStringLiteral("Saved"), NoticeBox::Kind::Success);
    QVERIFY(box->isVisible());
    QCOMPARE(box->kind(), NoticeBox::Kind::Success);
    QCOMPARE(box->text(), QStringLiteral("Saved"));
    // The box paints its own colours: its middle shows the success background.
    const QImage picture = box->grab().toImage();
    // Sampled 6 px from the right edge at mid-height, where the short text does not reach, so the
    // pixel is background.
    QCOMPARE(picture.pixelColor(picture.width() - 6, picture.height() / 2).rgb(),
        theme::successBackground);
}

void UiKitTest::longWordsBreakInsideToastAndNoticeBox()
{
    // A link or a path is one long word: it breaks inside, and all of it stays visible.
    const QString message = QStringLiteral("Network error: https://crm.example.test/")
        + QString(160, QLatin1Char('a')) + QStringLiteral("/end");
    // Whole: inside its holder, and tall enough for as many full lines as the text's length needs.
    const auto fitsWhole = [](const QLabel *label, const QWidget *holder) {
        const QFontMetrics metrics = label->fontMetrics();
        // Integer division gives whole lines: a 2500-px text in a 350-px label needs 7; qMax keeps
        // a zero width from dividing by zero.
        const int fullLines = metrics.horizontalAdvance(label->text()) / qMax(1, label->width());
        // Whole means inside the holder, at least as tall as its height for its width, and tall
        // enough for those full lines.
        return holder->rect().contains(label->geometry())
            && label->height() >= label->heightForWidth(label->width())
            && label->height() >= fullLines * metrics.height();
    };

    Screen screen;
    QVERIFY(showActive(&screen.window, QSize(420, 300)));
    Toast *toast = Toast::show(&screen.window, message, theme::color(theme::toastRed));
    QVERIFY(screen.window.rect().contains(toast->geometry()));
    QVERIFY(fitsWhole(findByName<QLabel>(toast, QStringLiteral("toastText")), toast));
    QVERIFY(!saveScreenshot(&screen.window, QStringLiteral("ui_kit_toast_long_word")).isEmpty());

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new NoticeBox(NoticeBox::Kind::Error);
    layout->addWidget(box);
    layout->addStretch();
    QVERIFY(showActive(&window, QSize(400, 260)));
    box->showMessage(message);
    // The box's layout settles after the message is set, hence the wait.
    QVERIFY(waitFor([&] { return fitsWhole(box->label(), box); }));
    // The long word must wrap, not widen the window past 400 px.
    QCOMPARE(window.width(), 400);
    QVERIFY(!saveScreenshot(&window, QStringLiteral("ui_kit_notice_long_word")).isEmpty());
}

void UiKitTest::gallery()
{
    QWidget window;
    window.setObjectName(QStringLiteral("gallery"));
    // The selector matches only the window by its object name, so children keep their own
    // backgrounds.
    window.setStyleSheet(
        QStringLiteral("QWidget#gallery { background: %1; }").arg(theme::css(theme::surface)));
    auto *layout = new QVBoxLayout(&window);
    layout->setSpacing(12);

    const int iconCount = int(Icon::Pin) + 1;
    // Rounds up: with 25 icons row 0 gets 13 and row 1 gets 12.
    const int half = (iconCount + 1) / 2;
    for (int row = 0; row < 2; ++row) {
        auto *icons = new QHBoxLayout;
        // Row 0 takes [0, half), row 1 takes [half, iconCount).
        for (int i = row * half; i < (row ? iconCount : half); ++i)
            icons->addWidget(new IconLabel(Icon(i), theme::color(theme::primary), 18));
        icons->addStretch();
        layout->addLayout(icons);
    }

    const QList<QPair<NoticeBox::Kind, QString>> notices = {
        { NoticeBox::Kind::Error,
            QStringLiteral("Invalid credentials or CRM server unreachable.") },
        { NoticeBox::Kind::Info,
            QStringLiteral("Enter the 6-digit email OTP sent to a***@tavro.test.") },
        { NoticeBox::Kind::Success,
            QStringLiteral("A 6-digit password reset OTP has been emailed.") },
        { NoticeBox::Kind::SoftError, QStringLiteral("Password reset failed.") },
        { NoticeBox::Kind::Warning, QStringLiteral("Companion app offline.") },
    };
    // One box per kind, each with its own text.
    for (const auto &n : notices) {
        auto *box = new NoticeBox(n.first);
        box->setText(n.second);
        layout->addWidget(box);
    }

    auto *pills = new QHBoxLayout;
    pills->addWidget(new Pill(QStringLiteral("LINK CONNECTED"), theme::color(theme::green500)));
    pills->addWidget(new Pill(QStringLiteral("DISCONNECTED"), theme::color(theme::red500)));
    pills->addWidget(
        new Pill(QStringLiteral("3"), theme::color(theme::sky600), Pill::Look::Filled));
    auto *chosen = new ChoiceChip(QStringLiteral("Interested"));
    chosen->setSelected(true);
    pills->addWidget(chosen);
    auto *stage = new ChoiceChip(QStringLiteral("Qualified Lead"));
    // This chip is selected in a set colour, the one before it in the default one.
    stage->setSelectedColour(theme::color(theme::teal700));
    stage->setSelected(true);
    pills->addWidget(stage);
    pills->addWidget(new ChoiceChip(QStringLiteral("No Answer")));
    // The one-argument initialOf, as the screens call it.
    pills->addWidget(
        new Avatar(Avatar::initialOf(QStringLiteral("amira")), theme::color(theme::primary), 36));
    pills->addWidget(new Avatar(Icon::Person, theme::color(theme::slate700), 36));
    pills->addWidget(new StatusDot(theme::color(theme::green500)));
    pills->addStretch();
    layout->addLayout(pills);

    auto *card = new Card;
    auto *field = new FormField(QStringLiteral("Employee Email"));
    field->setLeadingIcon(Icon::Email);
    field->edit()->setPlaceholderText(QStringLiteral("agent@company.com"));
    card->body()->addWidget(field);
    auto *buttons = new QHBoxLayout;
    // One button per role, labelled with its role name.
    for (const char *role : { "primary", "secondary", "text", "danger", "success" }) {
        auto *b = new BusyButton(QString::fromLatin1(role));
        b->setProperty("role", QString::fromLatin1(role));
        buttons->addWidget(b);
    }
    auto *busy = new BusyButton(QStringLiteral("busy"));
    busy->setProperty("role", QStringLiteral("primary"));
    // A busy button too, so the gallery shows the spinner look.
    busy->setBusy(true);
    buttons->addWidget(busy);
    card->body()->addLayout(buttons);
    layout->addWidget(card);
    auto *dark = new Card(Card::Look::Dark);
    auto *darkText = new QLabel(QStringLiteral("Dark card"));
    darkText->setStyleSheet(QStringLiteral("color: white;"));
    dark->body()->addWidget(darkText);
    layout->addWidget(dark);
    layout->addStretch();

    QVERIFY(showActive(&window, QSize(980, 720)));
    // Shown after the window, so the toast is placed on the visible window.
    Toast::show(&window, QStringLiteral("Password updated!"), theme::color(theme::toastGreen));
    QVERIFY(!saveScreenshot(&window, QStringLiteral("ui_kit_gallery")).isEmpty());

    // Every text of the kit fits its widget, the toast included.
    QVERIFY2(clippedTexts(&window).isEmpty(), qPrintable(clippedTexts(&window).join('\n')));
    // The toast text, a pill label and a notice text must all be visible.
    const QStringList texts = visibleTexts(&window);
    for (const QString &expected : { QStringLiteral("Password updated!"),
             QStringLiteral("LINK CONNECTED"), QStringLiteral("Companion app offline.") })
        QVERIFY2(texts.contains(expected), qPrintable(expected));
    // Every glyph of the icon font draws in its colour: a glyph missing from the font draws
    // nothing, or a box in the text colour.
    const QList<IconLabel *> icons = window.findChildren<IconLabel *>();
    // At least one per Icon from the two rows; other kit widgets may add more.
    QVERIFY(icons.size() >= iconCount);
    for (IconLabel *icon : icons) {
        const QImage image = icon->grab().toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // A pixel counts when it is mostly opaque, within 12 degrees of the icon colour's
                // hue and saturated above 60; grey or black pixels have low saturation and never
                // count.
                painted += pixel.alpha() > 128 && qAbs(pixel.hue() - icon->colour().hue()) <= 12
                    && pixel.saturation() > 60;
            }
        // Eight such pixels are enough to tell a drawn glyph from nothing or a box in the text
        // colour.
        QVERIFY2(painted >= 8,
            qPrintable(
                QStringLiteral("icon %1 drew %2 pixels").arg(int(icon->icon())).arg(painted)));
    }
    // Rows do not overlap: each widget of a row starts after the one before it ends.
    for (QHBoxLayout *row : window.findChildren<QHBoxLayout *>()) {
        // Starts at -1 so a widget at x = 0 passes.
        int right = -1;
        for (int i = 0; i < row->count(); ++i) {
            QWidget *w = row->itemAt(i)->widget();
            // Stretches have no widget, and hidden widgets take no place.
            if (!w || !w->isVisible())
                continue;
            // A widget's left edge must lie past the right edge of the visible widget before it in
            // the row.
            QVERIFY2(w->geometry().left() > right, qPrintable(w->metaObject()->className()));
            right = w->geometry().right();
        }
    }
}

// QTEST_MAIN creates the QApplication and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(UiKitTest)
#include "ui_kit_test.moc"
