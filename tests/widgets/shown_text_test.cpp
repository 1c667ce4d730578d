// Server text as the kit shows it: bounded lines and blocks, fields isolated for direction, capped
// badges, and the wrapping and eliding labels with texts of any length.

#include "stall_watch.h"
#include "widget_helpers.h"
#include "widgets/elided_label.h"
#include "widgets/shown_text.h"
#include "widgets/wrapping_label.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString kRlo = QStringLiteral("\u202E");
const QString kPdi = QStringLiteral("\u2069");
const QString kFsi = QStringLiteral("\u2068");
const QString kLri = QStringLiteral("\u2066");
const QString kPdf = QStringLiteral("\u202C");
const QString kPhone = QStringLiteral("+44********23");
const QString kEmail = QStringLiteral("sam@example.com");

qreal leftEdgeOf(const QString &line, const QString &part)
{
    QTextLayout layout(line, QApplication::font());
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLineWidth(100000);
    layout.endLayout();
    const int start = int(line.indexOf(part));
    return qMin(textLine.cursorToX(start), textLine.cursorToX(start + int(part.size())));
}

qreal lineHeight(const QString &text)
{
    QTextLayout layout(text, QApplication::font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    return line.height();
}

QString megabyte(QChar fill = QLatin1Char('x'))
{
    return QString(1024 * 1024, fill);
}

} // namespace

class ShownTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyApplicationLook(); }

    void line_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QStringLiteral("Sam Lee") << 200 << QStringLiteral("Sam Lee");
        QTest::newRow("empty") << QString() << 200 << QString();
        QTest::newRow("breaks become spaces")
            << QStringLiteral("a\nb\r\nc\td\u2029e") << 200 << QStringLiteral("a b  c d e");
        QTest::newRow("cut with ellipsis")
            << QStringLiteral("abcdefgh") << 5 << QStringLiteral("abcde…");
        QTest::newRow("exactly the limit")
            << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
        // A cut between the halves of an emoji would leave half a character.
        QTest::newRow("surrogate pair kept whole")
            << QStringLiteral("abcd😀z") << 5 << QStringLiteral("abcd…");
        QTest::newRow("megabyte") << megabyte() << 200 << QString(200, QLatin1Char('x')) + u'…';
    }
    void line()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(shown::line(text, max), expected);
    }

    void block_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keeps breaks") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
        QTest::newRow("megabyte") << megabyte()
                                  << QString(shown::kBlockChars, QLatin1Char('x')) + u'…';
    }
    void block()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(shown::block(text), expected);
    }

    void isolated_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Acme") << kFsi + QStringLiteral("Acme") + kPdi;
        QTest::newRow("override closed inside")
            << kRlo + QStringLiteral("Acme") << kFsi + kRlo + QStringLiteral("Acme") + kPdf + kPdi;
        QTest::newRow("stray closer dropped") << QStringLiteral("Acme") + kPdi + kRlo
                                              << kFsi + QStringLiteral("Acme") + kRlo + kPdf + kPdi;
        QTest::newRow("stray embedding closer dropped") << QStringLiteral("Ac") + kPdf
                + QStringLiteral("me") << kFsi + QStringLiteral("Acme") + kPdi;
        QTest::newRow("isolate closes the override it holds")
            << kLri + kRlo + QStringLiteral("x") + kPdi + QStringLiteral("y")
            << kFsi + kLri + kRlo + QStringLiteral("x") + kPdi + QStringLiteral("y") + kPdi;
        QTest::newRow("open isolate closed")
            << kLri + QStringLiteral("Acme") << kFsi + kLri + QStringLiteral("Acme") + kPdi + kPdi;
        QTest::newRow("paragraph break removed")
            << QStringLiteral("Ac\u2029me") << kFsi + QStringLiteral("Ac me") + kPdi;
    }
    void isolated()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(shown::isolated(field), expected);
    }

    // A company name with a direction override, right-to-left script or a smuggled closer never
    // reorders the phone number and e-mail beside it.
    void joinedFieldsKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("company");
        QTest::newRow("override") << kRlo + QStringLiteral("Acme Ltd");
        QTest::newRow("override with closer") << kPdi + kRlo + QStringLiteral("Acme Ltd");
        QTest::newRow("hebrew") << QStringLiteral("חברה בע\"מ");
        QTest::newRow("arabic with override")
            << QStringLiteral("شركة") + kRlo + QStringLiteral(" 42");
    }
    void joinedFieldsKeepTheirOrder()
    {
        QFETCH(QString, company);
        const QString separator = QStringLiteral(" • ");
        // The fixture shows the fault it guards against: joined as they are, the override flips
        // the rest of the line.
        if (company.contains(kRlo)) {
            const QString plain = QStringList { company, kPhone, kEmail }.join(separator);
            QVERIFY(!drawnLeftToRight(plain, kPhone));
        }
        const QString joined = shown::joinedLine({ company, kPhone, kEmail }, separator);
        QVERIFY2(drawnLeftToRight(joined, kPhone), qPrintable(joined));
        QVERIFY2(drawnLeftToRight(joined, kEmail), qPrintable(joined));
        // As handed to a painter: the same order, without isolate characters.
        const QString shownLine = shown::fenced(joined);
        QVERIFY2(drawnLeftToRight(shownLine, kPhone), qPrintable(shownLine));
        QVERIFY2(drawnLeftToRight(shownLine, kEmail), qPrintable(shownLine));
        for (const QChar c : shownLine)
            QVERIFY(c.unicode() < 0x2066 || c.unicode() > 0x2069);
        // The fields keep their order too: company, then phone, then e-mail.
        QVERIFY(leftEdgeOf(shownLine, kPhone) < leftEdgeOf(shownLine, kEmail));
    }

    // The line a painter draws is as tall as the same text without any direction control: the
    // isolate characters themselves were drawn with a taller fallback font, which pushed the text
    // under the row's clip.
    void fencedLineKeepsTheFontsHeight()
    {
        const QString plain = QStringList { QStringLiteral("Acme"), kPhone }.join(" • ");
        const QString joined = shown::joinedLine({ QStringLiteral("Acme"), kPhone }, u" • ");
        QCOMPARE(lineHeight(shown::fenced(joined)), lineHeight(plain));
    }

    void countBadge_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-5) << QString();
        QTest::newRow("one") << qint64(1) << QStringLiteral("1");
        QTest::newRow("99") << qint64(99) << QStringLiteral("99");
        QTest::newRow("100") << qint64(100) << QStringLiteral("99+");
        QTest::newRow("4547") << qint64(4547) << QStringLiteral("99+");
        QTest::newRow("huge") << std::numeric_limits<qint64>::max() << QStringLiteral("99+");
    }
    void countBadge()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(shown::countBadge(count), expected);
    }

    void toolTipStaysPlain()
    {
        QCOMPARE(shown::toolTip(QStringLiteral("Acme")), QStringLiteral("Acme"));
        const QString markup = shown::toolTip(QStringLiteral("<b>Acme</b>"));
        QVERIFY(markup.contains(QStringLiteral("&lt;b&gt;Acme&lt;/b&gt;")));
        QVERIFY(shown::toolTip(megabyte()).size() < 2000);
    }

    // The lines of a text are worked out once per width, however often the layout asks.
    void wrappingLabelKeepsItsLines()
    {
        WrappingLabel label;
        label.setText(QStringLiteral("A short status line that wraps at narrow widths."));
        const int first = label.heightForWidth(120);
        label.sizeHint();
        const int runs = label.layoutRuns(); // 120 pixels and the widths of the size hint
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(label.heightForWidth(120), first);
            label.sizeHint();
        }
        QCOMPARE(label.layoutRuns(), runs);
        QVERIFY(label.heightForWidth(60) > first);
        QCOMPARE(label.layoutRuns(), runs + 1);
        label.setText(QStringLiteral("Another text"));
        QCOMPARE(label.layoutRuns(), 0);
        QVERIFY(label.heightForWidth(60) < first);
    }

    // A megabyte of text (a lead name inside a pitch script) neither stalls the window nor is
    // shown whole: the lines of what is shown arrive from a worker while the window keeps turning.
    void wrappingLabelWithAMegabyteStaysResponsive()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new WrappingLabel;
        label->setObjectName(QStringLiteral("bigLabel"));
        layout->addWidget(label);
        layout->addStretch();
        StallWatch watch;
        QSignalSpy laidOut(label, &WrappingLabel::laidOut);
        label->setText(QStringLiteral("Hello ") + megabyte(QLatin1Char('n'))
            + QStringLiteral(", this is Sam from Tavro."));
        QVERIFY(showActive(&window, QSize(640, 480)));
        QTRY_VERIFY_WITH_TIMEOUT(label->isLaidOut(), 20000);
        for (int width : { 500, 560, 600 }) {
            window.resize(width, 480);
            QTRY_VERIFY_WITH_TIMEOUT(label->isLaidOut(), 20000);
        }
        QVERIFY(!laidOut.isEmpty());
        QVERIFY(label->text().size() > 1000000); // the text given stays as given
        QCOMPARE(label->shownText().size(), shown::kBlockChars + 1);
        QVERIFY2(watch.longestStallMs() < 2000,
            qPrintable(QStringLiteral("stalled %1 ms").arg(watch.longestStallMs())));
        saveScreenshot(&window, QStringLiteral("kit_wrapping_label_megabyte"));
    }

    void elidedLabelWithAMegabyteShowsOneLine()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        StallWatch watch;
        auto *label = new ElidedLabel(QStringLiteral("Sam ") + megabyte());
        layout->addWidget(label);
        QVERIFY(showActive(&window, QSize(400, 100)));
        for (int width : { 300, 350, 380 }) {
            window.resize(width, 100);
            settle();
        }
        QVERIFY(label->text().size() <= shown::kLineChars + 1);
        QVERIFY(label->text().startsWith(QStringLiteral("Sam ")));
        QVERIFY(label->toolTip().size() < 2000);
        QVERIFY2(watch.longestStallMs() < 2000,
            qPrintable(QStringLiteral("stalled %1 ms").arg(watch.longestStallMs())));
    }
};

QTEST_MAIN(ShownTextTest)
#include "shown_text_test.moc"
