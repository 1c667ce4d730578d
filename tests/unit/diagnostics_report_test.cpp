// The self-test report: its three overlapping counts, the display state of a result and the
// health score with its rounding.

#include "core/diagnostics/diagnostics_report.h"

#include <QTest>

using namespace tavro;
using namespace Qt::StringLiterals;

namespace {

// Builds a result in which only the passed and warning flags vary. Title, category, message,
// detail and the duration of 1 stay fixed, so state and counts depend on the flags alone.
DiagnosticCheckResult resultOf(bool passed, bool isWarning)
{
    return DiagnosticCheckResult(
        u"Check"_s, u"Category"_s, passed, isWarning, u"message"_s, u"detail"_s, 1);
}

} // namespace

// Each test slot with a matching _data slot runs once for every row that the data slot adds, and
// reads that row's columns by name through QFETCH and QTEST.
class DiagnosticsReportTest : public QObject {
    Q_OBJECT

private slots:
    void countsAndScore_data();
    void countsAndScore();
    void scoreFromCounts_data();
    void scoreFromCounts();
    void resultState_data();
    void resultState();
    void keepsResultsInOrder();
};

void DiagnosticsReportTest::countsAndScore_data()
{
    // Results by kind: fully passed, passed with a warning, failed, failed and flagged a warning.
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("failedWarnings");
    // The expected outputs follow. A failed warning is counted in both warningCount and
    // failedCount, so the three counts can add up to more than totalChecks.
    QTest::addColumn<int>("passedCount");
    QTest::addColumn<int>("warningCount");
    QTest::addColumn<int>("failedCount");
    QTest::addColumn<int>("score");

    QTest::newRow("eight passed") << 8 << 0 << 0 << 0 << 8 << 0 << 0 << 100;
    QTest::newRow("eight warnings") << 0 << 8 << 0 << 0 << 0 << 8 << 0 << 60;
    // Worked score: 7 passes and 1 failed warning give (7×100 + 1×60) / 8 = 95, so a failed
    // warning still earns the 60 points of a warning.
    QTest::newRow("backend down, rest passed") << 7 << 0 << 0 << 1 << 7 << 1 << 1 << 95;
    QTest::newRow("six passed, two warnings") << 6 << 2 << 0 << 0 << 6 << 2 << 0 << 90;
    QTest::newRow("five passed, two warnings, one failed warning")
        << 5 << 2 << 0 << 1 << 5 << 3 << 1 << 85;
    // 77.5: the half goes up.
    QTest::newRow("five passed, two warnings, one plain failure")
        << 5 << 2 << 1 << 0 << 5 << 2 << 1 << 78;
    QTest::newRow("seven passed, one failure (87.5)") << 7 << 0 << 1 << 0 << 7 << 0 << 1 << 88;
    // 60 / 8 = 7.5, which rounds up to 8.
    QTest::newRow("one warning, seven failures (7.5)") << 0 << 1 << 7 << 0 << 0 << 1 << 7 << 8;
    QTest::newRow("three warnings, five failures (22.5)") << 0 << 3 << 5 << 0 << 0 << 3 << 5 << 23;
    QTest::newRow("all failed") << 0 << 0 << 8 << 0 << 0 << 0 << 8 << 0;
    QTest::newRow("all failed, all warnings") << 0 << 0 << 0 << 8 << 0 << 8 << 8 << 60;
    // (100 + 60) / 3 = 53.33, which rounds down to 53.
    QTest::newRow("three results (53.3)") << 1 << 1 << 1 << 0 << 1 << 1 << 1 << 53;
    QTest::newRow("three results (86.7)") << 2 << 1 << 0 << 0 << 2 << 1 << 0 << 87;
    // An empty report scores 0 instead of dividing by zero.
    QTest::newRow("no results") << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
}

void DiagnosticsReportTest::countsAndScore()
{
    QFETCH(int, passed);
    QFETCH(int, warnings);
    QFETCH(int, failed);
    QFETCH(int, failedWarnings);

    QList<DiagnosticCheckResult> results;
    // Interleaved, so no count depends on where a kind of result sits.
    for (int i = 0; i < 8; ++i) {
        // Each kind is appended only while i is below its count, so every count in the rows must
        // be at most 8; any results beyond that would never be added.
        if (i < failedWarnings)
            results.append(resultOf(false, true));
        if (i < passed)
            results.append(resultOf(true, false));
        if (i < failed)
            results.append(resultOf(false, false));
        if (i < warnings)
            results.append(resultOf(true, true));
    }
    const DiagnosticsReport report(results);

    // totalChecks is the plain number of results, unlike the overlapping counts.
    QCOMPARE(report.totalChecks(), passed + warnings + failed + failedWarnings);
    QTEST(report.passedCount(), "passedCount");
    QTEST(report.warningCount(), "warningCount");
    QTEST(report.failedCount(), "failedCount");
    QTEST(report.healthScore(), "score");
}

void DiagnosticsReportTest::scoreFromCounts_data()
{
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("score");

    // healthScore also exists as a static function of raw counts, tested here without building any
    // results.
    QTest::newRow("no checks") << 0 << 0 << 0 << 0;
    // A total of zero or below yields 0.
    QTest::newRow("negative total") << 1 << 0 << -3 << 0;
    QTest::newRow("one warning of two (30)") << 0 << 1 << 2 << 30;
    QTest::newRow("one warning of four (15)") << 0 << 1 << 4 << 15;
    QTest::newRow("one pass of three (33.3)") << 1 << 0 << 3 << 33;
    QTest::newRow("two passes of three (66.7)") << 2 << 0 << 3 << 67;
    QTest::newRow("one pass, one warning of sixteen (10)") << 1 << 1 << 16 << 10;
    QTest::newRow("one warning of sixteen (3.75)") << 0 << 1 << 16 << 4;
    QTest::newRow("one warning of eighty (0.75)") << 0 << 1 << 80 << 1;
    // 60 / 240 = 0.25 rounds to 0, while 60 / 120 = 0.5 on the next row rounds to 1.
    QTest::newRow("one warning of two hundred forty (0.25)") << 0 << 1 << 240 << 0;
    QTest::newRow("one warning of a hundred twenty (0.5)") << 0 << 1 << 120 << 1;
}

void DiagnosticsReportTest::scoreFromCounts()
{
    QFETCH(int, passed);
    QFETCH(int, warnings);
    QFETCH(int, total);
    QTEST(DiagnosticsReport::healthScore(passed, warnings, total), "score");
}

void DiagnosticsReportTest::resultState_data()
{
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("isWarning");
    QTest::addColumn<DiagnosticCheckResult::State>("state");

    QTest::newRow("passed") << true << false << DiagnosticCheckResult::State::passed;
    QTest::newRow("warning") << true << true << DiagnosticCheckResult::State::warning;
    QTest::newRow("failed") << false << false << DiagnosticCheckResult::State::failed;
    // For display, the failed flag wins over the warning flag, though the report's warningCount
    // still counts such a result.
    QTest::newRow("failed warning shows as failed")
        << false << true << DiagnosticCheckResult::State::failed;
}

void DiagnosticsReportTest::resultState()
{
    QFETCH(bool, passed);
    QFETCH(bool, isWarning);
    QTEST(resultOf(passed, isWarning).state(), "state");
}

void DiagnosticsReportTest::keepsResultsInOrder()
{
    QList<DiagnosticCheckResult> results;
    // Result i passes when i is even, is a warning when i is a multiple of 3, and takes i × 10 ms,
    // so each entry differs from its neighbours.
    for (int i = 0; i < 8; ++i)
        results.append(DiagnosticCheckResult(u"Check %1"_s.arg(i), u"C"_s, i % 2 == 0, i % 3 == 0,
            u"m%1"_s.arg(i), u"d%1"_s.arg(i), i * 10));
    const DiagnosticsReport report(results);
    QCOMPARE(report.results(), results);
    // Index 5 was built with i = 5, so its duration is 50 and its title "Check 5"; a reordered
    // list would fail here.
    QCOMPARE(report.results().at(5).durationMs(), 50);
    QCOMPARE(report.results().at(5).title(), u"Check 5"_s);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(DiagnosticsReportTest)
#include "diagnostics_report_test.moc"
