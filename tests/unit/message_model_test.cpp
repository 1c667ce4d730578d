/*
 * Checks how MessageModel decodes from JSON and writes back to it. fromJson gives a result that
 * tests false when the value is not an object or a field has the wrong type, and it takes a
 * caller-given time for missing or unreadable timestamps. toJson output is compared byte for byte
 * to pin its key order and formats, and round trips through toJson and fromJson must give equal
 * models. The file also checks ConversationThread::copyWith and the JSON of
 * PhoneNotificationModel.
 */
#include "models/message_model.h"
#include "models/notification_model.h"
#include "models_test_support.h"

#include <QJsonArray>
#include <QtTest>

using tavro::ConversationThread;
using tavro::MessageModel;
using tavro::PhoneNotificationModel;

namespace {

// Local time used as the decoding fallback in every test here and as the time of messages built by
// message(). Default ids are derived from it, so changing it moves the expected ids too.
const QDateTime decodedAt(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);

MessageModel message(qint64 id, const QString &body)
{
    return MessageModel({ .id = id, .body = body, .timestamp = decodedAt });
}

} // namespace

class TestMessageModel : public QObject {
    Q_OBJECT

private slots:
    void decodesDefaults();
    void decodesFullRecord();
    void failsOnWrongTypes_data();
    void failsOnWrongTypes();
    void failsOnNonObjects();
    void outgoingOnlyForLiteralTrue_data();
    void outgoingOnlyForLiteralTrue();
    void timestampIsLenient_data();
    void timestampIsLenient();
    void toJsonKeyOrder_data();
    void toJsonKeyOrder();
    void toJsonReadsBack();
    void threadCopyWith();
    void notificationToJsonKeyOrder();
};

void TestMessageModel::decodesDefaults()
{
    const auto decoded = MessageModel::fromJson(QJsonObject(), decodedAt);
    QVERIFY(decoded);
    // Without an id, the id is the fallback time in milliseconds since the epoch, so decoding the
    // same object at another time gives another id.
    QCOMPARE(decoded->id(), decodedAt.toMSecsSinceEpoch());
    QCOMPARE(decoded->contactName(), QStringLiteral("Direct Contact"));
    QCOMPARE(decoded->phoneNumber(), QString());
    QCOMPARE(decoded->body(), QString());
    QCOMPARE(decoded->timestamp(), decodedAt);
    QCOMPARE(decoded->isOutgoing(), false);
    QCOMPARE(decoded->status(), QStringLiteral("delivered"));
    QVERIFY(!decoded->errorMessage());
    QCOMPARE(decoded->channel(), QStringLiteral("sms"));
    QVERIFY(!decoded->attachmentName());
    // thread_id defaults to 1.
    QCOMPARE(decoded->threadId(), qint64(1));

    // Null is the same as missing for every key.
    const auto nulls = MessageModel::fromJson(
        parseObject(R"({"id":null,"contact_name":null,"phone_number":null,"body":null,)"
                    R"("timestamp":null,"is_outgoing":null,"status":null,"error_message":null,)"
                    R"("channel":null,"attachment_name":null,"thread_id":null})"),
        decodedAt);
    // Decoding explicit nulls gives the same result as an empty object, the derived id included.
    QVERIFY(nulls);
    QCOMPARE(*nulls, *decoded);
}

void TestMessageModel::decodesFullRecord()
{
    const auto decoded = MessageModel::fromJson(
        parseObject(R"({"id":501,"contact_name":"Ravi","phone_number":"+91 98765 43210",)"
                    R"("body":"Brochure attached","timestamp":"2024-04-30T09:15:00.000Z",)"
                    R"("is_outgoing":true,"status":"failed","error_message":503,)"
                    R"("channel":"whatsapp_business","attachment_name":"brochure.pdf",)"
                    R"("thread_id":17})"),
        decodedAt);
    QVERIFY(decoded);
    // error_message is the one text field here that accepts a number, turning 503 into "503".
    const MessageModel expected({ .id = 501,
        .contactName = QStringLiteral("Ravi"),
        .phoneNumber = QStringLiteral("+91 98765 43210"),
        .body = QStringLiteral("Brochure attached"),
        .timestamp = QDateTime(QDate(2024, 4, 30), QTime(9, 15), Qt::UTC),
        .isOutgoing = true,
        .status = QStringLiteral("failed"),
        .errorMessage = QStringLiteral("503"),
        .channel = QStringLiteral("whatsapp_business"),
        .attachmentName = QStringLiteral("brochure.pdf"),
        .threadId = 17 });
    QCOMPARE(*decoded, expected);
    // QDateTime equality compares instants, so the trailing Z's effect on the time spec needs its
    // own check.
    QCOMPARE(decoded->timestamp().timeSpec(), Qt::UTC);
}

// Each row puts one wrongly typed value into an otherwise empty object, and any of them makes the
// whole decode fail instead of falling back to a default.
void TestMessageModel::failsOnWrongTypes_data()
{
    QTest::addColumn<QByteArray>("json");

    // Ids must be JSON numbers with no fraction, and text that would parse as a number is still
    // refused.
    QTest::newRow("id as text") << QByteArray(R"({"id":"501"})");
    QTest::newRow("id with fraction") << QByteArray(R"({"id":1.5})");
    QTest::newRow("thread_id as text") << QByteArray(R"({"thread_id":"2"})");
    QTest::newRow("thread_id as boolean") << QByteArray(R"({"thread_id":false})");
    QTest::newRow("contact_name as number") << QByteArray(R"({"contact_name":7})");
    QTest::newRow("phone_number as number") << QByteArray(R"({"phone_number":9876543210})");
    QTest::newRow("body as list") << QByteArray(R"({"body":["hi"]})");
    QTest::newRow("status as boolean") << QByteArray(R"({"status":true})");
    QTest::newRow("channel as object") << QByteArray(R"({"channel":{"name":"sms"}})");
}

void TestMessageModel::failsOnWrongTypes()
{
    QFETCH(QByteArray, json);
    QVERIFY(!MessageModel::fromJson(parseObject(json), decodedAt));
}

// Null, a number, text, a boolean and an array all fail, so only objects decode.
void TestMessageModel::failsOnNonObjects()
{
    const QJsonArray values { QJsonValue(), 5, QStringLiteral("hi"), false, QJsonArray {} };
    for (const QJsonValue &value : values)
        QVERIFY(!MessageModel::fromJson(value, decodedAt));
}

void TestMessageModel::outgoingOnlyForLiteralTrue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("outgoing");

    QTest::newRow("true") << QByteArray(R"({"is_outgoing":true})") << true;
    QTest::newRow("false") << QByteArray(R"({"is_outgoing":false})") << false;
    // Only the JSON literal true marks a message as outgoing. The text "true" and the number 1
    // decode as incoming rather than failing.
    QTest::newRow("text true") << QByteArray(R"({"is_outgoing":"true"})") << false;
    QTest::newRow("number 1") << QByteArray(R"({"is_outgoing":1})") << false;
    QTest::newRow("missing") << QByteArray("{}") << false;
}

void TestMessageModel::outgoingOnlyForLiteralTrue()
{
    QFETCH(QByteArray, json);
    const auto decoded = MessageModel::fromJson(parseObject(json), decodedAt);
    QVERIFY(decoded);
    QTEST(decoded->isOutgoing(), "outgoing");
}

// ISO text ending in Z decodes as UTC, and text with a space between date and time decodes as
// local time. Anything unreadable, epoch seconds as a number included, takes the fallback time
// instead of failing.
void TestMessageModel::timestampIsLenient_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QDateTime>("timestamp");

    QTest::newRow("utc") << QByteArray(R"({"timestamp":"2024-04-30T09:15:00Z"})")
                         << QDateTime(QDate(2024, 4, 30), QTime(9, 15), Qt::UTC);
    QTest::newRow("local with space") << QByteArray(R"({"timestamp":"2024-04-30 09:15:00"})")
                                      << QDateTime(QDate(2024, 4, 30), QTime(9, 15), Qt::LocalTime);
    QTest::newRow("words") << QByteArray(R"({"timestamp":"yesterday"})") << decodedAt;
    QTest::newRow("number") << QByteArray(R"({"timestamp":1714468500})") << decodedAt;
    QTest::newRow("object") << QByteArray(R"({"timestamp":{"t":1}})") << decodedAt;
}

void TestMessageModel::timestampIsLenient()
{
    QFETCH(QByteArray, json);
    const auto decoded = MessageModel::fromJson(parseObject(json), decodedAt);
    QVERIFY(decoded);
    QTEST(decoded->timestamp(), "timestamp");
}

void TestMessageModel::toJsonKeyOrder_data()
{
    QTest::addColumn<MessageModel>("message");
    QTest::addColumn<QByteArray>("json");

    // Keys come out in a fixed order, and error_message and attachment_name are left out when
    // absent. The timestamp keeps milliseconds and ends in Z for UTC, with no zone for local time.
    QTest::newRow("without optional keys")
        << MessageModel({ .id = 1714550000000,
               .contactName = QStringLiteral("Ravi"),
               .phoneNumber = QStringLiteral("9876543210"),
               .body = QStringLiteral("Hello \"Ravi\""),
               .timestamp = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime),
               .isOutgoing = true,
               .status = QStringLiteral("queued"),
               .threadId = 3 })
        << QByteArray(R"({"id":1714550000000,"contact_name":"Ravi","phone_number":"9876543210",)"
                      R"("body":"Hello \"Ravi\"","timestamp":"2024-05-01T10:00:00.000",)"
                      R"("is_outgoing":true,"status":"queued","channel":"sms","thread_id":3})");
    // Fields not given take the defaults seen in decoding, so the output still carries "Direct
    // Contact", an empty phone and body, false, and thread_id 1.
    QTest::newRow("with optional keys")
        << MessageModel({ .id = 7,
               .timestamp = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 5, 42), Qt::UTC),
               .status = QStringLiteral("failed"),
               .errorMessage = QStringLiteral("No SIM"),
               .channel = QStringLiteral("file"),
               .attachmentName = QStringLiteral("quote.pdf") })
        << QByteArray(R"({"id":7,"contact_name":"Direct Contact","phone_number":"","body":"",)"
                      R"("timestamp":"2024-05-01T10:00:05.042Z","is_outgoing":false,)"
                      R"("status":"failed","error_message":"No SIM","channel":"file",)"
                      R"("attachment_name":"quote.pdf","thread_id":1})");
}

void TestMessageModel::toJsonKeyOrder()
{
    QFETCH(MessageModel, message);
    QTEST(message.toJson(), "json");
}

void TestMessageModel::toJsonReadsBack()
{
    // errorMessage set to a null QString is present rather than absent and must compare equal
    // after the round trip. Negative thread ids, multi-line text, non-ASCII text and local times
    // must survive as well.
    const QList<MessageModel> messages {
        MessageModel({ .id = 99,
            .contactName = QString::fromUtf8("Zoë ☎"),
            .body = QString::fromUtf8("line1\nline2 📎"),
            .timestamp = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
            .errorMessage = QString(),
            .attachmentName = QStringLiteral("a b.png"),
            .threadId = -4 }),
        message(1, QStringLiteral("local time")),
        // A leading byte-order mark is lost by Qt's reader unless it is written escaped.
        message(2, QChar(0xFEFF) + QStringLiteral("hi") + QChar(0xFEFF)),
    };
    QVERIFY(messages.last().toJson().contains(R"("body":"\ufeffhi\ufeff")"));
    for (const MessageModel &original : messages) {
        // Every field comes from the written JSON, so decodedAt never shows in these results.
        const auto back = MessageModel::fromJson(parseObject(original.toJson()), decodedAt);
        QVERIFY(back);
        QCOMPARE(*back, original);
    }
}

void TestMessageModel::threadCopyWith()
{
    const ConversationThread thread({ .id = 5,
        .contactName = QStringLiteral("Ravi"),
        .phoneNumber = QStringLiteral("9876543210"),
        .lastMessage = QStringLiteral("old"),
        .lastTimestamp = decodedAt,
        .unreadCount = 3,
        .messages = { message(1, QStringLiteral("old")) } });

    // copyWith takes a struct of optional replacements. An empty struct keeps every field except
    // unreadCount, which is 0 in each copy made here.
    const ConversationThread same = thread.copyWith({});
    QCOMPARE(same.unreadCount(), 0);
    QCOMPARE(same.id(), qint64(5));
    QCOMPARE(same.contactName(), thread.contactName());
    QCOMPARE(same.messages(), thread.messages());

    const QList<MessageModel> newer { message(1, QStringLiteral("old")),
        message(2, QStringLiteral("new")) };
    const QDateTime later = decodedAt.addSecs(60);
    // Given fields replace the old ones, and the others carry over.
    const ConversationThread changed = thread.copyWith(
        { .lastMessage = QStringLiteral("new"), .lastTimestamp = later, .messages = newer });
    QCOMPARE(changed.id(), qint64(5));
    QCOMPARE(changed.contactName(), QStringLiteral("Ravi"));
    QCOMPARE(changed.phoneNumber(), QStringLiteral("9876543210"));
    QCOMPARE(changed.lastMessage(), QStringLiteral("new"));
    QCOMPARE(changed.lastTimestamp(), later);
    QCOMPARE(changed.messages(), newer);
    QCOMPARE(changed.unreadCount(), 0);

    // Empty values are values, not "keep the old one".
    const ConversationThread renamed = thread.copyWith({ .contactName = QString(),
        .phoneNumber = QStringLiteral("SELF_DEVICE"),
        .messages = QList<MessageModel>() });
    QCOMPARE(renamed.contactName(), QString());
    QCOMPARE(renamed.phoneNumber(), QStringLiteral("SELF_DEVICE"));
    QVERIFY(renamed.messages().isEmpty());
    // lastMessage was not given, so it keeps "old".
    QCOMPARE(renamed.lastMessage(), QStringLiteral("old"));
}

// Notifications also serialise in a fixed key order, and their text fields are written even when
// empty. Quotes in the body are escaped, and the timestamp follows the same local and UTC formats
// as messages.
void TestMessageModel::notificationToJsonKeyOrder()
{
    const PhoneNotificationModel callback({ .id = QStringLiteral("sched_12"),
        .appName = QStringLiteral("Call Scheduler"),
        .packageName = QStringLiteral("com.tavro.nuvaline.scheduler"),
        .title = QString::fromUtf8("⚠️ Callback Due: Ravi"),
        .body = QString::fromUtf8("Demo • Scheduled: 01/05 14:30 (say \"hi\")"),
        .timestamp = QDateTime(QDate(2024, 5, 1), QTime(14, 30), Qt::LocalTime),
        .isRead = false,
        .category = QStringLiteral("calls") });
    QCOMPARE(callback.toJson(),
        QByteArray(R"({"id":"sched_12","app_name":"Call Scheduler",)"
                   R"("package_name":"com.tavro.nuvaline.scheduler",)"
                   "\"title\":\"\xE2\x9A\xA0\xEF\xB8\x8F Callback Due: Ravi\","
                   "\"body\":\"Demo \xE2\x80\xA2 Scheduled: 01/05 14:30 (say \\\"hi\\\")\","
                   R"("timestamp":"2024-05-01T14:30:00.000","is_read":false,)"
                   R"("category":"calls"})"));

    const PhoneNotificationModel link({ .id = QStringLiteral("hw_usb"),
        .timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC),
        .isRead = true,
        .category = QStringLiteral("system") });
    QCOMPARE(link.toJson(),
        QByteArray(R"({"id":"hw_usb","app_name":"","package_name":"","title":"","body":"",)"
                   R"("timestamp":"2024-05-01T09:00:00.000Z","is_read":true,)"
                   R"("category":"system"})"));
}

QTEST_GUILESS_MAIN(TestMessageModel)
#include "message_model_test.moc"
