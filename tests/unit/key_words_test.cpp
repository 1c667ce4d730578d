// Server keys shown as words: statuses, outcomes and call sources.

#include "models/key_words.h"

#include <QTest>

using namespace tavro;

class KeyWordsTest : public QObject {
    Q_OBJECT

private slots:
    // Rows expect underscore-separated keys in either case to come out as capitalised words joined
    // by spaces, with the initialisms dnc and sim written in capitals. Text without underscores is
    // treated as one word, so "Line Busy" keeps its space but becomes "Line busy".
    void words_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower key") << "in_progress" << "In Progress";
        QTest::newRow("upper key") << "CALLBACK_REQUESTED" << "Callback Requested";
        QTest::newRow("source") << "direct_mobile_relay" << "Direct Mobile Relay";
        QTest::newRow("initialism") << "dnc" << "DNC";
        QTest::newRow("initialism inside") << "android_app_sim" << "Android App SIM";
        QTest::newRow("one word") << "busy" << "Busy";
        // Empty pieces before, between or after underscores are dropped, so "__no__answer_" gives
        // two words and "___" gives empty text.
        QTest::newRow("stray underscores") << "__no__answer_" << "No Answer";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("underscores only") << "___" << "";
        QTest::newRow("not a key") << "Line Busy" << "Line busy";
    }
    void words()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(keyWords(key), shown);
    }
};

QTEST_GUILESS_MAIN(KeyWordsTest)
#include "key_words_test.moc"
