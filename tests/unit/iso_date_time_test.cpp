/*
 * Tests the ISO 8601 date-time parser and writer used by the models. The data rows give the parser
 * the forms it accepts (extended, basic, space separator, fractions, Z and numeric offsets), each
 * paired with the expected QDateTime, then text it must refuse, and finally values together with
 * the exact text the writer must give. Offsets are always expected back as UTC, and text without a
 * zone as local time.
 */
#include "models/iso_date_time.h"

#include <QtTest>

using tavro::parseIsoDateTime;
using tavro::toIsoString;

class TestIsoDateTime : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void rejects_data();
    void rejects();
    void writes_data();
    void writes();
};

void TestIsoDateTime::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    const QDate day(2024, 5, 1);
    // These helpers build each expected value on 1 May 2024, either in local time or in UTC.
    const auto local = [&](QTime time) {
        return QDateTime(day, time, Qt::LocalTime);
    };
    const auto utc = [&](QTime time) {
        return QDateTime(day, time, Qt::UTC);
    };

    QTest::newRow("extended") << "2024-05-01T14:30:15" << local(QTime(14, 30, 15));
    QTest::newRow("space") << "2024-05-01 14:30:15" << local(QTime(14, 30, 15));
    QTest::newRow("no seconds") << "2024-05-01T14:30" << local(QTime(14, 30));
    QTest::newRow("date only") << "2024-05-01" << local(QTime(0, 0));
    QTest::newRow("basic") << "20240501T143015" << local(QTime(14, 30, 15));
    QTest::newRow("milliseconds") << "2024-05-01T14:30:15.123" << local(QTime(14, 30, 15, 123));
    // Digits after the milliseconds are dropped, not rounded: .123999 gives 123 ms.
    QTest::newRow("microseconds cut")
        << "2024-05-01T14:30:15.123999" << local(QTime(14, 30, 15, 123));
    // A fraction is read as part of a second: .5 gives 500 ms and ,25 gives 250 ms.
    QTest::newRow("one fraction digit") << "2024-05-01T14:30:15.5" << local(QTime(14, 30, 15, 500));
    QTest::newRow("comma fraction") << "2024-05-01T14:30:15,25" << local(QTime(14, 30, 15, 250));
    QTest::newRow("Z") << "2024-05-01T14:30:15Z" << utc(QTime(14, 30, 15));
    QTest::newRow("lower z with space") << "2024-05-01 14:30:15 z" << utc(QTime(14, 30, 15));
    QTest::newRow("ms and Z") << "2024-05-01T14:30:15.007Z" << utc(QTime(14, 30, 15, 7));
    // An offset is subtracted to reach UTC: 14:30 minus 5:30 is 09:00; with -03, 14:30 plus 3
    // hours is 17:30.
    QTest::newRow("offset") << "2024-05-01T14:30:00+05:30" << utc(QTime(9, 0));
    QTest::newRow("offset no colon") << "2024-05-01T14:30:00+0530" << utc(QTime(9, 0));
    QTest::newRow("offset hours only") << "2024-05-01T14:30:00-03" << utc(QTime(17, 30));
    // 01:00 minus two hours falls back a day, to 23:00 on 30 April.
    QTest::newRow("offset crosses midnight")
        << "2024-05-01T01:00:00+02:00" << QDateTime(QDate(2024, 4, 30), QTime(23, 0), Qt::UTC);
    QTest::newRow("surrounding spaces") << " 2024-05-01 14:30:15 " << local(QTime(14, 30, 15));
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                              << QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC);
}

void TestIsoDateTime::parses()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = parseIsoDateTime(text);
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
    // QDateTime equality compares instants only, so the time spec is compared separately to tell
    // local from UTC.
    QCOMPARE(parsed->timeSpec(), expected.timeSpec());
}

void TestIsoDateTime::rejects_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("words") << "next tuesday";
    QTest::newRow("month 13") << "2024-13-01";
    QTest::newRow("day 32") << "2024-05-32";
    QTest::newRow("not a leap year") << "2023-02-29";
    QTest::newRow("hour 24") << "2024-05-01T24:00:00";
    QTest::newRow("minute 60") << "2024-05-01T10:60:00";
    QTest::newRow("second 60") << "2024-05-01T10:00:60";
    QTest::newRow("offset hour 24") << "2024-05-01T10:00:00+24:00";
    QTest::newRow("year zero") << "0000-01-01";
    // Moving to UTC would leave the valid year range: 00:30+01:00 on 1 January of year 1 is 23:30
    // in year 0, and 23:30-01:00 on 31 December 9999 is 00:30 in year 10000.
    QTest::newRow("offset before year 1") << "0001-01-01T00:30:00+01:00";
    QTest::newRow("offset past year 9999") << "9999-12-31T23:30:00-01:00";
    QTest::newRow("expanded year") << "+012024-05-01";
    QTest::newRow("epoch seconds") << "1714557600";
    QTest::newRow("slashes") << "01/05/2024 10:00";
    QTest::newRow("trailing words") << "2024-05-01T10:00:00 IST";
    // Digits other than ASCII 0 to 9 are refused, even when they form a valid date.
    QTest::newRow("arabic digits") << QString::fromUtf8("٢٠٢٤-٠٥-٠١");
}

void TestIsoDateTime::rejects()
{
    QFETCH(QString, text);
    QVERIFY(!parseIsoDateTime(text));
}

void TestIsoDateTime::writes_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    const QDate day(2024, 5, 1);
    // Local time is written without a zone and UTC with Z; milliseconds are always given as three
    // digits.
    QTest::newRow("local") << QDateTime(day, QTime(9, 5, 3), Qt::LocalTime)
                           << "2024-05-01T09:05:03.000";
    QTest::newRow("utc") << QDateTime(day, QTime(9, 5, 3, 40), Qt::UTC)
                         << "2024-05-01T09:05:03.040Z";
    // A fixed offset of 19800 seconds (5:30) is written as UTC: 14:30 becomes 09:00:00.000Z.
    QTest::newRow("fixed offset as utc")
        << QDateTime(day, QTime(14, 30), Qt::OffsetFromUTC, 19800) << "2024-05-01T09:00:00.000Z";
    // The year is padded to four digits, so year 33 becomes 0033.
    QTest::newRow("small year") << QDateTime(QDate(33, 1, 2), QTime(0, 0), Qt::UTC)
                                << "0033-01-02T00:00:00.000Z";
    // An invalid QDateTime is written as an empty string.
    QTest::newRow("invalid") << QDateTime() << "";
}

void TestIsoDateTime::writes()
{
    QFETCH(QDateTime, time);
    QTEST(toIsoString(time), "text");
}

QTEST_GUILESS_MAIN(TestIsoDateTime)
#include "iso_date_time_test.moc"
