/*
 * Checks ScheduledCallModel::fromJson, which turns one JSON value from the server into an optional
 * scheduled call. Every decode is given the same fixed moment, decodedAt, which stands in for the
 * current time. The table-driven slots cover defaults and null handling, and the rejection of
 * wrongly typed fields and of non-object values. They also cover the due window around decodedAt,
 * the scheduled_at text forms and the time spec each keeps, the fallback for unreadable times, and
 * how the lead is built from a nested object or from flat keys. LeadModel is used directly as a
 * QTest column type in the last table.
 */
#include "models/scheduled_call_model.h"
#include "models_test_support.h"

#include <QJsonArray>
#include <QtTest>

using tavro::LeadModel;
using tavro::ScheduledCallModel;

namespace {

// The moment every record here is decoded at.
const QDateTime decodedAt(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);

// Makes scheduled_at the only key of the record, so every other field takes its default.
QJsonObject scheduledAt(const QString &text)
{
    return QJsonObject { { QStringLiteral("scheduled_at"), text } };
}

// The format has no zone or offset, so fromJson reads it as local time and it can be compared with
// a Qt::LocalTime QDateTime. Seconds are kept but milliseconds are dropped, which is why dueWindow
// shifts only by whole seconds.
QString localIso(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

} // namespace

class TestScheduledCallModel : public QObject {
    Q_OBJECT

private slots:
    void decodesFields_data();
    void decodesFields();
    void failsOnWrongTypes_data();
    void failsOnWrongTypes();
    void failsOnNonObjects();
    void dueWindow_data();
    void dueWindow();
    void scheduledAtForms_data();
    void scheduledAtForms();
    void unreadableTimeIsDueNow_data();
    void unreadableTimeIsDueNow();
    void leadFromObjectOrFlatKeys_data();
    void leadFromObjectOrFlatKeys();
};

// A missing field and a null one get the same default: id and lead_id 0, title Callback, and no
// notes. A present but empty text is kept as sent and is not replaced by the default.
void TestScheduledCallModel::decodesFields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<qint64>("leadId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariant>("notes");

    QTest::newRow("defaults") << QByteArray("{}") << qint64(0) << qint64(0) << "Callback"
                              << QVariant();
    QTest::newRow("nulls are missing")
        << QByteArray(R"({"id":null,"lead_id":null,"title":null,"notes":null,"status":null})")
        << qint64(0) << qint64(0) << "Callback" << QVariant();
    QTest::newRow("all given") << QByteArray(
        R"({"id":9,"lead_id":31,"title":"Demo follow-up","notes":"after 5pm",)"
        R"("status":"pending"})")
                               << qint64(9) << qint64(31) << "Demo follow-up"
                               << QVariant("after 5pm");
    QTest::newRow("empty texts kept")
        << QByteArray(R"({"title":"","notes":""})") << qint64(0) << qint64(0) << "" << QVariant("");
    // Whole numbers written with a decimal point are taken as integers, unlike 5.5 in
    // failsOnWrongTypes.
    QTest::newRow("whole numbers with point")
        << QByteArray(R"({"id":9.0,"lead_id":31.0})") << qint64(9) << qint64(31) << "Callback"
        << QVariant();
}

void TestScheduledCallModel::decodesFields()
{
    QFETCH(QByteArray, json);
    const auto call = ScheduledCallModel::fromJson(parseObject(json), decodedAt);
    QVERIFY(call);
    QTEST(call->id(), "id");
    QTEST(call->leadId(), "leadId");
    QTEST(call->title(), "title");
    // notes is optional. An absent value becomes an invalid QVariant, which equals the row's
    // QVariant() but differs from a QVariant holding empty text.
    QTEST(call->notes() ? QVariant(*call->notes()) : QVariant(), "notes");
}

// Any field of the wrong JSON type makes the whole record fail instead of falling back to its
// default. Null, by contrast, counts as missing.
void TestScheduledCallModel::failsOnWrongTypes_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("id as text") << QByteArray(R"({"id":"5"})");
    QTest::newRow("id with fraction") << QByteArray(R"({"id":5.5})");
    QTest::newRow("id as boolean") << QByteArray(R"({"id":true})");
    QTest::newRow("lead_id as text") << QByteArray(R"({"lead_id":"7"})");
    QTest::newRow("lead_id as object") << QByteArray(R"({"lead_id":{}})");
    QTest::newRow("title as number") << QByteArray(R"({"title":5})");
    QTest::newRow("notes as boolean") << QByteArray(R"({"notes":true})");
    QTest::newRow("notes as list") << QByteArray(R"({"notes":["a"]})");
    QTest::newRow("status as number") << QByteArray(R"({"status":1})");
    QTest::newRow("status as object") << QByteArray(R"({"status":{"code":"ok"}})");
}

void TestScheduledCallModel::failsOnWrongTypes()
{
    QFETCH(QByteArray, json);
    QVERIFY(!ScheduledCallModel::fromJson(parseObject(json), decodedAt));
}

// Only an object decodes: null, number, text, boolean and array values all yield nothing. An empty
// object still decodes, to the defaults.
void TestScheduledCallModel::failsOnNonObjects()
{
    const QJsonArray values { QJsonValue(), 5, QStringLiteral("call"), true, QJsonArray { 1 } };
    for (const QJsonValue &value : values)
        QVERIFY(!ScheduledCallModel::fromJson(value, decodedAt));
    QVERIFY(ScheduledCallModel::fromJson(QJsonValue(QJsonObject()), decodedAt));
}

// Overdue means strictly before decodedAt. Due now reaches from 30 min 59 s before to 15 min 59 s
// after. So -1859 s, which is 30 min 59 s before, is inside, while -1860 s, exactly 31 min before,
// is outside. On the other side, 959 s is inside and 960 s is outside.
void TestScheduledCallModel::dueWindow_data()
{
    QTest::addColumn<qint64>("secondsAhead");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<bool>("dueNow");

    QTest::newRow("now") << qint64(0) << false << true;
    QTest::newRow("one second ago") << qint64(-1) << true << true;
    QTest::newRow("ten minutes ago") << qint64(-600) << true << true;
    QTest::newRow("thirty minutes ago") << qint64(-1800) << true << true;
    QTest::newRow("thirty minutes 59 ago") << qint64(-1859) << true << true;
    QTest::newRow("thirty-one minutes ago") << qint64(-1860) << true << false;
    QTest::newRow("forty minutes ago") << qint64(-2400) << true << false;
    QTest::newRow("yesterday") << qint64(-86400) << true << false;
    QTest::newRow("one minute ahead") << qint64(60) << false << true;
    QTest::newRow("fifteen minutes ahead") << qint64(900) << false << true;
    QTest::newRow("fifteen minutes 59 ahead") << qint64(959) << false << true;
    QTest::newRow("sixteen minutes ahead") << qint64(960) << false << false;
    QTest::newRow("twenty minutes ahead") << qint64(1200) << false << false;
}

// The time text is decodedAt shifted by the row's seconds, so decoding and the due checks share
// one reference moment, and the decoded time must equal the shifted one exactly.
void TestScheduledCallModel::dueWindow()
{
    QFETCH(qint64, secondsAhead);
    const QDateTime when = decodedAt.addSecs(secondsAhead);
    const auto call = ScheduledCallModel::fromJson(scheduledAt(localIso(when)), decodedAt);
    QVERIFY(call);
    QCOMPARE(call->scheduledAt(), when);
    QTEST(call->isOverdue(), "overdue");
    QTEST(call->isDueNow(), "dueNow");
}

// Accepted forms: T or a space between date and time, optional milliseconds, and an optional Z or
// numeric offset. With no zone the time is local; with Z or an offset it is held in UTC. For
// example, 14:30 at +05:30 is 14:30 - 5:30 = 09:00 UTC, and 23:30 at -02:00 is 01:30 UTC on the
// next day.
void TestScheduledCallModel::scheduledAtForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("held");

    const QDate day(2024, 5, 1);
    QTest::newRow("T, local") << "2024-05-01T14:30:00"
                              << QDateTime(day, QTime(14, 30), Qt::LocalTime);
    QTest::newRow("space, local") << "2024-05-01 14:30:00"
                                  << QDateTime(day, QTime(14, 30), Qt::LocalTime);
    QTest::newRow("milliseconds, local")
        << "2024-05-01T14:30:00.250" << QDateTime(day, QTime(14, 30, 0, 250), Qt::LocalTime);
    QTest::newRow("Z") << "2024-05-01T14:30:00.000Z" << QDateTime(day, QTime(14, 30), Qt::UTC);
    QTest::newRow("space and Z") << "2024-05-01 14:30:00Z"
                                 << QDateTime(day, QTime(14, 30), Qt::UTC);
    QTest::newRow("positive offset")
        << "2024-05-01T14:30:00+05:30" << QDateTime(day, QTime(9, 0), Qt::UTC);
    QTest::newRow("negative offset")
        << "2024-05-01T23:30:00-02:00" << QDateTime(QDate(2024, 5, 2), QTime(1, 30), Qt::UTC);
}

void TestScheduledCallModel::scheduledAtForms()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, held);
    const auto call = ScheduledCallModel::fromJson(scheduledAt(text), decodedAt);
    QVERIFY(call);
    QCOMPARE(call->scheduledAt(), held);
    // Held as given: a UTC time is not turned into local time, or the other way round.
    QCOMPARE(call->scheduledAt().timeSpec(), held.timeSpec());
    // QDateTime equality compares instants, so the wall-clock time is checked as well. A UTC value
    // turned into local time would still pass the first comparison but would show another hour
    // here.
    QCOMPARE(call->scheduledAt().time(), held.time());
}

// Absent, null, impossible dates and even a numeric timestamp are not errors: the record must
// still decode.
void TestScheduledCallModel::unreadableTimeIsDueNow_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("missing") << QByteArray("{}");
    QTest::newRow("null") << QByteArray(R"({"scheduled_at":null})");
    QTest::newRow("words") << QByteArray(R"({"scheduled_at":"tomorrow"})");
    QTest::newRow("empty") << QByteArray(R"({"scheduled_at":""})");
    QTest::newRow("month 13") << QByteArray(R"({"scheduled_at":"2024-13-01 10:00:00"})");
    QTest::newRow("hour 25") << QByteArray(R"({"scheduled_at":"2024-05-01 25:00:00"})");
    QTest::newRow("number") << QByteArray(R"({"scheduled_at":1714557600})");
    QTest::newRow("object") << QByteArray(R"({"scheduled_at":{"date":"2024-05-01"}})");
}

// Such a record takes decodedAt as its time. It is therefore due now, and not overdue, since it is
// not strictly earlier.
void TestScheduledCallModel::unreadableTimeIsDueNow()
{
    QFETCH(QByteArray, json);
    const auto call = ScheduledCallModel::fromJson(parseObject(json), decodedAt);
    QVERIFY(call);
    QCOMPARE(call->scheduledAt(), decodedAt);
    QVERIFY(call->isDueNow());
    QVERIFY(!call->isOverdue());
}

// A lead exists only when something can build it. A lead object wins over the flat keys. Flat keys
// give status contacted, and the name Scheduled Contact when only a phone is sent. A lead_id
// alone, null flat keys, or a non-object lead with no flat keys give no lead.
void TestScheduledCallModel::leadFromObjectOrFlatKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("hasLead");
    QTest::addColumn<LeadModel>("lead");

    const LeadModel none;
    QTest::newRow("no lead at all") << QByteArray(R"({"lead_id":12})") << false << none;
    QTest::newRow("null flat keys")
        << QByteArray(R"({"lead_name":null,"phone":null})") << false << none;
    QTest::newRow("lead object") << QByteArray(
        R"({"lead_id":12,"lead":{"id":12,"first_name":"Ann","status":"new"},)"
        R"("lead_name":"Ignored"})")
                                 << true
                                 << LeadModel(12, QStringLiteral("Ann"), QString(),
                                        QStringLiteral("new"), 50);
    QTest::newRow("flat keys") << QByteArray(
        R"({"lead_id":12,"lead_name":"Ravi Kumar","phone":"9876543210",)"
        R"("company":"Kumar Traders"})")
                               << true
                               << LeadModel(12, QStringLiteral("Ravi Kumar"),
                                      QStringLiteral("9876543210"), QStringLiteral("contacted"), 50,
                                      { .company = QStringLiteral("Kumar Traders") });
    // A phone sent as a JSON number is read as its digit text.
    QTest::newRow("phone only") << QByteArray(R"({"phone":9876543210})") << true
                                << LeadModel(0, QStringLiteral("Scheduled Contact"),
                                       QStringLiteral("9876543210"), QStringLiteral("contacted"),
                                       50);
    QTest::newRow("name only") << QByteArray(R"({"lead_id":4,"lead_name":"Meera"})") << true
                               << LeadModel(4, QStringLiteral("Meera"), QString(),
                                      QStringLiteral("contacted"), 50);
    // A lead that is not an object is ignored and the flat keys are used instead.
    QTest::newRow("lead not an object")
        << QByteArray(R"({"lead":"Meera","lead_name":"Meera"})") << true
        << LeadModel(0, QStringLiteral("Meera"), QString(), QStringLiteral("contacted"), 50);
    QTest::newRow("lead not an object, no flat keys")
        << QByteArray(R"({"lead":[1]})") << false << none;
}

void TestScheduledCallModel::leadFromObjectOrFlatKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, hasLead);
    QFETCH(LeadModel, lead);
    const auto call = ScheduledCallModel::fromJson(parseObject(json), decodedAt);
    QVERIFY(call);
    // has_value is compared first, so the lead is dereferenced only when the row expects one.
    QCOMPARE(call->lead().has_value(), hasLead);
    if (hasLead)
        QVERIFY(*call->lead() == lead);
}

QTEST_GUILESS_MAIN(TestScheduledCallModel)
#include "scheduled_call_model_test.moc"
