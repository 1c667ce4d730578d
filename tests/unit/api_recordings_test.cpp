// Recording upload (multipart), transcription, and download into the temporary folder.
#include "api_test_support.h"
#include "core/base/clock.h"

using namespace tavro;
using namespace tavro::test;

// Drives the ApiService singleton through the shared fixture against the scripted loopback server.
// Each test starts from a freshly reset service that holds the test token. Any recording a
// download leaves in the system temp folder is deleted afterwards.
class ApiRecordingsTest : public QObject {
    Q_OBJECT

private:
    // One fixture serves the whole binary: initTestCase starts its server once, and init resets
    // the script and the singleton before each test.
    ApiFixture _f;
    // Private scratch folder for recordings the upload test writes; QTemporaryDir removes it with
    // the test object, unlike downloads, which land in the shared temp folder.
    QTemporaryDir _files;
    // Every path a download produced, so cleanup can delete it; downloads go to the system temp
    // folder and would otherwise pile up across runs.
    QStringList _downloaded;

    // Expected download location, in native separators so it compares equal to the returned path
    // on every platform; "tavro_rec_57.mp3", for example, becomes the temp folder joined with that
    // name.
    QString tempFile(const QString &name) const
    {
        return QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(name));
    }

    // Waits for downloadRecordingToTemp and records any returned path before the caller's
    // assertions run, so a check that fails later in the test still leaves the file for cleanup.
    std::optional<QString> download(const QString &address, std::optional<qint64> id)
    {
        const std::optional<QString> path = await(_f.api()->downloadRecordingToTemp(address, id));
        if (path)
            _downloaded << *path;
        return path;
    }

private slots:
    // The whole binary fails when the app-data folder cannot be made or the server cannot listen,
    // since every test needs both.
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        // reset comes first because it rebuilds the singleton; signIn then sets the token and user
        // on that fresh instance.
        _f.reset();
        _f.signIn();
        // The clock is set back here and again in cleanup, so a time set by one test cannot carry
        // into the next.
        Clock::setFixed({});
    }
    void cleanup()
    {
        Clock::setFixed({});
        // Removing a file that was never written just returns false, so paths listed before a
        // download are harmless.
        for (const QString &path : std::as_const(_downloaded))
            QFile::remove(path);
        _downloaded.clear();
    }

    void uploadSendsThePartsInOrder()
    {
        // A 16-byte header followed by 70000 generated bytes, so any truncation or reordering of
        // the file part fails the final byte comparison.
        QByteArray audio("RIFF....WAVEfmt ", 16);
        for (int i = 0; i < 70000; ++i)
            audio.append(char(i * 7));
        // The name holds a space and several dots, which checks that the file name goes into the
        // part unchanged.
        const QString path
            = writeFile(_files.filePath(QStringLiteral("rec_2030-01-01 10.00.wav")), audio);
        // The body carries an id, but the test only needs the call to count this 201 as success.
        _f.server.enqueue(ScriptedResponse::json(201, R"({"status":"success","data":{"id":57}})"));

        QVERIFY(await(_f.api()->uploadRecording(901, path)));
        const RecordedRequest seen = _f.server.lastRequest();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/api/v1/recordings/upload"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        const QList<MultipartPart> parts = seen.multipartParts();
        // Exactly three parts, in this order: the attempt id as text, the consent flag "1", then
        // the file under its own base name.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].name, QByteArray("call_attempt_id"));
        QCOMPARE(parts[0].data, QByteArray("901"));
        QCOMPARE(parts[1].name, QByteArray("employee_consent"));
        QCOMPARE(parts[1].data, QByteArray("1"));
        QCOMPARE(parts[2].name, QByteArray("audio_file"));
        QCOMPARE(parts[2].fileName, QByteArray("rec_2030-01-01 10.00.wav"));
        // The whole file arrives byte for byte, not just its start.
        QCOMPARE(parts[2].data, audio);
    }

    // None of these is a readable regular file: one does not exist, one is empty and one is a
    // folder.
    void uploadWithoutFileSendsNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "/no/such/recording.m4a";
        QTest::newRow("empty path") << "";
        QTest::newRow("a folder") << QDir::tempPath();
    }

    void uploadWithoutFileSendsNothing()
    {
        QFETCH(QString, path);
        QVERIFY(!await(_f.api()->uploadRecording(901, path)));
        // Zero requests shows the path is rejected before any connection is made.
        QCOMPARE(_f.server.requestCount(), 0);
    }

    // Only an answer whose status is "success" and which carries a data object yields a value; a
    // queued job or a missing data object yields none.
    void transcription_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("present");
        QTest::newRow("done") << QByteArray(
            R"({"status":"success","data":{"transcription_status":"completed","transcript_text":"Hello","ai_summary":"Keen","ai_objections":["price"]}})")
                              << true;
        QTest::newRow("status not success")
            << QByteArray(R"({"status":"queued","data":{"transcription_status":"queued"}})")
            << false;
        QTest::newRow("data missing") << QByteArray(R"({"status":"success"})") << false;
    }

    void transcription()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, present);
        _f.server.enqueue(ScriptedResponse::json(200, body));
        const std::optional<QJsonObject> got = await(_f.api()->transcribeRecording(57));
        QCOMPARE(got.has_value(), present);
        if (present)
            QCOMPARE(*got, jsonObject(body).value("data").toObject());
    }

    // Matching ignores case and anything after ';'. "audio/mpeg-wav" gives mp3, so mpeg is tested
    // before wav. An unknown or missing type falls back to m4a.
    void extensionFollowsTheContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("extension");
        QTest::newRow("audio/mpeg") << QByteArray("audio/mpeg") << "mp3";
        QTest::newRow("upper case MPEG") << QByteArray("Audio/MPEG; charset=binary") << "mp3";
        QTest::newRow("audio/mp3") << QByteArray("audio/mp3") << "mp3";
        QTest::newRow("wav") << QByteArray("audio/x-wav") << "wav";
        QTest::newRow("ogg") << QByteArray("audio/ogg; codecs=opus") << "ogg";
        QTest::newRow("webm") << QByteArray("audio/webm") << "webm";
        QTest::newRow("amr") << QByteArray("audio/amr") << "amr";
        QTest::newRow("3gp") << QByteArray("audio/3gpp") << "3gp";
        QTest::newRow("mpeg wins over wav") << QByteArray("audio/mpeg-wav") << "mp3";
        QTest::newRow("generic binary") << QByteArray("application/octet-stream") << "m4a";
        QTest::newRow("none") << QByteArray() << "m4a";
    }

    void extensionFollowsTheContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QString, extension);
        _f.server.enqueue(ScriptedResponse::raw(200, contentType, "audio bytes"));
        // With an id, the file is tavro_rec_<id>.<extension> in the temp folder.
        QCOMPARE(shown(download(QStringLiteral("/api/v1/recordings/57/stream"), 57)),
            tempFile(QStringLiteral("tavro_rec_57.") + extension));
    }

    void nameWithoutIdUsesTheClock()
    {
        // Without an id, the name uses the clock's milliseconds since the epoch, so setting the
        // clock to 1893456000123 makes the name tavro_rec_1893456000123.wav predictable.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1893456000123);
        Clock::setFixed(now);
        _f.server.enqueue(ScriptedResponse::raw(200, "audio/wav", "RIFF"));
        QCOMPARE(shown(download(QStringLiteral("/r.wav"), std::nullopt)),
            tempFile(QStringLiteral("tavro_rec_1893456000123.wav")));
    }

    void bytesArriveWholeAndReplaceAnOlderFile()
    {
        // 3 MiB (3145728 bytes) of patterned data, large enough that a partial write would show in
        // the comparison.
        QByteArray audio(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char((i * 31) ^ (i >> 8));
        const QString target = tempFile(QStringLiteral("tavro_rec_58.mp3"));
        // Listed before the download, so cleanup removes it even if the download fails.
        _downloaded << target;
        {
            // The older file is 10 MiB. If the download wrote over it without truncating, readAll
            // would return the 3 MiB plus a 7 MiB tail of 'x', and the comparison would fail.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(10 * 1024 * 1024, 'x')); // longer than the new one
        }
        _f.server.enqueue(ScriptedResponse::raw(200, "audio/mpeg", audio));
        QCOMPARE(shown(download(QStringLiteral("/api/v1/recordings/58/stream"), 58)), target);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), audio);
#ifndef Q_OS_WIN
        // A customer's call: readable by its owner only, whatever the umask.
        QCOMPARE(saved.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    }

    // Relative addresses get a leading slash and percent-encoding, surrounding whitespace is
    // trimmed, and absolute addresses go to the host they name; toOther says which of the two
    // servers must receive the single request.
    void addressesAndCredentials_data()
    {
        QTest::addColumn<QString>("address"); // "{base}" and "{other}" stand for the two servers
        QTest::addColumn<bool>("toOther");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("httpsBase"); // the configured server is an https origin
        QTest::newRow("path with slash")
            << "/storage/rec 1.m4a" << false << QByteArray("/storage/rec%201.m4a") << true << false;
        QTest::newRow("path without slash")
            << "storage/rec.m4a" << false << QByteArray("/storage/rec.m4a") << true << false;
        QTest::newRow("padded") << "  /storage/rec.m4a \n"
                                << false << QByteArray("/storage/rec.m4a") << true << false;
        QTest::newRow("absolute, same server")
            << "{base}/api/v1/recordings/57/stream?sig=1" << false
            << QByteArray("/api/v1/recordings/57/stream?sig=1") << true << false;
        // The server names where its streams live; that address gets the token too.
        QTest::newRow("absolute, stream host the server gave")
            << "{other}/files/57.m4a" << true << QByteArray("/files/57.m4a") << true << false;
        QTest::newRow("https server, plain http stream: no token in clear")
            << "{other}/files/57.m4a" << true << QByteArray("/files/57.m4a") << false << true;
    }

    void addressesAndCredentials()
    {
        QFETCH(QString, address);
        QFETCH(bool, toOther);
        QFETCH(QByteArray, target);
        QFETCH(bool, authorized);
        QFETCH(bool, httpsBase);
        // A second loopback server on its own port stands for a different host.
        ScriptedHttpServer other;
        QVERIFY(other.listen());
        // Both servers answer every request alike, so only the request counts tell which one was
        // asked.
        other.setDefault(ScriptedResponse::raw(200, "audio/mp4", "m4a bytes"));
        _f.server.setDefault(ScriptedResponse::raw(200, "audio/mp4", "m4a bytes"));
        // The placeholders become the two real http origins, ports included, before the address is
        // used.
        address.replace(QStringLiteral("{base}"), _f.server.baseUrl())
            .replace(QStringLiteral("{other}"), other.baseUrl());
        if (httpsBase) // nothing listens there; only the absolute address is asked
            _f.api()->baseUrl = QStringLiteral("https://127.0.0.1:1");

        QVERIFY(download(address, 57));
        const ScriptedHttpServer &used = toOther ? other : _f.server;
        // Exactly one request on the chosen server: no retry and no second hop.
        QCOMPARE(used.requestCount(), 1);
        QCOMPARE(used.lastRequest().target, target);
        QCOMPARE(used.lastRequest().hasHeader("Authorization"), authorized);
        if (authorized)
            QCOMPARE(used.lastRequest().header("Authorization"), QByteArray("Bearer tok-123"));
    }

    // A missing token or a blank address stops before any request is made; an empty body, a 404
    // and a 201 are each fetched once but still yield no file.
    void nothingSavedWithoutARecording_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::newRow("no token") << "/r.m4a" << false << 200 << QByteArray("x") << 0;
        QTest::newRow("blank address") << " \t " << true << 200 << QByteArray("x") << 0;
        QTest::newRow("empty body") << "/r.m4a" << true << 200 << QByteArray() << 1;
        QTest::newRow("404") << "/r.m4a" << true << 404 << QByteArray("not found") << 1;
        QTest::newRow("201 is not 200") << "/r.m4a" << true << 201 << QByteArray("x") << 1;
    }

    void nothingSavedWithoutARecording()
    {
        QFETCH(QString, address);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        // Drops the token that init set, so the call has no credentials to send.
        if (!signedIn)
            _f.api()->token.reset();
        const QString target = tempFile(QStringLiteral("tavro_rec_59.m4a"));
        // A leftover from an earlier run would make the final existence check meaningless, so it
        // is removed first.
        QFile::remove(target);
        _f.server.enqueue(ScriptedResponse::raw(status, "audio/mp4", body));
        QVERIFY(!download(address, 59));
        QCOMPARE(_f.server.requestCount(), requests);
        // No file, not even an empty one, is left at the name a download of recording 59 would
        // use.
        QVERIFY(!QFile::exists(target));
    }

    void aLargeRecordingIsNotMistakenForAnOversizedAnswer()
    {
        // Far past the cap on JSON answers, well inside what a long call recording may weigh.
        _f.server.enqueue(ScriptedResponse::oversized(40LL * 1024 * 1024));
        // Not a test of the time limit: 40 MB on a loaded machine can outlast the shortened one.
        DirectHttpClient::setTimeScaleForTests(1.0);
        // The guard restores the scaled limits whenever the function returns, including the early
        // return of a failed QVERIFY.
        const auto restore
            = qScopeGuard([] { DirectHttpClient::setTimeScaleForTests(test::kTimeScale); });
        const std::optional<QString> path
            = download(QStringLiteral("/api/v1/recordings/60/stream"), 60);
        QVERIFY(path);
        // All 41943040 bytes land on disk, so the size cap on JSON answers did not cut the
        // download short.
        QCOMPARE(QFileInfo(*path).size(), 40LL * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(ApiRecordingsTest)
#include "api_recordings_test.moc"
