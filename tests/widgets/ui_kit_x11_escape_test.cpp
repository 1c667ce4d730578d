// Escape typed into a real X window (Xvfb, xdotool), the way the hang-up key route sends it: an
// overlay dialog that a click beside it cannot dismiss stays open, a dismissible one closes.
#include "main/tavro_desktop_crm_app.h"
#include "widgets/card.h"
#include "widgets/overlay_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

using namespace tavro;

namespace {

// Runs xdotool on the test's display; its output, or absent when it failed.
std::optional<QByteArray> xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed();
}

} // namespace

class UiKitX11EscapeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TavroDesktopCrmApp::applyTheme(); }

    void escapeFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("a click beside it cannot dismiss it: Escape cannot either") << false;
        QTest::newRow("dismissible: Escape closes it") << true;
    }

    void escapeFromTheKeyboard()
    {
        QFETCH(bool, dismissible);
        QWidget window;
        const QString title = QStringLiteral("overlay-escape-%1").arg(dismissible);
        window.setWindowTitle(title);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QPointer<OverlayDialog> dialog = new OverlayDialog(&window);
        dialog->setDismissOnOutsideClick(dismissible);
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("typedField"));
        dialog->body()->addWidget(field);
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        dialog->open();
        QVERIFY(QTest::qWaitFor([&] { return dialog->isVisible(); }));

        const std::optional<QByteArray> id = xdotool(
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') });
        QVERIFY2(id && !id->isEmpty(), "the test window is not on the X display");
        const QByteArray wid = id->split('\n').first();
        // No window manager runs: a click on the field inside the card gives the window the
        // keyboard (a click there is not "beside" the dialog).
        const QPoint inField = field->mapTo(&window, field->rect().center());
        QVERIFY(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"),
            QString::fromLatin1(wid), QString::number(inField.x()), QString::number(inField.y()),
            QStringLiteral("click"), QStringLiteral("1") }));
        QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));

        // Escape, then a letter: keys arrive in order, so once the letter is in the field the
        // Escape before it has been handled.
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
        if (dismissible) {
            QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
            QVERIFY(!dialog || !dialog->isVisible());
            return;
        }
        QVERIFY(xdotool({ QStringLiteral("type"), QStringLiteral("x") }));
        QVERIFY(QTest::qWaitFor([&] { return field->text() == QStringLiteral("x"); }, 5000));
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog && dialog->isVisible());
    }
};

// Starts a private X server first: the application must connect to it when it is created.
int main(int argc, char *argv[])
{
    QTemporaryDir work;
    QProcess xvfb;
    {
        QCoreApplication bootstrap(argc, argv);
        const QString displayFile = work.filePath(QStringLiteral("display"));
        xvfb.setStandardOutputFile(QProcess::nullDevice());
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        // Xvfb writes the display number it chose to the descriptor it is given.
        xvfb.start(QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'%1'")
                    .arg(displayFile) });
        if (!xvfb.waitForStarted(10000)) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        QByteArray display;
        for (int i = 0; i < 100 && display.isEmpty(); ++i) {
            QTest::qWait(100);
            QFile file(displayFile);
            if (file.open(QIODevice::ReadOnly))
                display = file.readAll().trimmed();
        }
        if (display.isEmpty()) {
            std::fprintf(stderr, "Xvfb gave no display\n");
            return 1;
        }
        qputenv("DISPLAY", ":" + display);
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        UiKitX11EscapeTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return result;
}

#include "ui_kit_x11_escape_test.moc"
