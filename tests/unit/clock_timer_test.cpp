// The timer on the program clock: on a pinned clock it moves only when the clock moves, reports
// every whole period it passes, and starts over when the clock is pinned anew; on the system clock
// it runs as a timer does.

#include "core/base/clock.h"
#include "core/base/clock_timer.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavro;
using namespace std::chrono_literals;

class ClockTimerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(10, 0))); }
    void cleanup() { Clock::setFixed({}); }

    void pinnedClockDeliversWhatItPasses_data();
    void pinnedClockDeliversWhatItPasses();
    void singleShotFiresOnceAndStops();
    void stoppedOrDestroyedInsideATimeoutIsSafe();
    void pinningAnewStartsTheWaitOver();
    void systemClockRunsOnItsOwn();
};

void ClockTimerTest::pinnedClockDeliversWhatItPasses_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<QList<int>>("periods");

    QTest::newRow("one second at a time")
        << 1000 << QList<int> { 1000, 1000, 1000 } << QList<int> { 1, 1, 1 };
    QTest::newRow("short of a period") << 1000 << QList<int> { 999 } << QList<int> {};
    QTest::newRow("the rest of it") << 1000 << QList<int> { 999, 1 } << QList<int> { 1 };
    QTest::newRow("a late look counts every period")
        << 800 << QList<int> { 4000 } << QList<int> { 5 };
    QTest::newRow("periods keep their grid")
        << 800 << QList<int> { 1000, 1000, 1000 } << QList<int> { 1, 1, 1 };
    QTest::newRow("grid with a gap") << 800 << QList<int> { 1000, 500, 100 } << QList<int> { 1, 1 };
    QTest::newRow("backwards is not a move") << 1000 << QList<int> { -5000, 1000 } << QList<int> {};
}

void ClockTimerTest::pinnedClockDeliversWhatItPasses()
{
    QFETCH(int, intervalMs);
    QFETCH(QList<int>, moves);
    QFETCH(QList<int>, periods);
    ClockTimer timer;
    timer.setInterval(std::chrono::milliseconds(intervalMs));
    QSignalSpy timeouts(&timer, &ClockTimer::timeout);
    timer.start();
    for (const int move : moves)
        Clock::advance(move);
    // Delivered while the clock moved, not later from the event loop.
    QList<int> seen;
    for (const QList<QVariant> &timeout : timeouts)
        seen << timeout.first().toInt();
    QCOMPARE(seen, periods);
    // Nothing waits on the wall clock meanwhile.
    QTest::qWait(30);
    QCOMPARE(timeouts.count(), periods.size());
    QVERIFY(timer.isActive());
}

void ClockTimerTest::singleShotFiresOnceAndStops()
{
    ClockTimer timer;
    timer.setInterval(2s);
    timer.setSingleShot(true);
    QSignalSpy timeouts(&timer, &ClockTimer::timeout);
    timer.start();
    Clock::advance(10000);
    QCOMPARE(timeouts.count(), 1);
    QVERIFY(!timer.isActive());
    Clock::advance(10000);
    QCOMPARE(timeouts.count(), 1);
    // Started again, it waits a whole interval from now.
    timer.start();
    Clock::advance(1999);
    QCOMPARE(timeouts.count(), 1);
    Clock::advance(1);
    QCOMPARE(timeouts.count(), 2);
}

void ClockTimerTest::stoppedOrDestroyedInsideATimeoutIsSafe()
{
    auto *first = new ClockTimer;
    auto *second = new ClockTimer;
    first->setInterval(1s);
    second->setInterval(1s);
    int secondTimeouts = 0;
    connect(first, &ClockTimer::timeout, this, [&] {
        // A handler may end any timer, the one that is about to be looked at among them.
        delete second;
        second = nullptr;
        first->stop();
    });
    connect(second, &ClockTimer::timeout, this, [&] { ++secondTimeouts; });
    first->start();
    second->start();
    Clock::advance(1000);
    QVERIFY(!second);
    QCOMPARE(secondTimeouts, 0);
    QVERIFY(!first->isActive());
    Clock::advance(5000);
    delete first;
}

void ClockTimerTest::pinningAnewStartsTheWaitOver()
{
    ClockTimer timer;
    timer.setInterval(15s);
    QSignalSpy timeouts(&timer, &ClockTimer::timeout);
    timer.start();
    Clock::advance(14000);
    // A jump to another day is not fifteen seconds passing by.
    Clock::setFixed(QDateTime(QDate(2025, 3, 20), QTime(9, 0)));
    QCOMPARE(timeouts.count(), 0);
    Clock::advance(14999);
    QCOMPARE(timeouts.count(), 0);
    Clock::advance(1);
    QCOMPARE(timeouts.count(), 1);
}

void ClockTimerTest::systemClockRunsOnItsOwn()
{
    Clock::setFixed({});
    ClockTimer timer;
    timer.setInterval(40ms);
    QSignalSpy timeouts(&timer, &ClockTimer::timeout);
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(timeouts.count() >= 3, 5000);
    timer.stop();
    const qsizetype seen = timeouts.count();
    QTest::qWait(120);
    QCOMPARE(timeouts.count(), seen);
    // Released while running: a timer started on a pinned clock goes on on the system clock.
    Clock::setFixed(QDateTime::currentDateTime());
    timer.start();
    Clock::setFixed({});
    QTRY_VERIFY_WITH_TIMEOUT(timeouts.count() > seen, 5000);
}

QTEST_GUILESS_MAIN(ClockTimerTest)
#include "clock_timer_test.moc"
