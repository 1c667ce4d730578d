// Recordings (upload limits, audio check, streaming back to the owner only, transcription) and
// messages queued on the simulated phone.
#include "api_client.h"
#include "crm_server_process.h"
#include "recording_fixtures.h"

#include <QDirIterator>
#include <QtEndian>
#include <QtTest>

using namespace tavro::test;

namespace {

// Builds the upload form in a fixed order: call id, then consent, then audio. The refusal cases
// depend on that order, since removeFirst drops the call id and removeLast drops the audio part.
// The two empty braces on the text parts are the file name and content type. Consent defaults to
// "1". The audio always goes as a file part typed application/octet-stream, so the declared type
// alone cannot tell audio from text or PDF.
QList<MultipartField> uploadForm(int callId, const QByteArray &audio,
    const QString &fileName = QStringLiteral("call.wav"),
    const QByteArray &consent = QByteArrayLiteral("1"))
{
    return { { QStringLiteral("call_attempt_id"), QByteArray::number(callId), {}, {} },
        { QStringLiteral("employee_consent"), consent, {}, {} },
        { QStringLiteral("audio_file"), audio, fileName,
            QByteArrayLiteral("application/octet-stream") } };
}

} // namespace

// QtTest runs these private slots once each, in declaration order. They all share one server
// process and one logged-in client, so calls, recordings and messages build up across cases.
// storedFilesAreOwnerOnly is declared last so that earlier cases have already written files into
// the server's folder.
class ServerRecordingsMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void uploadStreamsBackByteIdenticalToTheOwnerOnly();
    void uploadRefusals_data();
    void uploadRefusals();
    void recordingOverFiftyMegabytesIsRefused();
    void transcribeAnswersStoredTextOrUnavailable();
    void smsIsQueuedThenDelivered();
    void attachmentGoesAsMultipart();
    void messageRefusals_data();
    void messageRefusals();
    void multipartTextIsStoredAsSentOrRefused_data();
    void multipartTextIsStoredAsSentOrRefused();
    void templatesAndScriptsCarryPlaceholdersAndObjections();
    void storedFilesAreOwnerOnly();

private:
    // Each case that uploads starts its own call, so has_recording on one call is never affected
    // by another case's upload.
    int newCall();
    // Reads has_recording from the call status. A missing key or failed request also reads as
    // false, which is why the first case checks both false before upload and true after it.
    bool hasRecording(int callId);

    // Started by initTestCase and kept for the whole run.
    CrmServerProcess _server { CrmServerProcess::Options { .relayStepMs = 60 } };
    // Created only after the server has started, because it needs the server's base URL.
    std::unique_ptr<ApiClient> _client;
};

void ServerRecordingsMessagesTest::initTestCase()
{
    // QVERIFY returns on failure, so no client is built if the server did not start.
    QVERIFY(_server.start());
    _client = std::make_unique<ApiClient>(_server.baseUrl());
    // Every later call through _client relies on this session as the owning agent.
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
}

int ServerRecordingsMessagesTest::newCall()
{
    // Delegates to the shared fixture, so a new call has no recording yet (checked at the start of
    // the first case).
    return startCallWithoutPhoneRecording(*_client);
}

bool ServerRecordingsMessagesTest::hasRecording(int callId)
{
    return _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
        .data()
        .value(QStringLiteral("has_recording"))
        .toBool();
}

void ServerRecordingsMessagesTest::uploadStreamsBackByteIdenticalToTheOwnerOnly()
{
    const int callId = newCall();
    QVERIFY(callId > 0);
    QVERIFY(!hasRecording(callId));

    // The file name has parent-directory segments, backslashes and a space. The upload must still
    // succeed, and the reply must give a stream URL under the recordings API.
    const QByteArray audio = wav(48000);
    const ApiReply uploaded = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
        uploadForm(callId, audio, QStringLiteral("..\\..\\evil name.wav")));
    // Accepts either 200 or 201 and prints the reply body if neither comes back.
    QVERIFY2(uploaded.status == 201 || uploaded.status == 200, uploaded.body.constData());
    const QJsonObject recording = uploaded.data();
    // file_size must equal the exact byte count sent.
    QCOMPARE(recording.value(QStringLiteral("file_size")).toInt(), audio.size());
    QCOMPARE(recording.value(QStringLiteral("duration")).toInt(), 3);
    const QString streamUrl = recording.value(QStringLiteral("stream_url")).toString();
    QVERIFY(streamUrl.startsWith(QStringLiteral("/api/v1/recordings/")));

    QVERIFY(hasRecording(callId));

    // stream_url is a server-relative path, which the client resolves against its base URL.
    const ApiReply stream = _client->get(streamUrl);
    QCOMPARE(stream.status, 200);
    QCOMPARE(stream.contentType, QByteArrayLiteral("audio/wav"));
    // The streamed bytes must be byte-for-byte identical to the upload, and the content type must
    // be audio/wav.
    QVERIFY(stream.body == audio);

    // A client that never logged in gets 401.
    ApiClient anonymous(_server.baseUrl());
    QCOMPARE(anonymous.get(streamUrl).status, 401);
    // A second logged-in agent gets 404 rather than a permission error. The body must not contain
    // the audio signature, so no recording bytes appear in the refusal.
    ApiClient other(_server.baseUrl());
    other.login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword());
    const ApiReply foreign = other.get(streamUrl);
    QCOMPARE(foreign.status, 404);
    QVERIFY(!foreign.body.contains("RIFF"));

    // Demo recordings are real audio files too.
    const QJsonArray recordings = _client->get(QStringLiteral("/api/v1/leads/1"))
                                      .data()
                                      .value(QStringLiteral("recordings"))
                                      .toArray();
    // Lead 1 is expected to come with seeded recordings.
    QVERIFY(!recordings.isEmpty());
    const ApiReply demoAudio = _client->get(
        recordings.first().toObject().value(QStringLiteral("stream_url")).toString());
    QCOMPARE(demoAudio.status, 200);
    // The seeded file must start with the RIFF signature, and its length must match the reported
    // file_size.
    QVERIFY(demoAudio.body.startsWith("RIFF"));
    QCOMPARE(demoAudio.body.size(),
        recordings.first().toObject().value(QStringLiteral("file_size")).toInt());
}

// Each row names a branch in uploadRefusals by "kind" and gives the HTTP status it must produce.
void ServerRecordingsMessagesTest::uploadRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("text file named .wav") << "text" << 415;
    QTest::newRow("pdf") << "pdf" << 415;
    QTest::newRow("no consent") << "consent" << 422;
    QTest::newRow("no call id") << "nocall" << 422;
    QTest::newRow("another agent's call") << "foreign" << 404;
    QTest::newRow("no audio part") << "noaudio" << 422;
    QTest::newRow("json instead of multipart") << "json" << 415;
    QTest::newRow("multipart without closing boundary") << "broken" << 400;
}

void ServerRecordingsMessagesTest::uploadRefusals()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    // A real call is created even for rows that omit or misuse the call id, so the final
    // hasRecording check has a call to inspect.
    const int callId = newCall();
    ApiReply reply;
    if (kind == QLatin1String("text")) {
        reply = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
            uploadForm(callId, QByteArray("hello, this is not audio at all")));
    } else if (kind == QLatin1String("pdf")) {
        reply = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
            uploadForm(callId, QByteArray("%PDF-1.7\n%...."), QStringLiteral("a.pdf")));
    } else if (kind == QLatin1String("consent")) {
        reply = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
            uploadForm(callId, wav(100), QStringLiteral("a.wav"), "0"));
    } else if (kind == QLatin1String("nocall")) {
        // Drops call_attempt_id, because uploadForm puts it first.
        QList<MultipartField> form = uploadForm(callId, wav(100));
        form.removeFirst();
        reply = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"), form);
    } else if (kind == QLatin1String("foreign")) {
        // A second agent uploads against the first agent's call and must get 404, the same answer
        // as for a missing call.
        ApiClient other(_server.baseUrl());
        other.login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword());
        reply = other.postMultipart(
            QStringLiteral("/api/v1/recordings/upload"), uploadForm(callId, wav(100)));
    } else if (kind == QLatin1String("noaudio")) {
        QList<MultipartField> form = uploadForm(callId, wav(100));
        // Drops audio_file, because uploadForm puts it last.
        form.removeLast();
        reply = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"), form);
    } else if (kind == QLatin1String("json")) {
        // A JSON body is refused with 415, not treated as an empty form.
        reply = _client->post(QStringLiteral("/api/v1/recordings/upload"),
            { { QStringLiteral("call_attempt_id"), callId } });
    } else {
        // The "broken" row and any unknown kind end here. The raw body ends after one part and has
        // no closing "--xyz--" delimiter.
        reply = _client->send("POST", QStringLiteral("/api/v1/recordings/upload"),
            "--xyz\r\nContent-Disposition: form-data; name=\"call_attempt_id\"\r\n\r\n5\r\n",
            "multipart/form-data; boundary=xyz");
    }
    // Every refusal must carry a non-empty message and leave the call without a recording.
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    QVERIFY(!hasRecording(callId));
}

// Uploads wav(52,428,800) and expects 413. It then uploads the same fixture 44 bytes shorter and
// expects 201, so the limit lies between those two sizes.
void ServerRecordingsMessagesTest::recordingOverFiftyMegabytesIsRefused()
{
    const int callId = newCall();
    const ApiReply reply = _client->postMultipart(
        QStringLiteral("/api/v1/recordings/upload"), uploadForm(callId, wav(50 * 1024 * 1024)));
    QCOMPARE(reply.status, 413);
    QVERIFY(!reply.message().isEmpty());
    // The refused upload stored nothing, so the second upload on the same call is the first
    // recording it gets.
    QVERIFY(!hasRecording(callId));
    // Just under the limit is fine.
    const ApiReply fits = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
        uploadForm(callId, wav(50 * 1024 * 1024 - 44)));
    QCOMPARE(fits.status, 201);
    // A ping after two bodies of about fifty megabytes checks that the server still answers.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/ping")).status, 200);
}

void ServerRecordingsMessagesTest::transcribeAnswersStoredTextOrUnavailable()
{
    const QJsonArray recordings = _client->get(QStringLiteral("/api/v1/leads/1"))
                                      .data()
                                      .value(QStringLiteral("recordings"))
                                      .toArray();
    // Keeps the id of the last seeded recording whose transcript_text is non-empty. An id of 0
    // means none was found.
    int transcribed = 0;
    for (const QJsonValue &value : recordings) {
        if (!value.toObject().value(QStringLiteral("transcript_text")).toString().isEmpty())
            transcribed = value.toObject().value(QStringLiteral("id")).toInt();
    }
    QVERIFY(transcribed > 0);
    // For a recording that already has a transcript, transcribe returns status completed with
    // text, a summary and at least one objection.
    const ApiReply stored
        = _client->post(QStringLiteral("/api/v1/recordings/%1/transcribe").arg(transcribed));
    QCOMPARE(stored.status, 200);
    QCOMPARE(stored.envelopeStatus(), QStringLiteral("success"));
    QCOMPARE(stored.data().value(QStringLiteral("transcription_status")).toString(),
        QStringLiteral("completed"));
    QVERIFY(!stored.data().value(QStringLiteral("transcript_text")).toString().isEmpty());
    QVERIFY(!stored.data().value(QStringLiteral("ai_summary")).toString().isEmpty());
    QVERIFY(!stored.data().value(QStringLiteral("ai_objections")).toArray().isEmpty());

    // A freshly uploaded recording has no stored transcript. Transcribe still answers 200, with
    // status unavailable, empty strings and no objections.
    const int callId = newCall();
    // If the upload fails, data() has no id and toInt yields 0. That makes the later status check
    // fail rather than crash.
    const int fresh = _client
                          ->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
                              uploadForm(callId, wav(1600)))
                          .data()
                          .value(QStringLiteral("id"))
                          .toInt();
    const ApiReply none
        = _client->post(QStringLiteral("/api/v1/recordings/%1/transcribe").arg(fresh));
    QCOMPARE(none.status, 200);
    QCOMPARE(none.data().value(QStringLiteral("transcription_status")).toString(),
        QStringLiteral("unavailable"));
    QCOMPARE(none.data().value(QStringLiteral("transcript_text")).toString(), QString());
    QCOMPARE(none.data().value(QStringLiteral("ai_summary")).toString(), QString());
    QVERIFY(none.data().value(QStringLiteral("ai_objections")).toArray().isEmpty());
    // An id that does not exist gives 404.
    QCOMPARE(_client->post(QStringLiteral("/api/v1/recordings/999999/transcribe")).status, 404);
}

void ServerRecordingsMessagesTest::smsIsQueuedThenDelivered()
{
    // The send is only queued. The server later marks the message delivered on its own.
    const ApiReply sent = _client->post(QStringLiteral("/api/v1/companion/sms"),
        { { QStringLiteral("phone"), QStringLiteral("+44 7700 900004") },
            { QStringLiteral("message"), QStringLiteral("Hi Hannah, quick follow-up.") },
            { QStringLiteral("channel"), QStringLiteral("sms") },
            { QStringLiteral("lead_id"), 4 } });
    QVERIFY2(sent.status == 200 || sent.status == 201, sent.body.constData());
    QCOMPARE(sent.data().value(QStringLiteral("status")).toString(), QStringLiteral("queued"));
    const int id = sent.data().value(QStringLiteral("id")).toInt();

    QJsonObject found;
    // Polls for at most 5000 ms. Each pass re-reads the history and overwrites found with the
    // newest copy of this message.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        for (const QJsonValue &item : _client->list(
                 QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"))) {
            if (item.toObject().value(QStringLiteral("id")).toInt() == id)
                found = item.toObject();
        }
        if (found.value(QStringLiteral("status")).toString() == QLatin1String("delivered"))
            break;
        // qWait runs the event loop for 20 ms between polls instead of blocking.
        QTest::qWait(20);
    }
    // If the deadline ran out first, found is empty or still queued, and this comparison fails.
    QCOMPARE(found.value(QStringLiteral("status")).toString(), QStringLiteral("delivered"));
    QCOMPARE(found.value(QStringLiteral("is_outgoing")).toBool(), true);
    QCOMPARE(
        found.value(QStringLiteral("phone_number")).toString(), QStringLiteral("+44 7700 900004"));
    // contact_name is filled from lead 4, and thread_id must equal the lead_id that was sent.
    QCOMPARE(
        found.value(QStringLiteral("contact_name")).toString(), QStringLiteral("Hannah Schmidt"));
    QCOMPARE(found.value(QStringLiteral("thread_id")).toInt(), 4);
    // timestamp must parse as ISO 8601 with milliseconds.
    QVERIFY(QDateTime::fromString(
        found.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs)
                .isValid());

    // Shapes the desktop insists on: integers, texts, and a boolean direction.
    for (const QJsonValue &value :
        _client->list(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"))) {
        const QJsonObject item = value.toObject();
        QVERIFY(item.value(QStringLiteral("id")).isDouble());
        QVERIFY(item.value(QStringLiteral("thread_id")).isDouble());
        for (const char *key : { "contact_name", "phone_number", "body", "status", "channel" })
            QVERIFY2(item.value(QLatin1String(key)).isString(), key);
        QVERIFY(item.value(QStringLiteral("is_outgoing")).isBool());
    }
}

void ServerRecordingsMessagesTest::attachmentGoesAsMultipart()
{
    // A PDF signature followed by 2000 filler bytes.
    const QByteArray pdf = QByteArray("%PDF-1.4 brochure ") + QByteArray(2000, 'x');
    // Multipart carries lead_id as the text "5", where the JSON route sends a number.
    const ApiReply sent = _client->postMultipart(QStringLiteral("/api/v1/companion/sms"),
        { { QStringLiteral("phone"), "+44 7700 900005", {}, {} },
            { QStringLiteral("message"), "Brochure attached", {}, {} },
            { QStringLiteral("channel"), "whatsapp_business", {}, {} },
            { QStringLiteral("lead_id"), "5", {}, {} },
            { QStringLiteral("attachment"), pdf,
                QStringLiteral("C:\\Users\\agent\\Brochure 2024.pdf"), "application/pdf" } });
    QVERIFY2(sent.status == 201, sent.body.constData());
    // Only the last segment of the Windows-style client path is kept as attachment_name.
    QCOMPARE(sent.data().value(QStringLiteral("attachment_name")).toString(),
        QStringLiteral("Brochure 2024.pdf"));
    QCOMPARE(sent.data().value(QStringLiteral("channel")).toString(),
        QStringLiteral("whatsapp_business"));

    // A file pushed to the agent's own phone, caption only.
    const ApiReply own = _client->postMultipart(QStringLiteral("/api/v1/companion/sms"),
        { { QStringLiteral("phone"), "SELF_DEVICE", {}, {} },
            { QStringLiteral("message"), "", {}, {} },
            { QStringLiteral("channel"), "file", {}, {} },
            { QStringLiteral("attachment"), pdf, QStringLiteral("notes.pdf"), {} } });
    QCOMPARE(own.status, 201);
}

void ServerRecordingsMessagesTest::messageRefusals_data()
{
    // Bodies are raw bytes so that wrong JSON types and malformed JSON can be sent.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown channel")
        << QByteArray(R"({"phone":"+447700900004","message":"x","channel":"pigeon"})") << 422;
    QTest::newRow("no phone") << QByteArray(R"({"message":"x","channel":"sms"})") << 422;
    QTest::newRow("phone is words") << QByteArray(R"({"phone":"my friend","message":"x"})") << 422;
    QTest::newRow("own phone for sms")
        << QByteArray(R"({"phone":"SELF_DEVICE","message":"x","channel":"sms"})") << 422;
    QTest::newRow("empty message")
        << QByteArray(R"({"phone":"+447700900004","message":"  "})") << 422;
    QTest::newRow("message as number")
        << QByteArray(R"({"phone":"+447700900004","message":12})") << 422;
    // Builds a message of 2100 'a' characters, which must exceed the server's length limit.
    QTest::newRow("too long") << QByteArray(R"({"phone":"+447700900004","message":")")
            + QByteArray(2100, 'a')
            + "\"}" << 422;
    QTest::newRow("another agent's lead")
        << QByteArray(R"({"phone":"+447700900004","message":"x","lead_id":60})") << 404;
    // Truncated JSON gives 400, while valid JSON with bad values gives 422.
    QTest::newRow("broken json") << QByteArray(R"({"phone":)") << 400;
}

// Counts the history before and after to prove a refused message is never queued.
void ServerRecordingsMessagesTest::messageRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const int before
        = _client->list(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"))
              .size();
    // Sends the raw bytes unchanged through the client's generic send.
    const ApiReply reply = _client->send("POST", QStringLiteral("/api/v1/companion/sms"), body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    QCOMPARE(_client->list(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"))
                 .size(),
        before);
}

// Each row replaces one text field with raw bytes and says whether a refusal is expected. A
// non-empty fileName sends that field as a file part.
void ServerRecordingsMessagesTest::multipartTextIsStoredAsSentOrRefused_data()
{
    QTest::addColumn<QString>("route"); // "sms" (with an attachment) or "upload"
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("fileName"); // set: the field is sent as a file part of that name
    QTest::newRow("sms message with NUL")
        << "sms"
        << "message" << QByteArray("Hi\0there", 8) << true << QString();
    QTest::newRow("sms message in latin-1")
        << "sms"
        << "message" << QByteArray("Caf\xe9 au lait") << true << QString();
    QTest::newRow("sms message with encoded surrogate")
        << "sms"
        << "message" << QByteArray("a\xed\xa0\x80z") << true << QString();
    QTest::newRow("sms message cut short")
        << "sms"
        << "message" << QByteArray("ok \xe2\x82") << true << QString();
    QTest::newRow("sms phone with stray byte")
        << "sms"
        << "phone" << QByteArray("+44 7700 900005\x80") << true << QString();
    QTest::newRow("sms channel with NUL")
        << "sms"
        << "channel" << QByteArray("sms\0", 4) << true << QString();
    QTest::newRow("sms lead id overlong")
        << "sms"
        << "lead_id" << QByteArray("5\xc0\xaf") << true << QString();
    // This row and the UTF-8 file-part row are the only ones accepted. In both, the stored text
    // must read back as the exact bytes sent.
    QTest::newRow("sms message in UTF-8")
        << "sms"
        << "message" << QByteArray("Gr\xc3\xbc\xc3\x9f\x65 \xf0\x9f\x98\x80") << false << QString();
    // The upload branch expects 422 regardless of the refused column, so every upload row is
    // marked refused.
    QTest::newRow("upload call id with NUL")
        << "upload"
        << "call_attempt_id" << QByteArray("\0", 1) << true << QString();
    QTest::newRow("upload consent not UTF-8")
        << "upload"
        << "employee_consent" << QByteArray("1\xff") << true << QString();
    // A text field read as text is checked as text, whether or not it came with a file name.
    QTest::newRow("sms message in latin-1, sent as a file")
        << "sms"
        << "message" << QByteArray("Caf\xe9 au lait") << true << QStringLiteral("note.txt");
    QTest::newRow("sms message in UTF-8, sent as a file")
        << "sms"
        << "message" << QByteArray("Gr\xc3\xbc\xc3\x9f\x65") << false << QStringLiteral("note.txt");
    QTest::newRow("upload consent not UTF-8, sent as a file")
        << "upload"
        << "employee_consent" << QByteArray("1\xff") << true << QStringLiteral("consent.txt");
}

void ServerRecordingsMessagesTest::multipartTextIsStoredAsSentOrRefused()
{
    QFETCH(QString, route);
    QFETCH(QString, field);
    QFETCH(QByteArray, value);
    QFETCH(bool, refused);
    QFETCH(QString, fileName);
    // Builds the error text from the field name with underscores as spaces. For example,
    // call_attempt_id gives "The call attempt id field must be plain text without NUL characters."
    const QString expected
        = QStringLiteral("The %1 field must be plain text without NUL characters.")
              .arg(QString(field).replace(QLatin1Char('_'), QLatin1Char(' ')));
    // Re-fetches the history on each call, so later calls see rows added after the earlier ones.
    const auto history = [this] {
        return _client->list(
            QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"));
    };

    if (route == QLatin1String("upload")) {
        const int callId = newCall();
        QList<MultipartField> form = uploadForm(callId, wav(100));
        // Replaces the value and file name of the matching part. An empty fileName keeps it a
        // plain text part.
        for (MultipartField &part : form) {
            if (part.name == field) {
                part.value = value;
                part.fileName = fileName;
            }
        }
        const ApiReply reply
            = _client->postMultipart(QStringLiteral("/api/v1/recordings/upload"), form);
        QCOMPARE(reply.status, 422);
        QCOMPARE(reply.message(), expected);
        // The errors object must hold exactly one key, the field under test, with the single
        // expected message.
        QCOMPARE(reply.json().value(QStringLiteral("errors")).toObject(),
            QJsonObject({ { field, QJsonArray { expected } } }));
        QVERIFY(!hasRecording(callId));
        return;
    }

    // The attachment's bytes are binary and must pass as they are, NUL and all.
    const QByteArray attachment("%PDF-1.4 \0\xff\xfe\xc0\x80 brochure", 23);
    // QMap iterates in key order, so the form is sent as channel, lead_id, message, phone, then
    // the attachment.
    QMap<QString, QByteArray> texts { { QStringLiteral("phone"), "+44 7700 900005" },
        { QStringLiteral("message"), "Brochure attached" }, { QStringLiteral("channel"), "sms" },
        { QStringLiteral("lead_id"), "5" } };
    // Overwrites the default for the field under test.
    texts.insert(field, value);
    QList<MultipartField> form;
    for (auto text = texts.cbegin(); text != texts.cend(); ++text)
        form.append({ text.key(), text.value(), text.key() == field ? fileName : QString(), {} });
    form.append({ QStringLiteral("attachment"), attachment, QStringLiteral("brochure.pdf"),
        "application/pdf" });
    const qsizetype before = history().size();
    const ApiReply reply = _client->postMultipart(QStringLiteral("/api/v1/companion/sms"), form);
    if (!refused) {
        QVERIFY2(reply.status == 201, reply.body.constData());
        // Assumes the newest message is last in the history. Re-encoding the stored string to
        // UTF-8 must give back the raw bytes sent.
        QCOMPARE(history().last().toObject().value(field).toString().toUtf8(), value);
        return;
    }
    QCOMPARE(reply.status, 422);
    QCOMPARE(reply.message(), expected);
    QCOMPARE(reply.json().value(QStringLiteral("errors")).toObject(),
        QJsonObject({ { field, QJsonArray { expected } } }));
    QCOMPARE(history().size(), before);
    // lead_id rows have no JSON counterpart here, because the JSON body below sends lead_id as a
    // number.
    if (field != QLatin1String("lead_id")) {
        // The same answer as a JSON body with a NUL in that field.
        QJsonObject json;
        for (auto text = texts.cbegin(); text != texts.cend(); ++text)
            json.insert(text.key(), QString::fromLatin1(text.value()));
        json.insert(QStringLiteral("lead_id"), 5);
        // Puts a NUL into the field under test. The JSON route must give the same errors object as
        // the multipart route and queue nothing.
        json.insert(field, QStringLiteral("x") + QChar(0));
        const ApiReply asJson = _client->post(QStringLiteral("/api/v1/companion/sms"), json);
        QCOMPARE(asJson.status, 422);
        QCOMPARE(asJson.json().value(QStringLiteral("errors")),
            reply.json().value(QStringLiteral("errors")));
        QCOMPARE(history().size(), before);
    }
}

void ServerRecordingsMessagesTest::templatesAndScriptsCarryPlaceholdersAndObjections()
{
    const QJsonArray templates
        = _client->list(QStringLiteral("/api/v1/templates"), QStringLiteral("templates"));
    // Needs at least three templates, each with a name. At least one body must contain the
    // {first_name} placeholder.
    QVERIFY(templates.size() >= 3);
    bool placeholders = false;
    for (const QJsonValue &value : templates) {
        QVERIFY(!value.toObject().value(QStringLiteral("name")).toString().isEmpty());
        placeholders |= value.toObject()
                            .value(QStringLiteral("body"))
                            .toString()
                            .contains(QStringLiteral("{first_name}"));
    }
    QVERIFY(placeholders);
    const QJsonArray scripts
        = _client->list(QStringLiteral("/api/v1/scripts"), QStringLiteral("scripts"));
    QVERIFY(!scripts.isEmpty());
    // Only the first script is checked: its greeting has a placeholder brace, and its first
    // objection has both objection and response text.
    const QJsonObject script = scripts.first().toObject();
    QVERIFY(script.value(QStringLiteral("greeting")).toString().contains(QLatin1Char('{')));
    const QJsonObject objection
        = script.value(QStringLiteral("objections_json")).toArray().first().toObject();
    QVERIFY(!objection.value(QStringLiteral("objection")).toString().isEmpty());
    QVERIFY(!objection.value(QStringLiteral("response")).toString().isEmpty());
}

void ServerRecordingsMessagesTest::storedFilesAreOwnerOnly()
{
    // By now the server holds its database, recordings, an attachment and mail in its folder.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    int files = 0;
    int folders = 0;
    // Walks the server's data folder recursively, including hidden entries but not "." and "..".
    QDirIterator it(_server.dataDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Any stored entry open to group or others fails the check, and the failure message names
        // its path.
        QVERIFY2(!(entry.permissions() & others), qPrintable(entry.filePath()));
        (entry.isDir() ? folders : files) += 1;
    }
    // At least three files and two folders must exist, so the permission check did not pass over
    // an empty folder.
    QVERIFY(files >= 3);
    QVERIFY(folders >= 2);
}

// Runs without a GUI application object. The moc include is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(ServerRecordingsMessagesTest)
#include "server_recordings_messages_test.moc"
