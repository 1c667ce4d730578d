// Server values made fit to show: masked numbers and texts at a bounded length, call lengths and
// lead scores checked against what they can mean.

#include "models/history_entry.h"
#include "models/lead_model.h"
#include "models/shown_values.h"

#include <QTest>

using namespace tavro;

class ShownValuesTest : public QObject {
    Q_OBJECT

private slots:
    void callLength_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << qint64(0) << "0s";
        QTest::newRow("59") << qint64(59) << "59s";
        QTest::newRow("60") << qint64(60) << "1m 0s";
        QTest::newRow("a day") << qint64(86400) << "1440m 0s";
        QTest::newRow("negative") << qint64(-1) << "unknown";
        QTest::newRow("past a day") << qint64(86401) << "unknown";
        QTest::newRow("int overflow") << qint64(-2147483649LL) << "unknown";
        QTest::newRow("huge") << qint64(9000000000000000LL) << "unknown";
    }
    void callLength()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        QCOMPARE(HistoryEntry::formatDuration(seconds), shown);
    }

    void leadScore_data()
    {
        QTest::addColumn<qint64>("score");
        QTest::addColumn<bool>("plausible");
        QTest::newRow("0") << qint64(0) << true;
        QTest::newRow("100") << qint64(100) << true;
        QTest::newRow("-1") << qint64(-1) << false;
        QTest::newRow("101") << qint64(101) << false;
        QTest::newRow("int overflow") << qint64(-2147483649LL) << false;
    }
    void leadScore()
    {
        QFETCH(qint64, score);
        QFETCH(bool, plausible);
        QCOMPARE(shownvalue::leadScore(score).has_value(), plausible);
    }

    // Cut after masking: a number on the edge of the cut never shows its hidden digits.
    void maskedTextIsCutAfterMasking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << "call 07700900123 now" << 100 << "call 077******23 now";
        QTest::newRow("number across the cut") << "call 07700900123 now" << 10 << "call 077**…";
        QTest::newRow("megabyte") << QStringLiteral("note ") + QString(1 << 20, QLatin1Char('z'))
                                  << 8 << "note zzz…";
    }
    void maskedTextIsCutAfterMasking()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(shownvalue::maskedText(text, max), expected);
    }

    void maskedNumberReadsABoundedPart()
    {
        QCOMPARE(shownvalue::maskedNumber(QStringLiteral("07700900123")),
            LeadModel::maskNumber(QStringLiteral("07700900123")));
        // A megabyte of digits shows no more of them than a long number does.
        const QString shown = shownvalue::maskedNumber(QString(1 << 20, QLatin1Char('7')));
        QVERIFY(shown.size() <= 210);
        QCOMPARE(shown.count(QLatin1Char('7')), 4);
    }
};

QTEST_GUILESS_MAIN(ShownValuesTest)
#include "shown_values_test.moc"
