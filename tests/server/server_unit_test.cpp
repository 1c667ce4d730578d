// The server's pure parts: date texts, multipart framing, audio recognition, phone and file name
// rules, stage derivation, one-time codes against a moved clock, and the schema steps.
#include "auth/one_time_codes.h"
#include "auth/reset_codes.h"
#include "auth/secrets.h"
#include "auth/user_records.h"
#include "base/date_text.h"
#include "base/json_writer.h"
#include "base/server_clock.h"
#include "base/server_options.h"
#include "domain/audio_format.h"
#include "domain/file_names.h"
#include "domain/records.h"
#include "domain/vocabulary.h"
#include "http/multipart_parser.h"
#include "storage/database.h"
#include "storage/migrations.h"
#include "stores/lead_store.h"
#include "stores/user_store.h"
#include "work/io_threads.h"
#include "work/worker_pool.h"

#include <QtTest>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

using namespace tavro::server;

class ServerUnitTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test, and the whole run stops if secrets cannot be set up.
    void initTestCase() { QVERIFY(initialiseSecrets()); }
    // Runs after every test and gives the server clock a null start, so a clock moved by one test
    // does not carry into the next.
    void cleanup() { ServerClock::startAt({}); }

    void clientDateTimes_data();
    void clientDateTimes();
    void momentsAreWrittenAsQtWritesThem_data();
    void momentsAreWrittenAsQtWritesThem();
    void momentsCarryTheirOffset();
    void multipartForms_data();
    void multipartForms();
    void multipartTextIsStoredAsSentOrFound_data();
    void multipartTextIsStoredAsSentOrFound();
    void audioIsRecognisedByItsBytes_data();
    void audioIsRecognisedByItsBytes();
    void generatedWavIsValid();
    void phones_data();
    void phones();
    void stageAfterOutcome_data();
    void stageAfterOutcome();
    void displayNames_data();
    void displayNames();
    void maskedEmails_data();
    void maskedEmails();
    void codesExpireAfterTenMinutes();
    void codesAreSingleUseAndNotStoredInClear();
    void resetCodesAnswerAlikeForAnyAddressAndLimitTheAsker_data();
    void resetCodesAnswerAlikeForAnyAddressAndLimitTheAsker();
    void leadPagesHoldTheLeadRecords();
    void workerPoolTakesLanesInTurn();
    void workerPoolLeavesAThreadForTheNetwork();
    void passwordChangeLeavesRetiredLockColumnsAlone();
    void tokensAndCodesLookRandom();
    void schemaMigratesOnceAndRefusesNewer();
    void commandLine_data();
    void commandLine();
    void jsonWriterEscapes_data();
    void jsonWriterEscapes();
};

// Text without a zone is read as local time, while "Z" and explicit offsets give UTC moments.
// Refused texts expect a null QDateTime.
void ServerUnitTest::clientDateTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime local(QDate(2024, 5, 1), QTime(14, 30), Qt::LocalTime);
    QTest::newRow("space form") << "2024-05-01 14:30:00" << local;
    QTest::newRow("iso with ms") << "2024-05-01T14:30:00.000" << local;
    QTest::newRow("iso no seconds") << "2024-05-01T14:30" << local;
    QTest::newRow("utc") << "2024-05-01T14:30:00Z"
                         << QDateTime(QDate(2024, 5, 1), QTime(14, 30), Qt::UTC);
    // 16:30:00.250 at +02:00 is 14:30:00.250 UTC.
    QTest::newRow("offset") << "2024-05-01T16:30:00.250+02:00"
                            << QDateTime(QDate(2024, 5, 1), QTime(14, 30, 0, 250), Qt::UTC);
    // The digits past milliseconds are dropped: .123456 becomes 123 ms.
    QTest::newRow("microseconds") << "2024-05-01T14:30:00.123456" << local.addMSecs(123);
    QTest::newRow("padded") << "  2024-05-01 14:30:00 " << local;
    // Feb 30 does not exist and hour 24 is out of range, so both are refused rather than rolled
    // over.
    QTest::newRow("impossible day") << "2024-02-30 10:00:00" << QDateTime();
    QTest::newRow("hour 24") << "2024-05-01 24:00:00" << QDateTime();
    QTest::newRow("words") << "tomorrow at ten" << QDateTime();
    // A date without a time is refused.
    QTest::newRow("date only") << "2024-05-01" << QDateTime();
    QTest::newRow("bad offset") << "2024-05-01T14:30:00+25:00" << QDateTime();
    // The text is well formed, but +22:00 lies beyond +14:00, so it is refused.
    QTest::newRow("offset beyond any zone") << "2024-05-01T14:30:00.250+22:00" << QDateTime();
    // "+1419" without a colon is 14:19, just past the +14:00 edge, and is refused.
    QTest::newRow("just past +14:00") << "2024-05-02T14:30+1419" << QDateTime();
    // 14:30 at +14:00 on 2 May is 00:30 UTC on the same day, the largest offset accepted.
    QTest::newRow("furthest zone")
        << "2024-05-02T14:30+14:00" << QDateTime(QDate(2024, 5, 2), QTime(0, 30), Qt::UTC);
    QTest::newRow("empty") << "" << QDateTime();
}

void ServerUnitTest::clientDateTimes()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = parseClientDateTime(text);
    QCOMPARE(parsed.isValid(), expected.isValid());
    // A text that is refused gives nothing at all, not a date that is merely invalid.
    QCOMPARE(parsed.isNull(), !expected.isValid());
    // Compared as milliseconds since the epoch, so only the instant counts, not whether the date
    // is held as local or UTC.
    if (expected.isValid())
        QCOMPARE(parsed.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

// Each row pairs a UTC moment with an offset in seconds, and isoMoment must write exactly what Qt
// writes for that instant and offset.
void ServerUnitTest::momentsAreWrittenAsQtWritesThem_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<int>("offset");
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    QTest::newRow("epoch") << at(1970, 1, 1, 0, 0, 0, 0) << 0;
    QTest::newRow("leap day, east") << at(2024, 2, 29, 23, 59, 59, 999) << 3600;
    // 22:30 UTC on 31 Dec 2023 at +5 h becomes 03:30 on 1 Jan 2024, so the year rolls over.
    QTest::newRow("into the next day") << at(2023, 12, 31, 22, 30, 0, 5) << 5 * 3600;
    // 01:00 UTC on 1 Mar 2021 at -5 h becomes 20:00 on 28 Feb.
    QTest::newRow("back a day, west") << at(2021, 3, 1, 1, 0, 0, 120) << -5 * 3600;
    // 19800 s is +05:30. The next row's offset is 12 h 45 min.
    QTest::newRow("half an hour") << at(2025, 7, 4, 12, 0, 0, 0) << 19800;
    QTest::newRow("three quarters") << at(2030, 10, 6, 8, 15, 30, 250) << 12 * 3600 + 45 * 60;
    QTest::newRow("far west") << at(2000, 1, 1, 0, 0, 0, 1) << -12 * 3600;
    // The year 2100 is not a leap year, so the day before 1 Mar is 28 Feb.
    QTest::newRow("century not leap") << at(2100, 3, 1, 0, 0, 0, 0) << 0;
    // This moment lies 1 ms before the epoch, a negative millisecond count.
    QTest::newRow("before 1970") << at(1969, 12, 31, 23, 59, 59, 999) << 0;
}

void ServerUnitTest::momentsAreWrittenAsQtWritesThem()
{
    QFETCH(QDateTime, moment);
    QFETCH(int, offset);
    const qint64 ms = moment.toMSecsSinceEpoch();
    QCOMPARE(isoMoment(ms, offset),
        QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset).toString(Qt::ISODateWithMs));
}

void ServerUnitTest::momentsCarryTheirOffset()
{
    const qint64 ms
        = QDateTime(QDate(2024, 5, 1), QTime(14, 30, 5, 7), Qt::UTC).toMSecsSinceEpoch();
    // With no offset given, the text still round-trips to the same millisecond, and 7 ms is
    // written zero-padded as ".007".
    const QString text = isoMoment(ms);
    QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
    QVERIFY(text.contains(QStringLiteral(".007")));
    // localDateTimeText writes local wall time to the second, with no milliseconds and no offset.
    QCOMPARE(localDateTimeText(
                 QDateTime(QDate(2024, 5, 1), QTime(9, 5), Qt::LocalTime).toMSecsSinceEpoch()),
        QStringLiteral("2024-05-01T09:05:00"));
    // A moment of 0 gives a null string rather than the epoch.
    QVERIFY(isoMomentOrNull(0).isNull());
}

void ServerUnitTest::multipartForms_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // A value of -1 means parsing must fail, and fileBody is then unused.
    QTest::addColumn<int>("parts"); // -1: refused
    QTest::addColumn<QByteArray>("fileBody");

    // The file bytes hold a CRLF, a "--notit" line that is not the boundary, a NUL and a 0xff
    // byte. The explicit size keeps every byte after the NUL, and none of them may end the part.
    const QByteArray binary("RIFF\r\n--notit\r\n\0\xff", 17);
    // The filename holds backslash-escaped quotes, which the parser must turn back into plain
    // quotes (checked at 507).
    const QByteArray form
        = "--AaB03x\r\nContent-Disposition: form-data; name=\"call_attempt_id\"\r\n\r\n12\r\n"
          "--AaB03x\r\nContent-Disposition: form-data; name=\"audio_file\"; filename=\"a "
          "\\\"b\\\".wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n"
        + binary + "\r\n--AaB03x--\r\n";
    QTest::newRow("two parts, binary file")
        << QByteArray("multipart/form-data; boundary=AaB03x") << form << 2 << binary;
    QTest::newRow("quoted boundary")
        << QByteArray("multipart/form-data; boundary=\"AaB03x\"") << form << 2 << binary;
    // Text before the first delimiter is skipped.
    QTest::newRow("preamble") << QByteArray("multipart/form-data; boundary=AaB03x")
                              << ("ignored preamble\r\n" + form) << 2 << binary;
    // The part has an empty body, and the closing "--x--" has no line end after it, yet it is
    // still accepted.
    QTest::newRow("empty file") << QByteArray("multipart/form-data; boundary=x")
                                << QByteArray(
                                       "--x\r\nContent-Disposition: form-data; "
                                       "name=\"audio_file\"; filename=\"e.wav\"\r\n\r\n\r\n--x--")
                                << 1 << QByteArray();
    // A body that stops without the closing delimiter is refused, not accepted as truncated.
    QTest::newRow("no closing delimiter")
        << QByteArray("multipart/form-data; boundary=x")
        << QByteArray("--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue") << -1
        << QByteArray();
    // A part whose Content-Disposition has no name refuses the whole form.
    QTest::newRow("part without name")
        << QByteArray("multipart/form-data; boundary=x")
        << QByteArray("--x\r\nContent-Disposition: form-data\r\n\r\nv\r\n--x--") << -1
        << QByteArray();
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << form << -1 << QByteArray();
    QTest::newRow("not multipart") << QByteArray("application/json") << form << -1 << QByteArray();
    // Part headers padded with 9000 spaces and no blank line are refused.
    QTest::newRow("headers never end")
        << QByteArray("multipart/form-data; boundary=x")
        << ("--x\r\nContent-Disposition: form-data; name=\"a\"" + QByteArray(9000, ' ')) << -1
        << QByteArray();
    // A delimiter followed directly by other bytes, neither a line end nor "--", is refused.
    QTest::newRow("garbage after delimiter") << QByteArray("multipart/form-data; boundary=x")
                                             << QByteArray("--xjunk") << -1 << QByteArray();
}

// Each accepted row holds an audio_file part. Only the two-part rows also carry the text field and
// the file's name and type.
void ServerUnitTest::multipartForms()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, parts);
    QFETCH(QByteArray, fileBody);
    const std::optional<MultipartForm> parsed = parseMultipartForm(contentType, body);
    QCOMPARE(parsed.has_value(), parts >= 0);
    if (!parsed)
        return;
    QCOMPARE(parsed->parts.size(), parts);
    const MultipartPart *file = parsed->part(QStringLiteral("audio_file"));
    QVERIFY(file);
    QVERIFY(file->isFile());
    QCOMPARE(file->body, fileBody);
    if (parts == 2) {
        QCOMPARE(parsed->text(QStringLiteral("call_attempt_id")), QStringLiteral("12"));
        QCOMPARE(file->fileName, QStringLiteral("a \"b\".wav"));
        QCOMPARE(file->contentType, QByteArrayLiteral("audio/wav"));
    }
}

// Plain means valid UTF-8 with no NUL byte. The true rows include the largest code point U+10FFFF,
// a noncharacter, a leading byte order mark, and U+D7FF, the last code point before the
// surrogates.
void ServerUnitTest::multipartTextIsStoredAsSentOrFound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plain");
    QTest::newRow("ascii") << QByteArray("+44 7700 900123") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("accents and emoji")
        << QByteArray("Gr\xc3\xbc\xc3\x9f\x65 \xf0\x9f\x98\x80") << true;
    QTest::newRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("noncharacter") << QByteArray("\xef\xbf\xbe") << true;
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbfhi") << true;
    QTest::newRow("last before surrogates") << QByteArray("\xed\x9f\xbf") << true;
    QTest::newRow("NUL") << QByteArray("Ann\0a", 5) << false;
    QTest::newRow("NUL at the end") << QByteArray("Ann\0", 4) << false;
    QTest::newRow("latin-1 byte") << QByteArray("Caf\xe9") << false;
    QTest::newRow("stray continuation") << QByteArray("a\x80z") << false;
    QTest::newRow("cut short at the end") << QByteArray("ok \xe2\x82") << false;
    QTest::newRow("cut short before ascii") << QByteArray("\xe2\x82z") << false;
    // Overlong forms, encoded surrogates, code points past U+10FFFF and five-byte lead bytes all
    // fail, even where a lenient decoder might accept them.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong NUL") << QByteArray("\xc0\x80") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("five-byte lead") << QByteArray("\xf8\x88\x80\x80\x80") << false;
    QTest::newRow("ff") << QByteArray("\xff\xfe") << false;
}

void ServerUnitTest::multipartTextIsStoredAsSentOrFound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plain);
    QCOMPARE(isPlainText(bytes), plain);
    // What "plain" promises: read as text and written back, the bytes are the same (a NUL would
    // cut the stored text short). A leading byte order mark marks the encoding and is not text.
    if (plain)
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(),
            bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes);
    else
        QVERIFY(bytes.contains('\0') || QString::fromUtf8(bytes).toUtf8() != bytes);

    // In a form, only the fields named count, with or without a file name (a field read as text
    // is text however it was sent); a part nobody reads as text is its own business.
    const QByteArray body = "--x\r\nContent-Disposition: form-data; name=\"ok\"\r\n\r\nfine\r\n"
                            "--x\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n"
        + bytes
        + "\r\n--x\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n\r\n"
        + bytes + "\r\n--x--\r\n";
    const std::optional<MultipartForm> form
        = parseMultipartForm("multipart/form-data; boundary=x", body);
    QVERIFY(form);
    // The note part keeps its exact bytes whether or not they are plain. Plainness only affects
    // the firstAlteredText reports.
    QCOMPARE(form->part(QStringLiteral("note"))->body, bytes);
    // Names are checked in the order given: "missing" is absent and skipped, "ok" is plain, so
    // when the bytes are not plain the answer is "note", which comes before "file".
    QCOMPARE(form->firstAlteredText({ QStringLiteral("missing"), QStringLiteral("ok"),
                 QStringLiteral("note"), QStringLiteral("file") }),
        plain ? QString() : QStringLiteral("note"));
    // With "note" left out of the list, the file part holding the same bytes is reported, because
    // a listed part counts even though it has a filename.
    QCOMPARE(form->firstAlteredText({ QStringLiteral("ok"), QStringLiteral("file") }),
        plain ? QString() : QStringLiteral("file"));
    QCOMPARE(form->firstAlteredText({ QStringLiteral("ok") }), QString());
}

// Formats are known by their leading bytes. The 16 zero bytes of padding make each head long
// enough to check.
void ServerUnitTest::audioIsRecognisedByItsBytes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("mime");
    const QByteArray pad(16, '\0');
    QTest::newRow("wav") << (QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) + pad) << "audio/wav";
    QTest::newRow("mp3 id3") << (QByteArray("ID3\x04") + pad) << "audio/mpeg";
    QTest::newRow("mp3 frame") << (QByteArray("\xff\xfb\x90\x00", 4) + pad) << "audio/mpeg";
    QTest::newRow("aac adts") << (QByteArray("\xff\xf1\x50\x80", 4) + pad) << "audio/aac";
    QTest::newRow("m4a") << (QByteArray("\0\0\0\x20"
                                        "ftypM4A ",
                                 12)
        + pad) << "audio/mp4";
    QTest::newRow("3gp") << (QByteArray("\0\0\0\x18"
                                        "ftyp3gp4",
                                 12)
        + pad) << "audio/3gpp";
    QTest::newRow("ogg") << (QByteArray("OggS") + pad) << "audio/ogg";
    QTest::newRow("flac") << (QByteArray("fLaC") + pad) << "audio/flac";
    QTest::newRow("amr") << (QByteArray("#!AMR\n") + pad) << "audio/amr";
    QTest::newRow("webm") << (QByteArray("\x1a\x45\xdf\xa3", 4) + pad) << "audio/webm";
    // A RIFF header whose form type is AVI rather than WAVE is not audio.
    QTest::newRow("riff but avi") << (QByteArray("RIFF\x10\0\0\0AVI LIST", 16) + pad) << QString();
    QTest::newRow("pdf") << (QByteArray("%PDF-1.7") + pad) << QString();
    QTest::newRow("text") << QByteArray("hello world, not audio") << QString();
    // Four bytes are too few to tell even a RIFF file, so no format is returned.
    QTest::newRow("too short") << QByteArray("RIFF") << QString();
}

void ServerUnitTest::audioIsRecognisedByItsBytes()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, mime);
    const std::optional<AudioFormat> format = sniffAudio(head);
    // No format found compares as an empty MIME type.
    QCOMPARE(format ? format->mimeType : QString(), mime);
}

void ServerUnitTest::generatedWavIsValid()
{
    const QByteArray wav = makeToneWav(3);
    // 48044 bytes: a 44-byte header plus 3 s × 8000 samples per second × 2 bytes per sample.
    QCOMPARE(wav.size(), 44 + 3 * 8000 * 2);
    QCOMPARE(sniffAudio(wav)->extension, QStringLiteral("wav"));
    QCOMPARE(wavDurationSeconds(wav), 3);
    // Thirty bytes cannot hold the header, so the duration is 0.
    QCOMPARE(wavDurationSeconds(wav.left(30)), 0);
    QByteArray broken = wav;
    broken.replace(16, 4, QByteArray("\xff\xff\xff\x7f", 4)); // fmt chunk claims to be huge
    QCOMPARE(wavDurationSeconds(broken), 0);
    // A data chunk claiming 4 GB in a short file: the length is what the file holds.
    QByteArray claims = wav;
    // Bytes 40..43 are the data chunk size, here set to 0xffffffff. The duration comes from the
    // 48000 data bytes actually present, at 16000 bytes per second, which gives 3 s.
    claims.replace(40, 4, QByteArray("\xff\xff\xff\xff", 4));
    QCOMPARE(wavDurationSeconds(claims), 3);
    QByteArray tinyRate = claims;
    // Bytes 28..31 are the byte rate. At 1 byte per second, the 48000 data bytes give 48000 s, so
    // the rate from the header is used, not an assumed one.
    tinyRate.replace(28, 4, QByteArray("\x01\x00\x00\x00", 4)); // one byte per second
    QCOMPARE(wavDurationSeconds(tinyRate), 48000);
}

// Spaces, dashes, brackets and one leading plus are allowed. Five digits pass, while four and
// sixteen digits fail, and letters or a doubled plus are refused.
void ServerUnitTest::phones_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("plausible");
    QTest::newRow("uk") << "+44 7700 900123" << true;
    QTest::newRow("india") << "+91 98765-43210" << true;
    QTest::newRow("brackets") << "(020) 7946 0958" << true;
    QTest::newRow("five digits") << "12345" << true;
    QTest::newRow("four digits") << "1234" << false;
    QTest::newRow("sixteen digits") << "1234567890123456" << false;
    QTest::newRow("letters") << "0800 FLOWERS" << false;
    QTest::newRow("two plus") << "++447700900123" << false;
    QTest::newRow("own phone word") << "SELF_DEVICE" << false;
    QTest::newRow("empty") << "" << false;
}

void ServerUnitTest::phones()
{
    QFETCH(QString, phone);
    QFETCH(bool, plausible);
    QCOMPARE(isPlausiblePhone(phone), plausible);
}

// Each row gives the current stage, the call's disposition and the stage that must follow.
void ServerUnitTest::stageAfterOutcome_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("disposition");
    QTest::addColumn<QString>("expected");
    QTest::newRow("interested") << "new"
                                << "interested"
                                << "qualified";
    QTest::newRow("callback") << "contacted"
                              << "callback_requested"
                              << "in_progress";
    QTest::newRow("busy new") << "new"
                              << "busy"
                              << "contacted";
    QTest::newRow("no answer keeps") << "in_progress"
                                     << "no_answer"
                                     << "in_progress";
    QTest::newRow("not interested") << "qualified"
                                    << "not_interested"
                                    << "unqualified";
    QTest::newRow("wrong number") << "new"
                                  << "wrong_number"
                                  << "unqualified";
    // "dnc" and "converted" stay as they are whatever the disposition.
    QTest::newRow("dnc stays") << "dnc"
                               << "interested"
                               << "dnc";
    QTest::newRow("converted stays") << "converted"
                                     << "wrong_number"
                                     << "converted";
}

void ServerUnitTest::stageAfterOutcome()
{
    QFETCH(QString, stage);
    QFETCH(QString, disposition);
    QFETCH(QString, expected);
    QCOMPARE(tavro::server::stageAfterOutcome(stage, disposition), expected);
}

// Only the last path segment is kept, with either separator. Leading dots and control characters
// are dropped, an empty result becomes "attachment", and long names are cut to 120 characters.
void ServerUnitTest::displayNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "call.wav"
                           << "call.wav";
    QTest::newRow("windows path") << "C:\\Users\\a\\Rec 1.m4a"
                                  << "Rec 1.m4a";
    QTest::newRow("traversal") << "../../etc/passwd"
                               << "passwd";
    QTest::newRow("hidden") << "..hidden"
                            << "hidden";
    QTest::newRow("control chars") << QStringLiteral("a\u0000b\nc.wav") << "abc.wav";
    QTest::newRow("only dots") << ".."
                               << "attachment";
    QTest::newRow("empty") << ""
                           << "attachment";
    QTest::newRow("long") << QString(300, QLatin1Char('x')) << QString(120, QLatin1Char('x'));
}

void ServerUnitTest::displayNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safeDisplayName(name), expected);
}

// The first and last letters of the local part are kept around "***". With two letters or fewer
// only the first is kept, and an address without "@" becomes "***".
void ServerUnitTest::maskedEmails_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("masked");
    QTest::newRow("usual") << "otp.agent@tavro.test"
                           << "o***t@tavro.test";
    QTest::newRow("two letters") << "ab@x.io"
                                 << "a***@x.io";
    QTest::newRow("one letter") << "a@x.io"
                                << "a***@x.io";
    QTest::newRow("no at") << "nobody"
                           << "***";
}

void ServerUnitTest::maskedEmails()
{
    QFETCH(QString, email);
    QFETCH(QString, masked);
    QCOMPARE(maskEmail(email), masked);
}

namespace {

// A database with the schema and one agent.
struct CodeFixture {
    // The database is opened in memory, so each fixture starts from an empty, freshly migrated
    // database.
    Database db;
    // userId stays 0 if opening, migrating or inserting fails, and the tests that need the user
    // check it is above 0.
    qint64 userId = 0;
    CodeFixture()
    {
        QString error;
        if (db.open(QStringLiteral(":memory:"), &error) && migrateSchema(db, &error))
            userId = db.insert(QStringLiteral(
                                   "INSERT INTO users (email, name, password_hash, created_at) "
                                   "VALUES ('a@b.c', 'A', 'x', 0)"))
                         .value_or(0);
    }
};

} // namespace

void ServerUnitTest::codesExpireAfterTenMinutes()
{
    CodeFixture fixture;
    QVERIFY(fixture.userId > 0);
    OneTimeCodes codes(fixture.db);
    const QDateTime start = QDateTime::currentDateTime();
    // The server clock is pinned to a fixed start, so the issue time and each check time are set
    // exactly.
    ServerClock::startAt(start);
    const std::optional<IssuedCode> issued = codes.issue(fixture.userId, CodePurpose::Login);
    QVERIFY(issued);
    // Ten minutes and one second later the code is Expired.
    ServerClock::startAt(start.addSecs(10 * 60 + 1));
    QCOMPARE(codes.check(fixture.userId, CodePurpose::Login, issued->challengeToken, issued->code),
        CodeCheck::Expired);

    ServerClock::startAt(start);
    const std::optional<IssuedCode> fresh = codes.issue(fixture.userId, CodePurpose::Login);
    // The clock is moved back to the start before issuing a fresh code, and 9 min 50 s later that
    // code is still Accepted.
    ServerClock::startAt(start.addSecs(9 * 60 + 50));
    QCOMPARE(codes.check(fixture.userId, CodePurpose::Login, fresh->challengeToken, fresh->code),
        CodeCheck::Accepted);
}

void ServerUnitTest::codesAreSingleUseAndNotStoredInClear()
{
    CodeFixture fixture;
    OneTimeCodes loginCodes(fixture.db);
    ResetCodes codes(fixture.db);
    const QString email = QStringLiteral("a@b.c");
    const QString from = QStringLiteral("192.0.2.7");
    const std::optional<QString> reset = codes.issue(email, from);
    QVERIFY(reset);
    const QList<Row> rows = fixture.db.all(QStringLiteral("SELECT * FROM reset_codes"));
    QCOMPARE(rows.size(), 1);
    // No stored column of the reset row may contain the code as plain text.
    for (const QVariant &value : rows.first())
        QVERIFY(!value.toString().contains(*reset));
    // A login challenge is a different purpose: the reset code does not open it and vice versa.
    const std::optional<IssuedCode> login = loginCodes.issue(fixture.userId, CodePurpose::Login);
    // The two six-digit codes can match by chance, so the expected answer depends on whether they
    // are equal.
    QCOMPARE(loginCodes.check(fixture.userId, CodePurpose::Login, login->challengeToken, *reset),
        login->code == *reset ? CodeCheck::Accepted : CodeCheck::Wrong);
    if (login->code != *reset)
        QCOMPARE(codes.check(email, from, login->code), CodeCheck::Wrong);
    QCOMPARE(codes.check(email, from, QStringLiteral("12345")), CodeCheck::Wrong);
    QCOMPARE(codes.check(email, from, *reset), CodeCheck::Accepted);
    // A code already accepted is gone: using it again gives NotFound, not Accepted.
    QCOMPARE(codes.check(email, from, *reset), CodeCheck::NotFound);

    // Five wrong tries void it; after that even the right code is refused.
    const std::optional<QString> next = codes.issue(email, from);
    // The wrong guess is chosen so that it always differs from the issued code.
    const QString wrong
        = *next == QLatin1String("999999") ? QStringLiteral("000000") : QStringLiteral("999999");
    // Four wrong tries give Wrong, and the fifth gives TooManyAttempts. After that even the right
    // code gets TooManyAttempts.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(codes.check(email, from, wrong), CodeCheck::Wrong);
    QCOMPARE(codes.check(email, from, wrong), CodeCheck::TooManyAttempts);
    QCOMPARE(codes.check(email, from, *next), CodeCheck::TooManyAttempts);
}

void ServerUnitTest::resetCodesAnswerAlikeForAnyAddressAndLimitTheAsker_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("known account") << QStringLiteral("a@b.c");
    QTest::newRow("unknown account") << QStringLiteral("nobody@b.c");
}

void ServerUnitTest::resetCodesAnswerAlikeForAnyAddressAndLimitTheAsker()
{
    // Codes are kept by the e-mail address asked for, whether or not an account has it, so every
    // answer below is the same for both rows; and the limits go by the asker's address.
    QFETCH(QString, email);
    CodeFixture fixture;
    ResetCodes codes(fixture.db);
    const QString stranger = QStringLiteral("198.51.100.9");
    const QString owner = QStringLiteral("192.0.2.7");
    const QDateTime start = QDateTime::currentDateTime();
    ServerClock::startAt(start);

    // Without any code nothing is found; with one, the fifth wrong guess voids the stranger's
    // guessing (a code that happens to be 000001 would only shorten the walk).
    QCOMPARE(codes.check(email, stranger, QStringLiteral("000000")), CodeCheck::NotFound);
    QVERIFY(codes.issue(email, stranger));
    CodeCheck last = CodeCheck::Wrong;
    // Guesses 000001, 000002 and so on, at most kMaxWrongGuesses times, stopping early if a guess
    // is Accepted.
    for (int i = 0; i < ResetCodes::kMaxWrongGuesses && last == CodeCheck::Wrong; ++i)
        last = codes.check(email, stranger, QStringLiteral("00000%1").arg(i + 1));
    QVERIFY(last == CodeCheck::TooManyAttempts || last == CodeCheck::Accepted);
    // Five codes an hour from one address; the sixth is not made, for either kind of address.
    for (int i = 0; i < ResetCodes::kMaxCodesPerHour - 1; ++i)
        QVERIFY(codes.issue(email, stranger));
    QVERIFY(!codes.issue(email, stranger));

    // None of it stops the owner: her address still gets a code, and its guesses are her own.
    const std::optional<QString> ownCode = codes.issue(email, owner);
    QVERIFY(ownCode);
    QCOMPARE(codes.check(email, owner, *ownCode), CodeCheck::Accepted);

    // Codes last ten minutes.
    const std::optional<QString> late = codes.issue(email, owner);
    // Ten minutes and one second after the start, the owner's latest code is Expired.
    ServerClock::startAt(start.addSecs(10 * 60 + 1));
    QCOMPARE(codes.check(email, owner, *late), CodeCheck::Expired);
    // Resets the clock here as well, after the last check.
    ServerClock::startAt(QDateTime());
}

void ServerUnitTest::leadPagesHoldTheLeadRecords()
{
    // The lead list writes its page straight from the statement; each object must be the one
    // the lead's own record gives (nulls, campaign, text that needs escaping, times).
    CodeFixture fixture;
    QVERIFY(fixture.userId > 0);
    const std::optional<qint64> campaign = fixture.db.insert(
        QStringLiteral("INSERT INTO campaigns (name) VALUES ('Spring \"Renewals\"')"));
    QVERIFY(campaign);
    LeadStore leads(fixture.db);
    NewLead bare;
    bare.userId = fixture.userId;
    bare.firstName = QStringLiteral("Ann");
    bare.phone = QStringLiteral("+44 7700 900001");
    // This time ends in 007 ms, so the written times must keep their milliseconds.
    bare.createdAt = 1714571405007;
    bare.updatedAt = 1714571405007;
    NewLead full = bare;
    full.campaignId = *campaign;
    // The first name holds a backslash, quotes and U+0001, all of which need JSON escaping. Other
    // fields add non-ASCII text, a line break and an emoji.
    full.firstName = QStringLiteral("Zoë \\ \"Q\"\u0001");
    full.lastName = QStringLiteral("Ünal");
    full.email = QStringLiteral("z@example.com");
    full.company = QStringLiteral("Line\nbreak Ltd");
    full.category = QStringLiteral("vip");
    full.notes = QStringLiteral("😀 notes");
    full.status = QStringLiteral("interested");
    full.leadScore = 91;
    full.updatedAt = 1735689599999;
    QVERIFY(leads.insert(bare));
    QVERIFY(leads.insert(full));
    Records records(fixture.db);
    // With no stage given, both leads are listed.
    const std::optional<QByteArray> page = records.leadPageJson(fixture.userId, QString(), 10, 0);
    QVERIFY(page);
    const QJsonArray written = QJsonDocument::fromJson(*page).array();
    QCOMPARE(written.size(), 2);
    for (const QJsonValue &lead : written) {
        const qint64 id = lead.toObject().value(QStringLiteral("id")).toInteger();
        // Each listed object must equal the leadJson of that lead's own stored record, field for
        // field.
        QCOMPARE(lead.toObject(), Records::leadJson(*records.lead(fixture.userId, id)));
    }
    // Narrowed by stage, and paged.
    QCOMPARE(QJsonDocument::fromJson(
                 *records.leadPageJson(fixture.userId, QStringLiteral("interested"), 10, 0))
                 .array()
                 .size(),
        1);
    // With one lead per page at offset 1, exactly one lead is returned.
    QCOMPARE(QJsonDocument::fromJson(*records.leadPageJson(fixture.userId, QString(), 1, 1))
                 .array()
                 .size(),
        1);
}

void ServerUnitTest::workerPoolTakesLanesInTurn()
{
    // One lane's twenty jobs are queued before another lane's one: with one job at a time, the
    // other lane's job runs second, not twenty-first.
    IoThreads threads(2);
    // Two threads, but the pool runs at most one job at a time. Every job is queued before
    // threads.start(), so the order depends only on how the pool picks lanes.
    WorkerPool pool(threads, 1);
    std::mutex mutex;
    QByteArrayList order;
    for (int i = 0; i < 20; ++i) {
        pool.post("busy", [&] {
            QThread::msleep(1);
            const std::lock_guard lock(mutex);
            order.append("busy");
        });
    }
    pool.post("quiet", [&] {
        const std::lock_guard lock(mutex);
        order.append("quiet");
    });
    threads.start();
    QTRY_VERIFY([&] {
        const std::lock_guard lock(mutex);
        return order.size() == 21;
    }());
    const std::lock_guard lock(mutex);
    // The quiet lane's single job runs second, right after the first busy job.
    QCOMPARE(order.indexOf("quiet"), 1);
}

void ServerUnitTest::workerPoolLeavesAThreadForTheNetwork()
{
    // Three threads, at most two jobs at once: while slow jobs keep two busy, other work on the
    // threads (a connection's events) still runs at once, not after the jobs.
    IoThreads threads(3);
    // Three threads with at most two jobs running, so one thread stays free for other work posted
    // to the same io context.
    WorkerPool pool(threads, 2);
    std::atomic<int> running { 0 };
    std::atomic<int> most { 0 };
    std::atomic<int> done { 0 };
    for (int i = 0; i < 8; ++i) {
        pool.post(QByteArray::number(i), [&] {
            const int now = ++running;
            // Raises "most" to the current count of running jobs unless it is already higher. The
            // loop retries whenever another job changed "most" in between.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) { }
            QThread::msleep(100);
            --running;
            ++done;
        });
    }
    threads.start();
    QTRY_VERIFY(running == 2);
    std::atomic<int> doneWhenServed { -1 };
    // Posted directly to the io context, outside the pool, so it can run on the free third thread
    // while two jobs sleep.
    boost::asio::post(threads.io(), [&] { doneWhenServed = done.load(); });
    QTRY_VERIFY_WITH_TIMEOUT(doneWhenServed >= 0, 5000);
    // Served while the first jobs still ran (eight of 100 ms, two at a time).
    QVERIFY2(doneWhenServed <= 2, QByteArray::number(int(doneWhenServed)));
    QTRY_COMPARE_WITH_TIMEOUT(int(done), 8, 10000);
    // Two jobs never became three at once.
    QCOMPARE(int(most), 2);
}

void ServerUnitTest::passwordChangeLeavesRetiredLockColumnsAlone()
{
    // Sign-in throttling lives in memory; the old lock columns stay in stored databases but carry
    // nothing any more. Any write to them fails here.
    CodeFixture fixture;
    // Gives the retired columns known values, then adds a trigger that aborts any update of them,
    // so setPasswordHash fails if it writes either column.
    QVERIFY(fixture.db.run(
        QStringLiteral("UPDATE users SET failed_logins = 9, locked_until = 4102444800000")));
    QVERIFY(fixture.db.run(QStringLiteral(
        "CREATE TRIGGER retired_lock_columns BEFORE UPDATE OF failed_logins, locked_until "
        "ON users BEGIN SELECT RAISE(ABORT, 'retired column written'); END")));
    UserStore users(fixture.db);
    QVERIFY(users.setPasswordHash(fixture.userId, QStringLiteral("$argon2id$new")));
    // An id with no user row makes setPasswordHash return false.
    QVERIFY(!users.setPasswordHash(fixture.userId + 1, QStringLiteral("$argon2id$other")));
    const std::optional<Row> user
        = fixture.db.one(QStringLiteral("SELECT * FROM users WHERE id = ?"), { fixture.userId });
    QVERIFY(user);
    QCOMPARE(
        user->value(QStringLiteral("password_hash")).toString(), QStringLiteral("$argon2id$new"));
    // The retired columns still hold the values set at 963.
    QCOMPARE(user->value(QStringLiteral("failed_logins")).toInt(), 9);
    QCOMPARE(user->value(QStringLiteral("locked_until")).toLongLong(), 4102444800000LL);
}

void ServerUnitTest::tokensAndCodesLookRandom()
{
    QSet<QString> tokens;
    QSet<QString> codes;
    for (int i = 0; i < 200; ++i) {
        const QString token = randomToken();
        // Every token is 43 characters long and uses only letters, digits, "_" and "-".
        QCOMPARE(token.size(), 43);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(token).hasMatch());
        tokens.insert(token);
        const QString code = randomSixDigitCode();
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());
        codes.insert(code);
    }
    QCOMPARE(tokens.size(), 200);
    // Up to ten repeats among 200 six-digit codes are tolerated, since repeats can happen by
    // chance.
    QVERIFY(codes.size() > 190);
    QCOMPARE(tokenHash(QStringLiteral("abc")).size(), 64);
    const std::optional<QString> hash = hashPassword(QStringLiteral("pässword 1"));
    QVERIFY(hash && hash->startsWith(QStringLiteral("$argon2id$")));
    QVERIFY(verifyPassword(*hash, QStringLiteral("pässword 1")));
    // Verification fails for a text that differs only in "ä" versus "a", and for an empty stored
    // hash.
    QVERIFY(!verifyPassword(*hash, QStringLiteral("password 1")));
    QVERIFY(!verifyPassword(QString(), QStringLiteral("x")));
}

void ServerUnitTest::schemaMigratesOnceAndRefusesNewer()
{
    Database db;
    QString error;
    QVERIFY(db.open(QStringLiteral(":memory:"), &error));
    QVERIFY(migrateSchema(db, &error));
    const int version = schemaVersion(db);
    QVERIFY(version >= 1);
    // Running the migration again on an up-to-date schema succeeds and leaves the version
    // unchanged.
    QVERIFY(migrateSchema(db, &error)); // nothing to do the second time
    QCOMPARE(schemaVersion(db), version);
    // Stores a schema version one higher than this code knows, which must make migrateSchema fail
    // with an error mentioning "newer".
    QVERIFY(db.run(QStringLiteral("PRAGMA user_version = %1").arg(version + 1)));
    QVERIFY(!migrateSchema(db, &error));
    QVERIFY(error.contains(QStringLiteral("newer")));
    // Foreign keys are enforced.
    QVERIFY(!db.insert(
        QStringLiteral("INSERT INTO leads (user_id, first_name, phone, created_at, updated_at) "
                       "VALUES (999, 'x', '1', 0, 0)")));
}

void ServerUnitTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::newRow("defaults") << QStringList {} << true;
    QTest::newRow("everything") << QStringList { "--host", "127.0.0.1", "--port", "0", "--data-dir",
        "/tmp/x", "--seed-demo", "--demo-password", "pw", "--relay-step-ms", "50", "--quiet",
        "--now", "2030-06-15T12:00:00", "--request-seconds", "5", "--max-connections-per-address",
        "8" } << true;
    // 70000 is above the 65535 limit of a TCP port.
    QTest::newRow("port too big") << QStringList { "--port", "70000" } << false;
    QTest::newRow("port not a number") << QStringList { "--port", "http" } << false;
    QTest::newRow("zero step") << QStringList { "--relay-step-ms", "0" } << false;
    QTest::newRow("cert without key") << QStringList { "--tls-cert", "a.pem" } << false;
    // --host takes only an address, not a name.
    QTest::newRow("host name") << QStringList { "--host", "example.com" } << false;
    QTest::newRow("unknown flag") << QStringList { "--turbo" } << false;
    QTest::newRow("bad clock") << QStringList { "--now", "noon" } << false;
    QTest::newRow("no request time") << QStringList { "--request-seconds", "0" } << false;
    // 5 seconds is accepted, while 0 and 3601 are refused.
    QTest::newRow("request time too long") << QStringList { "--request-seconds", "3601" } << false;
    QTest::newRow("no connections")
        << QStringList { "--max-connections-per-address", "0" } << false;
}

void ServerUnitTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    // The list starts with the program name, as argv does. The second argument supplies the demo
    // password when none is given on the command line.
    const ParsedServerOptions parsed = parseServerOptions(
        QStringList { QStringLiteral("crm-server") } + arguments, QStringLiteral("from-env"));
    QCOMPARE(parsed.options.has_value(), ok);
    QCOMPARE(parsed.error.isEmpty(), ok);
    if (!ok)
        return;
    // Checks the defaults: port 8080, a relay step of 3000 ms, 30 s requests, 64 connections per
    // address, the passed-in demo password, and a database file named crm.sqlite.
    if (arguments.isEmpty()) {
        QCOMPARE(parsed.options->port, quint16(8080));
        QCOMPARE(parsed.options->relayStepMs, 3000);
        QCOMPARE(parsed.options->requestSeconds, 30);
        QCOMPARE(parsed.options->maxConnectionsPerAddress, 64);
        QCOMPARE(parsed.options->demoPassword, QStringLiteral("from-env"));
        QVERIFY(parsed.options->dbPath.endsWith(QStringLiteral("/crm.sqlite")));
    } else {
        QCOMPARE(parsed.options->port, quint16(0));
        QCOMPARE(parsed.options->demoPassword, QStringLiteral("pw"));
        // The outbox directory is taken from --data-dir: "/tmp/x" gives "/tmp/x/outbox".
        QCOMPARE(parsed.options->outboxDir, QStringLiteral("/tmp/x/outbox"));
        QVERIFY(parsed.options->clockStart.isValid());
        QCOMPARE(parsed.options->requestSeconds, 5);
        QCOMPARE(parsed.options->maxConnectionsPerAddress, 8);
    }
}

void ServerUnitTest::jsonWriterEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "relay_dialing";
    QTest::newRow("quotes and backslash") << "say \"hi\" \\ bye";
    QTest::newRow("control characters") << QStringLiteral("line\nnext\ttab\r\u0001\u001f");
    QTest::newRow("unicode") << QStringLiteral("Inès — 日本 🙂");
    QTest::newRow("empty") << QString();
    // Text shaped like JSON, which would end the string early and add a "status" key if it were
    // written unescaped.
    QTest::newRow("json-looking") << "\"},\"status\":\"hacked";
}

void ServerUnitTest::jsonWriterEscapes()
{
    QFETCH(QString, text);
    JsonWriter json;
    // Opens the root object and writes four members. The nested "inner" object is opened, closed,
    // and then the root is closed.
    json.beginObject().text("t", text).number("n", -42).flag("b", true).null("z");
    json.beginObject("inner").number("x", 1).endObject().endObject();
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(json.bytes(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.value(QStringLiteral("t")).toString(), text);
    QCOMPARE(parsed.value(QStringLiteral("n")).toInt(), -42);
    QCOMPARE(parsed.value(QStringLiteral("b")).toBool(), true);
    QVERIFY(parsed.value(QStringLiteral("z")).isNull());
    QCOMPARE(
        parsed.value(QStringLiteral("inner")).toObject().value(QStringLiteral("x")).toInt(), 1);
    // Exactly five keys: t, n, b, z and inner. Any stray key means the text escaped its string.
    QCOMPARE(parsed.size(), 5);
}

QTEST_GUILESS_MAIN(ServerUnitTest)
#include "server_unit_test.moc"
