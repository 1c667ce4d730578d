// A dialer-queue entry read from the server's JSON: its id, its lead, the banner's raw fields and
// the Do Not Call mark, whatever shape the entry arrives in.

#include "models/queue_entry.h"

#include <QJsonDocument>
#include <QTest>

using namespace tavro;

// Each slot runs under QTEST_GUILESS_MAIN, so nothing here needs a display; readsEveryShape takes
// its rows from readsEveryShape_data.
class QueueEntryTest : public QObject {
    Q_OBJECT

private slots:
    void readsEveryShape_data();
    void readsEveryShape();
    void sameEntryNeedsAnId();
};

// Each row pairs one JSON entry with what every accessor must return. The id column cannot hold an
// empty optional, so the row keeps -1 for that case and readsEveryShape maps it back.
void QueueEntryTest::readsEveryShape_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id"); // -1: absent
    QTest::addColumn<qint64>("leadId");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("bannerName");
    QTest::addColumn<QString>("rawPhone");
    QTest::addColumn<bool>("doNotCall");

    // The full shape: both ids arrive, the lead's full name joins first and last name, and the
    // banner keeps only the first name as sent.
    QTest::newRow("whole") << QByteArray(R"({"id":7,"lead":{"id":31,"first_name":"Maya",)"
                                         R"("last_name":"Patel","phone":"+14155550123",)"
                                         R"("status":"contacted"}})")
                           << qint64(7) << qint64(31) << "Maya Patel"
                           << "Maya"
                           << "+14155550123" << false;
    // The status is matched without regard to case, so both this row and the next mark the entry
    // Do Not Call.
    QTest::newRow("dnc in capitals")
        << QByteArray(R"({"id":8,"lead":{"id":32,"first_name":"Leo","status":"DNC"}})") << qint64(8)
        << qint64(32) << "Leo"
        << "Leo"
        << "" << true;
    QTest::newRow("dnc with mixed case")
        << QByteArray(R"({"id":8,"lead":{"id":32,"first_name":"Leo","status":"Dnc"}})") << qint64(8)
        << qint64(32) << "Leo"
        << "Leo"
        << "" << true;
    // With no lead object, and in the next row with a lead that is only text, the lead id is 0 and
    // both names fall back to Contact.
    QTest::newRow("no lead") << QByteArray(R"({"id":9})") << qint64(9) << qint64(0) << "Contact"
                             << "Contact"
                             << "" << false;
    QTest::newRow("lead is text") << QByteArray(R"({"id":9,"lead":"Asha"})") << qint64(9)
                                  << qint64(0) << "Contact"
                                  << "Contact"
                                  << "" << false;
    // An id that is not a whole number, or that arrives as text in the next row, leaves the entry
    // with no id at all; it is neither rounded nor parsed.
    QTest::newRow("fractional id") << QByteArray(R"({"id":9.5,"lead":{"first_name":"Ann"}})")
                                   << qint64(-1) << qint64(0) << "Ann"
                                   << "Ann"
                                   << "" << false;
    QTest::newRow("id as text") << QByteArray(R"({"id":"9","lead":{"first_name":"Ann"}})")
                                << qint64(-1) << qint64(0) << "Ann"
                                << "Ann"
                                << "" << false;
    // The lead reads a number as its text; the banner takes only text as sent.
    QTest::newRow("first name of another type")
        << QByteArray(R"({"id":3,"lead":{"first_name":5,"phone":["+1"]}})") << qint64(3)
        << qint64(0) << "5"
        << "Contact"
        << "" << false;
    // The expected full name comes from LeadModel itself, so the row only asks that the entry's
    // lead masks the name the same way, while the banner keeps the raw text, digits and all.
    QTest::newRow("number in the name is masked")
        << QByteArray(R"({"id":4,"lead":{"first_name":"Call 9876543210"}})") << qint64(4)
        << qint64(0) << LeadModel(0, "Call 9876543210", "", "new", 50).fullName()
        << "Call 9876543210"
        << "" << false;
}

void QueueEntryTest::readsEveryShape()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, id);
    QFETCH(qint64, leadId);
    QFETCH(QString, fullName);
    QFETCH(QString, bannerName);
    QFETCH(QString, rawPhone);
    QFETCH(bool, doNotCall);
    const QueueEntry entry = QueueEntry::fromJson(QJsonDocument::fromJson(json).object());
    // Turns the -1 row value into std::nullopt, so an absent id is compared as an empty optional.
    QCOMPARE(entry.id(), id < 0 ? std::nullopt : std::optional<qint64>(id));
    QCOMPARE(entry.lead().id(), leadId);
    QCOMPARE(entry.lead().fullName(), fullName);
    QCOMPARE(entry.bannerFirstName(), bannerName);
    QCOMPARE(entry.rawPhone(), rawPhone);
    QCOMPARE(entry.isDoNotCall(), doNotCall);
}

// sameEntry goes by id alone: the lead's contents do not matter, and different ids differ.
void QueueEntryTest::sameEntryNeedsAnId()
{
    const auto entry = [](const char *json) {
        return QueueEntry::fromJson(QJsonDocument::fromJson(json).object());
    };
    QVERIFY(entry(R"({"id":7})").sameEntry(entry(R"({"id":7,"lead":{"first_name":"X"}})")));
    QVERIFY(!entry(R"({"id":7})").sameEntry(entry(R"({"id":8})")));
    // Entries without an id can never be told apart, so they are never the same.
    QVERIFY(!entry(R"({})").sameEntry(entry(R"({})")));
    // listFromJson keeps the input order, so the second element carries id 2.
    const QList<QueueEntry> list
        = QueueEntry::listFromJson({ QJsonObject { { "id", 1 } }, QJsonObject { { "id", 2 } } });
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1).id(), std::optional<qint64>(2));
}

QTEST_GUILESS_MAIN(QueueEntryTest)
#include "queue_entry_test.moc"
