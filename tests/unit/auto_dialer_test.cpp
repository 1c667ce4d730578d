// The automatic dialer on its own, with the program clock pinned: a small script of the agent's
// buttons, the clock and the calls' ends drives it against a stand-in queue server, and the trace
// of what it called, what it said and how it stood is compared with the expected one.
//
// Steps: "start", "pause", "resume", "stop", "skip", "dialNow"; "tick N" moves the clock N
// seconds; "save", "dismiss", "refuse", "fail", "busy" end the call under way that way ("save"
// also takes the entry off the server's queue); "row N" calls entry N by hand; "live" and "idle"
// start and end a call elsewhere in the workspace; "gone N" takes entry N off the server's queue
// and "reload" loads the queue again; "delay N" sets the wrap-up delay; "?" writes down the
// dialer's state, countdown, next entry and whether it offers Skip.

#include "core/base/clock.h"
#include "core/calls/auto_dialer.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>
#include <qcorosignal.h>

using namespace tavro;

namespace {

QString nameOf(qint64 id)
{
    static const QStringList names = { "Ann", "Ben", "Cara", "Dev", "Eli" };
    return names.value(int(id - 7), QStringLiteral("Lee"));
}

// "7" or "8dnc".
QueueEntry entryFrom(const QString &spec)
{
    const bool dnc = spec.endsWith(QLatin1String("dnc"));
    const qint64 id = spec.left(spec.size() - (dnc ? 3 : 0)).toLongLong();
    return QueueEntry::fromJson(QJsonObject { { "id", id },
        { "lead",
            QJsonObject { { "id", 100 + id }, { "first_name", nameOf(id) },
                { "phone", QStringLiteral("+1555000%1").arg(id, 4, 10, QLatin1Char('0')) },
                { "status", dnc ? "dnc" : "new" } } } });
}

} // namespace

class DialerRig : public QObject {
    Q_OBJECT
public:
    QList<QueueEntry> server;
    QStringList trace;
    bool callPending = false;
    bool elsewhereLive = false;
    AutoDialer dialer { [this](QueueEntry entry) { return call(std::move(entry)); },
        [this] { return reload(); },
        [this] {
            return callPending || elsewhereLive;
        } };

    DialerRig()
    {
        connect(&dialer, &AutoDialer::notice, this,
            [this](const CallNotice &notice) { trace << QStringLiteral("toast ") + notice.text; });
    }

    QCoro::Task<CallResult> call(QueueEntry entry)
    {
        trace << QStringLiteral("call %1").arg(entry.id().value_or(-1));
        callPending = true;
        const CallResult result = co_await qCoro(this, &DialerRig::settled);
        callPending = false;
        if (result.saved)
            server.removeIf([&](const QueueEntry &e) { return e.sameEntry(entry); });
        co_return result;
    }

    QCoro::Task<void> reload()
    {
        dialer.setQueue(server);
        co_return;
    }

    void snapshot()
    {
        static const char *states[] = { "Standby", "Running", "Paused" };
        const std::optional<QueueEntry> next = dialer.nextEntry();
        trace << QStringLiteral("%1 %2 %3%4")
                     .arg(QLatin1String(states[int(dialer.state())]))
                     .arg(dialer.countdown())
                     .arg(next ? QString::number(next->id().value_or(-1)) : QStringLiteral("-"))
                     .arg(dialer.canSkip() ? QStringLiteral(" skip") : QString());
    }

signals:
    void settled(tavro::CallResult result);
};

class AutoDialerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(10, 0))); }
    void cleanup() { Clock::setFixed({}); }

    void followsTheScript_data();
    void followsTheScript();
};

void AutoDialerTest::followsTheScript_data()
{
    QTest::addColumn<QStringList>("queue");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    const QString empty = QStringLiteral("toast Dialer queue is empty. Queue contacts or due calls "
                                         "first.");
    const QString done = QStringLiteral("toast 🎉 All prospects in queue completed!");

    QTest::newRow("empty queue only explains")
        << QStringList {} << QStringList { "start", "?" } << QStringList { empty, "Standby 0 -" };
    QTest::newRow("first call at once, then five to one")
        << QStringList { "7", "8" }
        << QStringList { "start", "?", "save", "?", "tick 1", "?", "tick 3", "?", "tick 1", "?" }
        << QStringList { "call 7", "Running 0 -", "Running 5 8 skip", "Running 4 8 skip",
               "Running 1 8 skip", "call 8", "Running 0 -" };
    QTest::newRow("countdown holds while a call is live elsewhere")
        << QStringList { "7", "8" }
        << QStringList { "start", "save", "live", "tick 30", "?", "idle", "tick 1", "?" }
        << QStringList { "call 7", "Running 5 8 skip", "Running 4 8 skip" };
    QTest::newRow("countdown holds while its own hand call runs")
        << QStringList { "7", "8", "9" }
        << QStringList { "start", "save", "row 9", "tick 30", "?", "save", "?" }
        << QStringList { "call 7", "call 9", "Running 5 8", "Running 5 8 skip" };
    QTest::newRow("do-not-call head is passed over and named")
        << QStringList { "7dnc", "8" } << QStringList { "start", "?" }
        << QStringList { "toast Skipped Ann: marked Do Not Call (DNC).", "call 8", "Running 0 -" };
    QTest::newRow("several do-not-call entries in one message")
        << QStringList { "7dnc", "8dnc", "9" } << QStringList { "start", "save", "?" }
        << QStringList { "toast Skipped Ann, Ben: marked Do Not Call (DNC).", "call 9", done,
               "Standby 0 -" };
    QTest::newRow("only do-not-call entries end the run")
        << QStringList { "7dnc" } << QStringList { "start", "?" }
        << QStringList { "toast Skipped Ann: marked Do Not Call (DNC).", done, "Standby 0 -" };
    QTest::newRow("do-not-call entry stays passed over after a reload")
        << QStringList { "7", "8dnc", "9" }
        << QStringList { "start", "save", "tick 5", "save", "?" }
        << QStringList { "call 7", "toast Skipped Ben: marked Do Not Call (DNC).", "call 9", done,
               "Standby 0 -" };
    QTest::newRow("refusal pauses; skip, then resume goes on")
        << QStringList { "7", "8" }
        << QStringList { "start", "refuse", "?", "skip", "?", "resume", "?" }
        << QStringList { "call 7", "Paused 0 - skip", "Paused 0 - skip", "call 8", "Running 0 -" };
    QTest::newRow("resume after a refusal tries the same entry") << QStringList { "7",
        "8" } << QStringList { "start", "refuse", "resume" } << QStringList { "call 7", "call 7" };
    QTest::newRow("a call that could not start pauses too")
        << QStringList { "7", "8" } << QStringList { "start", "fail", "?" }
        << QStringList { "call 7", "Paused 0 - skip" };
    QTest::newRow("dismissed call pauses; resume dials the head at once")
        << QStringList { "7", "8" } << QStringList { "start", "dismiss", "?", "resume" }
        << QStringList { "call 7", "Paused 0 - skip", "call 7" };
    QTest::newRow("pause freezes, resume starts the full delay again")
        << QStringList { "7", "8" }
        << QStringList { "start", "save", "tick 2", "pause", "tick 10", "?", "resume", "?" }
        << QStringList { "call 7", "Paused 3 8 skip", "Running 5 8 skip" };
    QTest::newRow("skip during a countdown dials the next at once")
        << QStringList { "7", "8", "9" } << QStringList { "start", "save", "skip", "?" }
        << QStringList { "call 7", "call 9", "Running 0 -" };
    QTest::newRow("dial now") << QStringList { "7", "8" }
                              << QStringList { "start", "save", "dialNow", "?" }
                              << QStringList { "call 7", "call 8", "Running 0 -" };
    QTest::newRow("dial now does nothing while paused")
        << QStringList { "7", "8" } << QStringList { "start", "save", "pause", "dialNow", "?" }
        << QStringList { "call 7", "Paused 5 8 skip" };
    QTest::newRow("counted entry gone elsewhere: the countdown goes on for the new head")
        << QStringList { "7", "8", "9" }
        << QStringList { "start", "save", "tick 2", "gone 8", "reload", "?", "tick 3" }
        << QStringList { "call 7", "Running 3 9 skip", "call 9" };
    QTest::newRow("a busy start waits its turn")
        << QStringList { "7", "8" } << QStringList { "start", "busy", "?", "tick 5" }
        << QStringList { "call 7", "Running 5 7 skip", "call 7" };
    QTest::newRow("the delay applies from the next countdown on")
        << QStringList { "7", "8", "9" }
        << QStringList { "start", "save", "delay 10", "?", "tick 5", "save", "?" }
        << QStringList { "call 7", "Running 5 8 skip", "call 8", "Running 10 9 skip" };
    QTest::newRow("last entry done ends the run")
        << QStringList { "7" } << QStringList { "start", "save", "?" }
        << QStringList { "call 7", done, "Standby 0 -" };
    QTest::newRow("stop clears everything")
        << QStringList { "7", "8" } << QStringList { "start", "save", "stop", "?", "tick 10" }
        << QStringList { "call 7", "Standby 0 -" };
    QTest::newRow("a hand call in standby leaves the dialer alone") << QStringList { "7",
        "8" } << QStringList { "row 8", "save", "?" } << QStringList { "call 8", "Standby 0 -" };
    QTest::newRow("a refused hand call pauses a running dialer")
        << QStringList { "7", "8", "9" } << QStringList { "start", "save", "row 9", "refuse", "?" }
        << QStringList { "call 7", "call 9", "Paused 5 8 skip" };
}

void AutoDialerTest::followsTheScript()
{
    QFETCH(QStringList, queue);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    DialerRig rig;
    for (const QString &spec : queue)
        rig.server << entryFrom(spec);
    rig.dialer.setQueue(rig.server);
    const auto settle = [&rig](CallResult::Outcome outcome, bool saved) {
        QVERIFY2(rig.callPending, "no call under way");
        emit rig.settled(CallResult { outcome, saved });
    };
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.first();
        const int number = words.value(1).toInt();
        if (verb == QLatin1String("start"))
            rig.dialer.start();
        else if (verb == QLatin1String("pause"))
            rig.dialer.pause();
        else if (verb == QLatin1String("resume"))
            rig.dialer.resume();
        else if (verb == QLatin1String("stop"))
            rig.dialer.stop();
        else if (verb == QLatin1String("skip"))
            rig.dialer.skip();
        else if (verb == QLatin1String("dialNow"))
            rig.dialer.dialNow();
        else if (verb == QLatin1String("tick"))
            for (int i = 0; i < number; ++i)
                Clock::advance(1000);
        else if (verb == QLatin1String("save"))
            settle(CallResult::Outcome::Finished, true);
        else if (verb == QLatin1String("dismiss"))
            settle(CallResult::Outcome::Finished, false);
        else if (verb == QLatin1String("refuse"))
            settle(CallResult::Outcome::Refused, false);
        else if (verb == QLatin1String("fail"))
            settle(CallResult::Outcome::Failed, false);
        else if (verb == QLatin1String("busy"))
            settle(CallResult::Outcome::Busy, false);
        else if (verb == QLatin1String("row"))
            rig.dialer.callEntry(entryFrom(QString::number(number)));
        else if (verb == QLatin1String("live"))
            rig.elsewhereLive = true;
        else if (verb == QLatin1String("idle"))
            rig.elsewhereLive = false;
        else if (verb == QLatin1String("gone"))
            rig.server.removeIf([number](const QueueEntry &e) { return e.id() == number; });
        else if (verb == QLatin1String("reload"))
            rig.reload();
        else if (verb == QLatin1String("delay"))
            rig.dialer.setDelaySeconds(number);
        else if (verb == QLatin1String("?"))
            rig.snapshot();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        // Continuations of awaited calls run from the event loop.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QCOMPARE(rig.trace, expected);
}

QTEST_GUILESS_MAIN(AutoDialerTest)
#include "auto_dialer_test.moc"
