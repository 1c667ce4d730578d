// What the desktop reads from a hands-free gateway about a ringing call: +CLIP lines and one
// announcement per call, whatever the gateway repeats.
#include "core/bridge/hands_free_events.h"

#include <QTest>

using tavro::bridge::CallerId;
using tavro::bridge::IncomingRingTracker;

// Lets QTest hold std::optional<CallerId> in a data column; an empty optional means the line is
// not a caller-id report at all.
Q_DECLARE_METATYPE(std::optional<CallerId>)

class BridgeHandsFreeEventsTest : public QObject {
    Q_OBJECT

private slots:
    void clipLine_data();
    void clipLine();
    void tracker_data();
    void tracker();
};

void BridgeHandsFreeEventsTest::clipLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<CallerId>>("caller");
    // Builds an expected caller with an empty name by default, so a withheld number expects a
    // caller with an empty number rather than no result.
    const auto id = [](const char *number, const char *name = "") {
        return std::optional<CallerId>(CallerId { number, QString::fromUtf8(name) });
    };
    QTest::newRow("number and type") << "+CLIP: \"+919812345678\",145" << id("+919812345678");
    QTest::newRow("with a name") << "+CLIP: \"+919812345678\",145,,,\"Ravi Kumar\""
                                 << id("+919812345678", "Ravi Kumar");
    QTest::newRow("comma inside the name")
        << "+CLIP: \"98123\",129,,,\"Kumar, Ravi\",0" << id("98123", "Kumar, Ravi");
    QTest::newRow("withheld") << "+CLIP: \"\",128" << id("");
    QTest::newRow("blanks around") << "  +CLIP:\"98123\" , 129  " << id("98123");
    // Only dial characters are kept: the blank, the semicolon and the letters are all dropped, so
    // the result is +9198123.
    QTest::newRow("only dial characters of the number")
        << "+CLIP: \"+91 98123;reboot\",145" << id("+9198123");
    // The escape byte is removed, but the printable characters after it stay, so the expected name
    // is Ra[2Jvi.
    QTest::newRow("control characters dropped from the name")
        << "+CLIP: \"1\",129,,,\"Ra\x1b[2Jvi\"" << id("1", "Ra[2Jvi");
    // An unquoted number, a line that is not +CLIP, a lower-case prefix and an empty line each
    // give no caller.
    QTest::newRow("number without quotes") << "+CLIP: 98123,129" << std::optional<CallerId>();
    QTest::newRow("other line") << "RING" << std::optional<CallerId>();
    QTest::newRow("lower case") << "+clip: \"1\",129" << std::optional<CallerId>();
    QTest::newRow("empty") << "" << std::optional<CallerId>();
}

void BridgeHandsFreeEventsTest::clipLine()
{
    QFETCH(QString, line);
    QFETCH(std::optional<CallerId>, caller);
    QCOMPARE(tavro::bridge::parseClipLine(line), caller);
}

void BridgeHandsFreeEventsTest::tracker_data()
{
    // Lines with the time they arrive ("@<ms> <line>", or "@<ms> poll"), and the numbers
    // announced in order ("-" for an announcement without a number).
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("announced");
    // RING and +CLIP repeat every three seconds for one ringing call, yet the caller is announced
    // only once.
    QTest::newRow("ring with caller id, repeated") << QStringList { "@0 RING",
        "@5 +CLIP: \"111\",129", "@3000 RING", "@3005 +CLIP: \"111\",129", "@6000 RING",
        "@6005 +CLIP: \"111\",129" } << QStringList { "111" };
    // With no +CLIP, a later poll announces the call once without a number, and the second RING
    // does not announce it again.
    QTest::newRow("no caller id: announced after the wait") << QStringList { "@0 RING", "@100 poll",
        "@700 poll", "@3000 RING", "@3700 poll" } << QStringList { "-" };
    // A report of indicator 3 with value 0 ends the first ring, so the next RING with another
    // number is a new call and is announced.
    QTest::newRow("call setup over, next call announced") << QStringList { "@0 RING",
        "@5 +CLIP: \"111\",129", "@1000 +CIEV: 3,0", "@2000 RING", "@2005 +CLIP: \"222\",129" }
                                                          << QStringList { "111", "222" };
    // A report of indicator 2 with value 1 likewise ends the ring, even though no RING came before
    // the first +CLIP.
    QTest::newRow("answered, next call announced") << QStringList { "@0 +CLIP: \"111\",129",
        "@500 +CIEV: 2,1", "@900 RING", "@905 +CLIP: \"222\",129" }
                                                   << QStringList { "111", "222" };
    // A gap of 20 seconds with no RING ends the ring, so the same number is announced a second
    // time.
    QTest::newRow("silence ends the ring") << QStringList { "@0 RING", "@5 +CLIP: \"111\",129",
        "@20000 RING", "@20005 +CLIP: \"111\",129" }
                                           << QStringList { "111", "111" };
    // NO CARRIER ends the ring at once, and the same caller 10 ms later counts as a new call.
    QTest::newRow("no carrier ends the ring")
        << QStringList { "@0 +CLIP: \"111\",129", "@10 NO CARRIER", "@20 +CLIP: \"111\",129" }
        << QStringList { "111", "111" };
    // Indicator 5 is not one that ends the ring, so the repeated RING and +CLIP are not announced
    // again.
    QTest::newRow("other indicators change nothing") << QStringList { "@0 RING",
        "@5 +CLIP: \"111\",129", "@100 +CIEV: 5,3", "@3000 RING", "@3005 +CLIP: \"111\",129" }
                                                     << QStringList { "111" };
    // Command answers, including a +CLCC line that carries a number, announce nothing, even after
    // a poll.
    QTest::newRow("command answers are no ring")
        << QStringList { "@0 OK", "@5 ERROR", "@10 +CLCC: 1,1,4,0,0,\"111\",129", "@2000 poll" }
        << QStringList {};
}

void BridgeHandsFreeEventsTest::tracker()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, announced);
    IncomingRingTracker tracker;
    QStringList seen;
    for (const QString &entry : input) {
        // For "@3005 +CLIP: ..." this takes field 0, drops the @ and reads 3005; the line is the
        // rest after the first blank, so blanks inside it are kept.
        const qint64 at = entry.section(u' ', 0, 0).mid(1).toLongLong();
        const QString line = entry.section(u' ', 1);
        // A poll row only moves time forward; feed and poll can each return an announcement.
        const std::optional<CallerId> caller
            = line == u"poll" ? tracker.poll(at) : tracker.feed(line, at);
        if (caller)
            seen.append(caller->number.isEmpty() ? QStringLiteral("-") : caller->number);
    }
    QCOMPARE(seen, announced);
}

QTEST_GUILESS_MAIN(BridgeHandsFreeEventsTest)
#include "bridge_hands_free_events_test.moc"
