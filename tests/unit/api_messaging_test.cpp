// Templates and scripts with their caches, template filling, and messages through the companion
// phone in both forms (JSON and multipart with an attachment).
#include "api_test_support.h"

using namespace tavro;
using namespace tavro::test;

namespace {

using Fetch = QCoro::Task<QList<QJsonObject>> (ApiService::*)();

// Lets one test body drive either cached list. It holds a pointer to the fetch method, a pointer
// to the ApiService member that keeps its cache, and the key under data that carries the list.
struct CachedList {
    Fetch fetch;
    QList<QJsonObject> ApiService::*cache;
    QString key;
};

// Any name other than "templates" selects the call scripts, so a misspelt row name would test
// scripts without any error.
CachedList cachedList(const QString &which)
{
    if (which == QLatin1String("templates"))
        return { &ApiService::fetchMessageTemplates, &ApiService::templates, which };
    return { &ApiService::fetchCallScripts, &ApiService::scripts, which };
}

} // namespace

// Covers message templates and call scripts with their caches, placeholder filling in templates,
// and sending through the companion phone either as JSON or as multipart with an attachment.
class ApiMessagingTest : public QObject {
    Q_OBJECT

private:
    ApiFixture _f;
    // Holds the attachment files written by the multipart test; the folder and its files last as
    // long as the test object.
    QTemporaryDir _files;

private slots:
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        _f.reset();
        _f.signIn();
    }

    void cachesSurviveFailures_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("second"); // how the second fetch goes
        QTest::addColumn<int>("count"); // what it returns and leaves cached
        // Each outcome runs once for templates and once for scripts, with the list name as the
        // prefix of the row name.
        for (const char *which : { "templates", "scripts" }) {
            QTest::addRow("%s: refreshed", which) << which << "ok" << 1;
            QTest::addRow("%s: 500 keeps cache", which) << which << "500" << 2;
            QTest::addRow("%s: HTML keeps cache", which) << which << "html" << 2;
            QTest::addRow("%s: time limit keeps cache", which) << which << "hang" << 2;
            QTest::addRow("%s: broken list keeps cache", which) << which << "broken" << 2;
            QTest::addRow("%s: no token, nothing sent", which) << which << "signed out" << 2;
            // An answer that parses but has no list is not treated as a failure: the cache is
            // emptied to 0.
            QTest::addRow("%s: answer without list empties it", which) << which << "no list" << 0;
        }
    }

    void cachesSurviveFailures()
    {
        QFETCH(QString, which);
        QFETCH(QString, second);
        QFETCH(int, count);
        // Picks the member pointers used below as api->*list.fetch and api->*list.cache.
        const CachedList list = cachedList(which);
        ApiService *api = _f.api();
        // The key is filled in with which, so the first answer carries two entries under
        // data.templates or data.scripts.
        const QByteArray first
            = QStringLiteral(R"({"data":{"%1":[{"name":"A","body":"Hi {name}"},{"name":"B"}]}})")
                  .arg(which)
                  .toUtf8();
        _f.server.enqueue(ScriptedResponse::json(200, first));
        // The first fetch must both return and cache the two entries before the second outcome is
        // tried.
        QCOMPARE(await((api->*list.fetch)()).size(), 2);
        QCOMPARE((api->*list.cache).size(), 2);

        // Each branch scripts one second answer. A 500, HTML, a hang past the time limit, and a
        // list holding the non-object "D" must all leave the cache alone. In the signed-out case
        // nothing is scripted and the token is cleared instead.
        if (second == QLatin1String("ok"))
            _f.server.enqueue(ScriptedResponse::json(
                200, QStringLiteral(R"({"data":{"%1":[{"name":"C"}]}})").arg(which).toUtf8()));
        else if (second == QLatin1String("500"))
            _f.server.enqueue(ScriptedResponse::json(500, "{}"));
        else if (second == QLatin1String("html"))
            _f.server.enqueue(ScriptedResponse::raw(200, "text/html", "<html/>"));
        else if (second == QLatin1String("hang"))
            _f.server.enqueue(ScriptedResponse::hang());
        else if (second == QLatin1String("broken"))
            _f.server.enqueue(ScriptedResponse::json(
                200, QStringLiteral(R"({"data":{"%1":[{"name":"C"},"D"]}})").arg(which).toUtf8()));
        else if (second == QLatin1String("no list"))
            _f.server.enqueue(ScriptedResponse::json(200, R"({"data":{}})"));
        else
            api->token.reset();
        // Counted from here so only the second fetch's requests are measured.
        const int requestsBefore = _f.server.requestCount();
        QCOMPARE(await((api->*list.fetch)()).size(), count);
        QCOMPARE((api->*list.cache).size(), count);
        // Without a token the fetch sends nothing at all, yet still returns the old cache.
        QCOMPARE(_f.server.requestCount() - requestsBefore,
            second == QLatin1String("signed out") ? 0 : 1);
        // Checking that the first entry is still A shows the old list was kept whole, not replaced
        // by part of the new one.
        if (count == 2)
            QCOMPARE((api->*list.cache).first().value("name").toString(), QStringLiteral("A"));
    }

    void renderTemplateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("lead"); // JSON; empty: no lead
        QTest::addColumn<QByteArray>("user"); // JSON; empty: no current user
        QTest::addColumn<QString>("expected");
        // Ann's lead and the agent together supply a value for every known placeholder.
        const QByteArray ann
            = R"({"id":5,"first_name":"Ann","last_name":"Lee","company":"Acme","phone":"+91 98765 43210"})";
        const QByteArray agent = R"({"name":"Amira Khan","phone":"+44 20 7946 0958"})";
        // With no lead and no user, the fallbacks are Customer for the first name, Executive for
        // the agent and "your team" for the company.
        QTest::newRow("no lead, no user")
            << "Hi {first_name}, {agent_name} from {company} here." << QByteArray() << QByteArray()
            << "Hi Customer, Executive from your team here.";
        QTest::newRow("every placeholder")
            << "{name}|{first_name}|{last_name}|{company}|{phone}|{agent_name}|{agent_phone}" << ann
            << agent << "Ann Lee|Ann|Lee|Acme|+91 98765 43210|Amira Khan|+44 20 7946 0958";
        // Without a lead the name still falls back to Customer, but last name, phone and agent
        // phone become empty.
        QTest::newRow("no lead: empty fillers")
            << "[{name}][{last_name}][{phone}][{agent_phone}]" << QByteArray() << QByteArray()
            << "[Customer][][][]";
        // An empty company gets the same fallback as a missing one.
        QTest::newRow("empty company")
            << "{company}" << QByteArray(R"({"first_name":"Bo","company":""})") << QByteArray()
            << "your team";
        QTest::newRow("lead without last name")
            << "{name}/{last_name}" << QByteArray(R"({"first_name":"Bo"})") << QByteArray()
            << "Bo/";
        // A name made only of digits is masked to its first two and last two digits, so 9876543210
        // becomes 98******10. {phone} keeps the digits in full.
        QTest::newRow("numbers masked in the name, raw in {phone}")
            << "{name} {phone}" << QByteArray(R"({"first_name":"9876543210","phone":"9876543210"})")
            << QByteArray() << "98******10 9876543210";
        // An agent name and phone given as JSON numbers are written as their decimal text.
        QTest::newRow("numeric agent values in text form")
            << "{agent_name} {agent_phone}" << QByteArray()
            << QByteArray(R"({"name":7,"phone":4420})") << "7 4420";
        // A user without a name still falls back to Executive.
        QTest::newRow("user without name")
            << "{agent_name}" << QByteArray() << QByteArray(R"({"phone":"1"})") << "Executive";
        // Every occurrence is replaced, matching is case-sensitive, and unknown placeholders such
        // as {city} stay as written.
        QTest::newRow("every occurrence, case-sensitive, unknown kept")
            << "{first_name} {first_name} {First_Name} {city}" << ann << QByteArray()
            << "Ann Ann {First_Name} {city}";
        // Trimming happens after filling: the empty last name leaves a trailing space, and that
        // space is trimmed too.
        QTest::newRow("trimmed") << "  \n Hello {last_name} "
                                 << QByteArray(R"({"first_name":"Bo"})") << QByteArray() << "Hello";
    }

    void renderTemplateText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, lead);
        QFETCH(QByteArray, user);
        QFETCH(QString, expected);
        // currentUser is set or cleared on each row, so a user left by an earlier row cannot fill
        // this one.
        if (!user.isEmpty())
            _f.api()->currentUser = jsonObject(user);
        else
            _f.api()->currentUser.reset();
        const std::optional<LeadModel> model
            = lead.isEmpty() ? std::nullopt : std::optional(LeadModel::fromJson(jsonObject(lead)));
        // renderTemplateText is checked directly; no request is involved.
        QCOMPARE(_f.api()->renderTemplateText(text, model), expected);
    }

    void attachmentGoesAsMultipart_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<qint64>("leadId"); // 0: none
        QTest::addColumn<QByteArray>("channel");
        // An sms with an attachment goes out on the whatsapp_business channel.
        QTest::newRow("sms becomes whatsapp")
            << "sms" << qint64(5) << QByteArray("whatsapp_business");
        QTest::newRow("whatsapp") << "whatsapp" << qint64(5) << QByteArray("whatsapp_business");
        // The file operation sends channel "file", and with no lead it sends no lead_id part.
        QTest::newRow("file, no lead") << "file" << qint64(0) << QByteArray("file");
    }

    // All three operations must post to the same companion sms path as multipart, with the same
    // fields and the file last.
    void attachmentGoesAsMultipart()
    {
        QFETCH(QString, op);
        QFETCH(qint64, leadId);
        QFETCH(QByteArray, channel);
        // The content mixes a NUL, a 0xff byte, CRLF and a line that looks like a boundary, so the
        // upload must be byte-exact.
        static const char raw[] = "%PDF-1.4\n\x00\xff binary \r\n--not-a-boundary\r\n";
        const QByteArray content(raw, sizeof raw - 1); // the NUL inside is part of the file
        // The file name holds double quotes and a non-ASCII letter, to check how the name is
        // written in the part header.
        const QString path
            = writeFile(_files.filePath(QStringLiteral("Price \"list\" é.pdf")), content);
        // A 0 in the row data means no lead, and the call then receives std::nullopt.
        const std::optional<qint64> lead = leadId ? std::optional(leadId) : std::nullopt;
        ApiService *api = _f.api();
        _f.server.enqueue(ScriptedResponse::json(
            201, R"({"status":"success","message":"Queued","data":{"id":8}})"));
        QVariantMap result;
        if (op == QLatin1String("sms"))
            result = await(
                api->sendSms(lead, "Our prices", "+447700900123", { .attachmentPath = path }));
        else if (op == QLatin1String("whatsapp"))
            result = await(api->sendWhatsAppViaPhone(lead, "Our prices", "+447700900123", path));
        else
            result = await(api->triggerFileOnPhone(path, lead, "Our prices", "+447700900123"));
        // The JSON answer comes back as a map with success true, the message copied and data as a
        // nested map.
        QCOMPARE(result,
            (QVariantMap { { "success", true }, { "message", "Queued" },
                { "data", QVariantMap { { "id", 8 } } } }));

        const RecordedRequest seen = _f.server.lastRequest();
        QCOMPARE(seen.target, QByteArray("/api/v1/companion/sms"));
        // Multipart requests still carry the bearer token and ask for JSON back.
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data"));
        const QList<MultipartPart> parts = seen.multipartParts();
        QStringList names;
        for (const MultipartPart &part : parts)
            names << QString::fromLatin1(part.name);
        // Parts come in a fixed order, with lead_id only when a lead is given and the attachment
        // always last.
        QCOMPARE(names,
            leadId ? QStringList({ "phone", "message", "channel", "lead_id", "attachment" })
                   : QStringList({ "phone", "message", "channel", "attachment" }));
        QCOMPARE(parts[0].data, QByteArray("+447700900123"));
        QCOMPARE(parts[1].data, QByteArray("Our prices"));
        QCOMPARE(parts[2].data, channel);
        if (leadId)
            QCOMPARE(parts[3].data, QByteArray("5"));
        QCOMPARE(parts.last().data, content);
        // Double quotes in the file name are percent-encoded as %22, while é is kept as UTF-8
        // bytes.
        QCOMPARE(parts.last().fileName, QStringLiteral("Price %22list%22 é.pdf").toUtf8());
        // A multipart send gets a deadline of 30000 ms, compared with 8000 ms for the JSON form
        // checked below.
        QCOMPARE(_f.api()->client()->lastSent()->deadline.count(), 30000);
    }

    void missingAttachmentFallsBackToJson_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("channel");
        QTest::newRow("no such file, file channel") << "/no/such/file.pdf"
                                                    << "file";
        QTest::newRow("no such file, sms stays sms") << "/no/such/file.pdf"
                                                     << "sms";
        // A path of only spaces counts as no attachment.
        QTest::newRow("spaces only") << "   "
                                     << "sms";
        // A folder is not a file, so it also falls back to JSON.
        QTest::newRow("a folder") << QDir::tempPath() << "whatsapp_business";
    }

    void missingAttachmentFallsBackToJson()
    {
        QFETCH(QString, path);
        QFETCH(QString, channel);
        // Lead id 0 is passed, so no lead_id appears in the body.
        await(_f.api()->sendSms(0, "Hi", "0123", { .channel = channel, .attachmentPath = path }));
        const RecordedRequest seen = _f.server.lastRequest();
        // The channel is kept exactly as given, "file" and "sms" included, so the switch from sms
        // to whatsapp_business happens only when a real file is attached.
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(seen.body,
            QStringLiteral(R"({"phone":"0123","message":"Hi","channel":"%1"})")
                .arg(channel)
                .toUtf8());
        QCOMPARE(_f.api()->client()->lastSent()->deadline.count(), 8000);
    }

    void sendResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("200 with data and message")
            << 200 << QByteArray(R"({"status":"success","message":"Sent","data":{"id":1}})")
            << QVariantMap { { "success", true }, { "message", "Sent" },
                   { "data", QVariantMap { { "id", 1 } } } };
        // A 201 with an empty object is still a success, with no message or data keys.
        QTest::newRow("201 bare") << 201 << QByteArray("{}") << QVariantMap { { "success", true } };
        QTest::newRow("refused with message")
            << 422 << QByteArray(R"({"message":"Companion app offline."})")
            << QVariantMap { { "success", false }, { "message", "Companion app offline." } };
        // A numeric message is turned into the text "5".
        QTest::newRow("refused, numeric message")
            << 429 << QByteArray(R"({"message":5})")
            << QVariantMap { { "success", false }, { "message", "5" } };
        QTest::newRow("refused without message")
            << 500 << QByteArray(R"({"status":"error"})") << QVariantMap { { "success", false } };
        // A body that is not an object gives only success false.
        QTest::newRow("refused with a list")
            << 422 << QByteArray(R"(["bad"])") << QVariantMap { { "success", false } };
        // An HTML answer is a failure even with status 200.
        QTest::newRow("HTML") << 200 << QByteArray("<html/>")
                              << QVariantMap { { "success", false } };
    }

    // Every row sends the same request; only how the answer maps to the result changes.
    void sendResults()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariantMap, expected);
        _f.server.enqueue(ScriptedResponse::json(status, body));
        QCOMPARE(await(_f.api()->sendSms(12, "Hello", "0123")), expected);
        // With no options, the channel defaults to sms and the positive lead id 12 is sent.
        QCOMPARE(_f.server.lastRequest().body,
            QByteArray(R"({"phone":"0123","message":"Hello","channel":"sms","lead_id":12})"));
    }

    void leadIdOnlyWhenPositive_data()
    {
        QTest::addColumn<qint64>("leadId"); // -1: none given
        QTest::addColumn<bool>("sent");
        QTest::newRow("none") << qint64(-1) << false;
        // Zero counts as no lead, just like a missing one.
        QTest::newRow("zero") << qint64(0) << false;
        QTest::newRow("positive") << qint64(3) << true;
    }

    void leadIdOnlyWhenPositive()
    {
        QFETCH(qint64, leadId);
        QFETCH(bool, sent);
        // A -1 in the row data maps to no lead given; 0 and 3 are passed through as values.
        await(_f.api()->sendSms(leadId < 0 ? std::nullopt : std::optional(leadId), "Hi", "0123"));
        QCOMPARE(_f.server.lastRequest().body.contains("lead_id"), sent);
    }

    void smsHistoryItems_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("items") << QByteArray(
            R"({"data":{"items":[{"id":1,"body":"Hi"},{"id":2}]}})")
                               << 2;
        QTest::newRow("no items") << QByteArray(R"({"data":{}})") << 0;
        QTest::newRow("no data") << QByteArray(R"({"status":"success"})") << 0;
        // A single null item empties the whole result, not just that item.
        QTest::newRow("an item not an object")
            << QByteArray(R"({"data":{"items":[{"id":1},null]}})") << 0;
    }

    // fetchSmsHistory reads data.items, giving 0 entries when items or data is missing.
    void smsHistoryItems()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        _f.server.enqueue(ScriptedResponse::json(200, body));
        QCOMPARE(await(_f.api()->fetchSmsHistory()).size(), count);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ApiMessagingTest)
#include "api_messaging_test.moc"
