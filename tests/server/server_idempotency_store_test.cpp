// The record of answers by agent and Idempotency-Key: replay, refusal of a reused key, expiry.
#include "storage/database.h"
#include "storage/migrations.h"
#include "stores/idempotency_store.h"

#include <QBuffer>
#include <QtTest>

using namespace tavro::server;

namespace {

// A fixed moment in the unit of kKeepMs. Every store call is given the time explicitly, so expiry
// can be tested without waiting.
constexpr qint64 kStart = 1'700'000'000'000;

// Returns the new user's id, or 0 when the insert yields none, which init rejects.
qint64 addUser(Database &db, const QString &email)
{
    return db
        .insert(QStringLiteral("INSERT INTO users (email, name, password_hash, created_at) "
                               "VALUES (?, 'Agent', 'x', 0)"),
            { email })
        .value_or(0);
}

} // namespace

class ServerIdempotencyStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Each test gets a new in-memory database from init, so no record survives from one test to
    // the next.
    void cleanup() { _db.reset(); }

    void replaysTheFirstAnswer();
    void refusesAKeyReusedForAnotherRequest();
    void keysBelongToOneAgent();
    void recordsExpireAfterADay();
    void purgeRemovesOnlyExpiredRecords();
    void requestHash_data();
    void requestHash();
    void streamedHashNeedsTheWholeBody();
    void finalAnswers_data();
    void finalAnswers();
    void validKeys_data();
    void validKeys();

private:
    std::unique_ptr<Database> _db;
    // A second agent is needed to show that the same key is tracked separately per agent.
    qint64 _agent = 0, _other = 0;
};

void ServerIdempotencyStoreTest::init()
{
    _db = std::make_unique<Database>();
    QString error;
    // ":memory:" gives an empty database, and migrateSchema must create the tables before any user
    // can be inserted.
    QVERIFY2(_db->open(QStringLiteral(":memory:"), &error), qPrintable(error));
    QVERIFY2(migrateSchema(*_db, &error), qPrintable(error));
    _agent = addUser(*_db, QStringLiteral("a@example.com"));
    _other = addUser(*_db, QStringLiteral("b@example.com"));
    QVERIFY(_agent > 0 && _other > 0);
}

void ServerIdempotencyStoreTest::replaysTheFirstAnswer()
{
    IdempotencyStore store(*_db);
    const QByteArray hash = IdempotencyStore::requestHash(
        "POST", "/api/v1/calls/quick-note", R"({"lead_id":3,"note":"Call back"})");
    // A key never seen before reads as Fresh, and the first record of it succeeds.
    QCOMPARE(store.lookup(_agent, "k1", hash, kStart).state, IdempotencyLookup::State::Fresh);
    QVERIFY(store.record(_agent, "k1", hash, 200, R"({"status":"success"})", kStart));

    const IdempotencyLookup again = store.lookup(_agent, "k1", hash, kStart + 5000);
    QCOMPARE(again.state, IdempotencyLookup::State::Replay);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body, QByteArray(R"({"status":"success"})"));

    // A second record of a live key does not replace the first answer.
    QVERIFY(!store.record(_agent, "k1", hash, 422, "{}", kStart + 6000));
    // Still 200: the 422 recorded above was refused and left no trace.
    QCOMPARE(store.lookup(_agent, "k1", hash, kStart + 7000).status, 200);
}

void ServerIdempotencyStoreTest::refusesAKeyReusedForAnotherRequest()
{
    IdempotencyStore store(*_db);
    const QByteArray first = IdempotencyStore::requestHash("POST", "/api/v1/leads", "{\"a\":1}");
    const QByteArray second = IdempotencyStore::requestHash("POST", "/api/v1/leads", "{\"a\":2}");
    QVERIFY(store.record(_agent, "k2", first, 201, "{}", kStart));
    // Same key, different request hash: Mismatch carries no body, so there is nothing the caller
    // could replay.
    const IdempotencyLookup found = store.lookup(_agent, "k2", second, kStart + 1);
    QCOMPARE(found.state, IdempotencyLookup::State::Mismatch);
    QVERIFY(found.body.isEmpty());
}

void ServerIdempotencyStoreTest::keysBelongToOneAgent()
{
    IdempotencyStore store(*_db);
    const QByteArray hash = IdempotencyStore::requestHash("PATCH", "/api/v1/leads/4/status", "{}");
    QVERIFY(store.record(_agent, "shared", hash, 200, "mine", kStart));
    // The other agent's lookup of the same key is Fresh, not a Replay or a Mismatch.
    QCOMPARE(
        store.lookup(_other, "shared", hash, kStart + 1).state, IdempotencyLookup::State::Fresh);
    QVERIFY(store.record(_other, "shared", hash, 200, "theirs", kStart + 2));
    QCOMPARE(store.lookup(_agent, "shared", hash, kStart + 3).body, QByteArray("mine"));
    QCOMPARE(store.lookup(_other, "shared", hash, kStart + 3).body, QByteArray("theirs"));
}

void ServerIdempotencyStoreTest::recordsExpireAfterADay()
{
    IdempotencyStore store(*_db);
    const QByteArray hash = IdempotencyStore::requestHash("POST", "/x", "1");
    const QByteArray other = IdempotencyStore::requestHash("POST", "/x", "2");
    QVERIFY(store.record(_agent, "old", hash, 200, "first", kStart));
    // A record lives for the half-open span from kStart up to, but not including, kStart +
    // kKeepMs.
    const qint64 lastLiveMoment = kStart + IdempotencyStore::kKeepMs - 1;
    QCOMPARE(
        store.lookup(_agent, "old", hash, lastLiveMoment).state, IdempotencyLookup::State::Replay);
    const qint64 expired = kStart + IdempotencyStore::kKeepMs;
    // Once expired, a different hash under the old key reads as Fresh, where a live record would
    // give Mismatch.
    QCOMPARE(store.lookup(_agent, "old", other, expired).state, IdempotencyLookup::State::Fresh);
    // The expired record gives way to a new one under the same key.
    QVERIFY(store.record(_agent, "old", other, 201, "second", expired));
    const IdempotencyLookup found = store.lookup(_agent, "old", other, expired + 1);
    QCOMPARE(found.state, IdempotencyLookup::State::Replay);
    QCOMPARE(found.body, QByteArray("second"));
}

void ServerIdempotencyStoreTest::purgeRemovesOnlyExpiredRecords()
{
    IdempotencyStore store(*_db);
    const QByteArray hash = IdempotencyStore::requestHash("POST", "/x", "");
    QVERIFY(store.record(_agent, "a", hash, 200, "", kStart));
    QVERIFY(store.record(_agent, "b", hash, 200, "", kStart + 1000));
    // At kStart + kKeepMs, record "a" is exactly kKeepMs old and is removed. "b", recorded 1000 ms
    // later, stays. The return value is the number removed.
    QCOMPARE(store.purgeExpired(kStart + IdempotencyStore::kKeepMs), 1);
    QCOMPARE(_db->scalar(QStringLiteral("SELECT count(*) FROM idempotency_keys")).toInt(), 1);
    QCOMPARE(store.lookup(_agent, "b", hash, kStart + IdempotencyStore::kKeepMs).state,
        IdempotencyLookup::State::Replay);
    // Deleting an agent takes their records along.
    QVERIFY(_db->change(QStringLiteral("DELETE FROM users WHERE id = ?"), { _agent }) == 1);
    // The count drops to zero through the schema's link from keys to users; the store is not
    // called here.
    QCOMPARE(_db->scalar(QStringLiteral("SELECT count(*) FROM idempotency_keys")).toInt(), 0);
}

void ServerIdempotencyStoreTest::requestHash_data()
{
    // Each list holds method, path and body, in that order.
    QTest::addColumn<QByteArrayList>("left");
    QTest::addColumn<QByteArrayList>("right");
    QTest::addColumn<bool>("same");
    QTest::newRow("identical") << QByteArrayList { "POST", "/a", "{}" }
                               << QByteArrayList { "POST", "/a", "{}" } << true;
    // The method is compared without regard to case.
    QTest::newRow("method case") << QByteArrayList { "post", "/a", "{}" }
                                 << QByteArrayList { "POST", "/a", "{}" } << true;
    QTest::newRow("other method") << QByteArrayList { "PUT", "/a", "{}" }
                                  << QByteArrayList { "POST", "/a", "{}" } << false;
    QTest::newRow("other path") << QByteArrayList { "POST", "/a", "{}" }
                                << QByteArrayList { "POST", "/b", "{}" } << false;
    QTest::newRow("other body") << QByteArrayList { "POST", "/a", "{\"x\":1}" }
                                << QByteArrayList { "POST", "/a", "{\"x\":2}" } << false;
    // Both pairs join to the same bytes, /abc, so the hash must keep the boundary between path and
    // body.
    QTest::newRow("path and body shifted")
        << QByteArrayList { "POST", "/ab", "c" } << QByteArrayList { "POST", "/a", "bc" } << false;
    // The query string is part of the path, so different pages hash differently.
    QTest::newRow("query counts") << QByteArrayList { "GET", "/a?page=1", "" }
                                  << QByteArrayList { "GET", "/a?page=2", "" } << false;
    // Longer than one read of a body kept in a file.
    const QByteArray upload(200 * 1024, 'u');
    QTest::newRow("upload, last byte differs")
        << QByteArrayList { "POST", "/up", upload + 'a' }
        << QByteArrayList { "POST", "/up", upload + 'b' } << false;
    QTest::newRow("upload, same") << QByteArrayList { "POST", "/up", upload }
                                  << QByteArrayList { "POST", "/up", upload } << true;
}

void ServerIdempotencyStoreTest::requestHash()
{
    QFETCH(QByteArrayList, left);
    QFETCH(QByteArrayList, right);
    QFETCH(bool, same);
    const QByteArray a = IdempotencyStore::requestHash(left[0], left[1], left[2]);
    const QByteArray b = IdempotencyStore::requestHash(right[0], right[1], right[2]);
    // Every hash is 64 bytes long, whatever the input.
    QCOMPARE(a.size(), 64);
    QCOMPARE(a == b, same);
    // A body read from a file hashes as the same bytes in memory.
    for (const QByteArrayList &parts : { left, right }) {
        QBuffer device;
        device.setData(parts[2]);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // The device overload is also given the expected body length, here the exact size of the
        // buffer.
        QCOMPARE(IdempotencyStore::requestHash(parts[0], parts[1], device, parts[2].size()),
            IdempotencyStore::requestHash(parts[0], parts[1], parts[2]));
    }
}

void ServerIdempotencyStoreTest::streamedHashNeedsTheWholeBody()
{
    // A file shorter than the body it should hold gives no hash, not the hash of what was there.
    QBuffer device;
    device.setData(QByteArray(1000, 'x'));
    QVERIFY(device.open(QIODevice::ReadOnly));
    // The device holds 1000 bytes but 1001 are expected, so the result is empty.
    QVERIFY(IdempotencyStore::requestHash("POST", "/up", device, 1001).isEmpty());
}

void ServerIdempotencyStoreTest::finalAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("final");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("201") << 201 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("422") << 422 << true;
    // Timeout, rate limit, server errors and a redirect are not final. Only the 2xx rows and
    // 404/422 are.
    QTest::newRow("408") << 408 << false;
    QTest::newRow("429") << 429 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("503") << 503 << false;
    QTest::newRow("302") << 302 << false;
}

void ServerIdempotencyStoreTest::finalAnswers()
{
    QFETCH(int, status);
    QFETCH(bool, final);
    QCOMPARE(IdempotencyStore::isFinalAnswer(status), final);
}

void ServerIdempotencyStoreTest::validKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    QTest::newRow("hex") << QStringLiteral("0f3a9c2e5b7d41a8b6c4e2f0a1b3c5d7") << true;
    QTest::newRow("uuid") << QStringLiteral("3f2c1a9e-8b7d-4c6e-9f1a-2b3c4d5e6f70") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("space") << QStringLiteral("a b") << false;
    QTest::newRow("line break") << QStringLiteral("a\r\nb") << false;
    QTest::newRow("non-ascii") << QStringLiteral("clé") << false;
    // 255 characters is the longest accepted key; 256 is refused.
    QTest::newRow("longest") << QString(255, u'k') << true;
    QTest::newRow("too long") << QString(256, u'k') << false;
}

void ServerIdempotencyStoreTest::validKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QCOMPARE(IdempotencyStore::isValidKey(key), valid);
    IdempotencyStore store(*_db);
    // record refuses exactly the keys that isValidKey refuses, returning false without storing
    // them.
    QCOMPARE(store.record(_agent, key, "h", 200, "{}", kStart), valid);
}

QTEST_GUILESS_MAIN(ServerIdempotencyStoreTest)
#include "server_idempotency_store_test.moc"
