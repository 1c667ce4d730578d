// The contract every lead, queue, scheduler, call, messaging and recording call keeps: what it
// sends, under which limit, what it accepts, and its failure value for everything else.
#include "api_operations.h"

#include <QTcpServer>

using namespace tavro;
using namespace tavro::test;

namespace {

// Rebuilds the whole table on every call and returns the named entry; an unknown name stops the
// run through qFatal, so no row runs with an empty Operation.
Operation find(const QString &name)
{
    const QList<Operation> all = operations();
    for (const Operation &op : all) {
        if (op.name == name)
            return op;
    }
    qFatal("no operation %s", qPrintable(name));
}

// Adds the single name column and one row per operation, labelled by its name; with no filter,
// every operation gets a row.
void addOperationRows(const std::function<bool(const Operation &)> &wanted = {})
{
    QTest::addColumn<QString>("name");
    for (const Operation &op : operations()) {
        if (!wanted || wanted(op))
            QTest::newRow(qPrintable(op.name)) << op.name;
    }
}

// Wraps the value in a one-element list so the document is always an array: 2 prints as [2] and an
// absent result as [null].
QString describe(const QVariant &value)
{
    return QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList { value }).toJson(QJsonDocument::Compact));
}

} // namespace

// Compares with QVariant equality and, on a mismatch, prints both sides through describe().
#define TAVRO_COMPARE_RESULT(actual, expected)                                                     \
    QVERIFY2((actual) == (expected),                                                               \
        qPrintable(                                                                                \
            QStringLiteral("got %1, expected %2").arg(describe(actual), describe(expected))))

class ApiOperationsTest : public QObject {
    Q_OBJECT

private:
    ApiFixture _f;

private slots:
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        // Every row starts from a fresh server with the token tok-123 in place.
        _f.reset();
        _f.signIn(QStringLiteral("tok-123"));
    }

    void requestShapes_data() { addOperationRows(); }

    void requestShapes()
    {
        QFETCH(QString, name);
        const Operation op = find(name);
        // The answer is the success body; here only the request is checked, and exactly one must
        // have been sent.
        _f.server.enqueue(ScriptedResponse::json(200, op.okBody));
        op.invoke();
        QCOMPARE(_f.server.requestCount(), 1);
        const RecordedRequest seen = _f.server.lastRequest();
        QCOMPARE(seen.method, op.method);
        QCOMPARE(seen.target, op.target);
        QCOMPARE(seen.header("User-Agent"), QByteArray("TAVRO-Desktop-CRM/1.0"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-123"));
        if (op.multipart) {
            // The boundary changes with each request, so only the prefix is compared.
            QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
            QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
            QVERIFY(!seen.multipartParts().isEmpty());
        } else if (op.plainHeaders) {
            QCOMPARE(seen.body, op.body);
            QCOMPARE(seen.header("Content-Type"), op.contentType);
            QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        } else {
            // The recording download carries the token and nothing else of ours.
            QVERIFY(seen.body.isEmpty());
            QVERIFY(!seen.hasHeader("Content-Type"));
            QVERIFY(!seen.hasHeader("Accept"));
        }
    }

    void successAnswers_data() { addOperationRows(); }

    void successAnswers()
    {
        QFETCH(QString, name);
        const Operation op = find(name);
        _f.server.enqueue(ScriptedResponse::json(200, op.okBody));
        TAVRO_COMPARE_RESULT(op.invoke(), op.success);
    }

    void createdIsAcceptedOnlyWhereAllowed_data() { addOperationRows(); }

    void createdIsAcceptedOnlyWhereAllowed()
    {
        QFETCH(QString, name);
        const Operation op = find(name);
        // A 201 carrying the good body counts as success only for operations that set accepts201.
        _f.server.enqueue(ScriptedResponse::json(201, op.okBody));
        TAVRO_COMPARE_RESULT(op.invoke(), op.accepts201 ? op.success : op.failure);
    }

    void failedTransportsAndStatuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        for (const Operation &op : operations()) {
            // The 404 carries the good body, so the status alone must decide. Cut and refused
            // break the transport, and 50 MB exceeds the answer-size cap.
            for (const char *kind : { "500", "404", "cut", "refused", "50 MB" }) {
                // Operations without the size cap, the recording download among them, get no 50 MB
                // row.
                if (!op.bodyCap && QByteArray(kind) == "50 MB")
                    continue;
                QTest::addRow("%s, %s", qPrintable(op.name), kind)
                    << op.name << QString::fromLatin1(kind);
            }
        }
    }

    void failedTransportsAndStatuses()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const Operation op = find(name);
        if (kind == QLatin1String("500")) {
            _f.server.enqueue(ScriptedResponse::json(500, R"({"status":"error"})"));
        } else if (kind == QLatin1String("404")) {
            _f.server.enqueue(ScriptedResponse::json(404, op.okBody));
        } else if (kind == QLatin1String("cut")) {
            _f.server.setDefault(ScriptedResponse::cut());
        } else if (kind == QLatin1String("refused")) {
            _f.pointAtClosedPort();
        } else {
            _f.server.enqueue(ScriptedResponse::oversized(50LL * 1024 * 1024));
        }
        TAVRO_COMPARE_RESULT(op.invoke(), op.failure);
    }

    void brokenBodies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        for (const Operation &op : operations()) {
            // Status-only operations never parse the body, so a broken body cannot change their
            // result.
            if (!op.readsBody)
                continue;
            QTest::addRow("%s, HTML", qPrintable(op.name))
                << op.name << QByteArray("<html><body>Bad gateway</body></html>");
            QTest::addRow("%s, empty", qPrintable(op.name)) << op.name << QByteArray();
            // Half the success body, e.g. a 20-byte okBody keeps its first 10 bytes, so the JSON
            // breaks off mid-way.
            QTest::addRow("%s, truncated", qPrintable(op.name))
                << op.name << op.okBody.left(op.okBody.size() / 2);
            // The dial test hands back whatever JSON came, a list included.
            if (op.name != QLatin1String("testDeviceDial"))
                QTest::addRow("%s, array", qPrintable(op.name))
                    << op.name << QByteArray("[{\"data\":{}}]");
            if (!op.wrongTypeBody.isEmpty())
                QTest::addRow("%s, wrong type", qPrintable(op.name)) << op.name << op.wrongTypeBody;
        }
    }

    void brokenBodies()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        const Operation op = find(name);
        _f.server.enqueue(ScriptedResponse::json(200, body));
        TAVRO_COMPARE_RESULT(op.invoke(), op.failure);
    }

    void deadlines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        for (const Operation &op : operations()) {
            for (const char *mode : { "hang", "drip" })
                QTest::addRow("%s, %s", qPrintable(op.name), mode)
                    << op.name << QString::fromLatin1(mode);
        }
    }

    void deadlines()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        const Operation op = find(name);
        // Scaled wall-clock limit that the drip timings use; the deadline the client records is
        // compared unscaled below.
        const int limitMs = qRound(op.limitSeconds * 1000 * kTimeScale);
        const bool drip = mode == QLatin1String("drip");
        // A hanging server never answers; with a dripping one, every operation must still fail at
        // its limit except those whose limit ends at the headers.
        if (!drip)
            _f.server.setDefault(ScriptedResponse::hang());
        else if (op.limitEndsAtHeaders) // the answer's body comes after the limit, slowly but whole
            _f.server.setDefault(ScriptedResponse::drip(limitMs * 3 / 4, "{}"));
        else
            _f.server.setDefault(ScriptedResponse::drip(limitMs / 2));

        QElapsedTimer timer;
        timer.start();
        const QVariant result = op.invoke();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(lastDeadlineMs(), op.limitSeconds * 1000);
        QCOMPARE(_f.api()->client()->lastSent()->deadlineEndsAtHeaders, op.limitEndsAtHeaders);
        // A header-bounded call must accept a body that finishes after the limit, which shows the
        // deadline stopped at the headers.
        if (drip && op.limitEndsAtHeaders) {
            QVERIFY2(result != op.failure, qPrintable(describe(result)));
            QVERIFY2(elapsed > limitMs, qPrintable(QString::number(elapsed)));
        } else {
            TAVRO_COMPARE_RESULT(result, op.failure);
            TAVRO_VERIFY_ELAPSED_AT_LIMIT(elapsed, op.limitSeconds);
        }
    }

    void tokenGuard_data() { addOperationRows(); }

    void tokenGuard()
    {
        QFETCH(QString, name);
        const Operation op = find(name);
        // Without a token, guarded operations must leave the network untouched and give their
        // failure value.
        _f.api()->token.reset();
        _f.server.setDefault(ScriptedResponse::json(200, op.okBody));
        const QVariant result = op.invoke();
        if (op.guarded) {
            TAVRO_COMPARE_RESULT(result, op.failure);
            QCOMPARE(_f.server.requestCount(), 0);
        } else {
            // Sent as it is; the server decides.
            QCOMPARE(_f.server.requestCount(), 1);
            // Unguarded operations go out with no Authorization header and still read the server's
            // success answer.
            QVERIFY(!_f.server.lastRequest().hasHeader("Authorization"));
            TAVRO_COMPARE_RESULT(result, op.success);
        }
    }
};

QTEST_GUILESS_MAIN(ApiOperationsTest)
#include "api_operations_test.moc"
