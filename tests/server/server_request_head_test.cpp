// How the server reads a request's header block before any of its body: what it decides from
// (route, token, body framing, whether the connection stays open), and which heads it refuses
// because two HTTP readers could take them for different requests.
#include "http/request_head.h"

#include <QtTest>

using tavro::server::HeadReading;
using tavro::server::loggablePath;
using tavro::server::readRequestHead;
using tavro::server::RequestHead;
using Framing = RequestHead::Framing;
using Outcome = HeadReading::Outcome;

// Registers the Framing enum with Qt's meta-type system so that it can serve as a data-table
// column type in heads_data and be fetched and compared by QTEST.
Q_DECLARE_METATYPE(RequestHead::Framing)

class ServerRequestHeadTest : public QObject {
    Q_OBJECT

private slots:
    void heads_data();
    void heads();
    void refusedHeads_data();
    void refusedHeads();
    void connectionIntent_data();
    void connectionIntent();
    void incompleteHeadsWait_data();
    void incompleteHeadsWait();
    void pathsAreLoggedEscaped_data();
    void pathsAreLoggedEscaped();
};

// Each row gives raw bytes and what the parsed head must hold. The size column is the count of
// bytes the head takes, up to and including the blank line; any bytes after it are not part of the
// head.
void ServerRequestHeadTest::heads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("size");

    // The query string is cut from the path ("?x=1" is gone). The size is the whole buffer because
    // nothing follows the blank line.
    const QByteArray get = "GET /api/v1/calls/7/status?x=1 HTTP/1.1\r\nHost: h\r\n"
                           "Authorization: Bearer abc\r\n\r\n";
    QTest::newRow("poll") << get << QByteArray("GET") << QByteArray("/api/v1/calls/7/status")
                          << QByteArray("Bearer abc") << Framing::None << qint64(0)
                          << int(get.size());
    // Whitespace around the number is trimmed, so "  12 " reads as 12. The size is 42: 18 for the
    // request line, 22 for the length line and 2 for the blank line. The 4 body bytes after the
    // blank line are not counted, and the head is still Read although only 4 of the 12 body bytes
    // have arrived.
    QTest::newRow("body follows") << QByteArray(
        "POST /a HTTP/1.1\r\nContent-Length:  12 \r\n\r\n{\"x\"")
                                  << QByteArray("POST") << QByteArray("/a") << QByteArray()
                                  << Framing::Length << qint64(12) << 42;
    // Header names match in any letter case, and "AUTHORIZATION:Bearer t" has no space after the
    // colon. The size is 62, from 17 + 19 + 24 + 2.
    QTest::newRow("names any case") << QByteArray("PUT /b HTTP/1.1\r\ncOnTeNt-LeNgTh: 5\r\n"
                                                  "AUTHORIZATION:Bearer t\r\n\r\n")
                                    << QByteArray("PUT") << QByteArray("/b")
                                    << QByteArray("Bearer t") << Framing::Length << qint64(5) << 62;
    // An explicit zero is still Length framing, not None. A sent "Content-Length: 0" is kept apart
    // from a request that carries no length header.
    QTest::newRow("zero length") << QByteArray("POST /c HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                 << QByteArray("POST") << QByteArray("/c") << QByteArray()
                                 << Framing::Length << qint64(0) << 39;
    // "Chunked" with a capital letter still selects chunked framing, and contentLength stays 0
    // because the chunks carry their own sizes.
    QTest::newRow("chunked") << QByteArray("POST /d HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n")
                             << QByteArray("POST") << QByteArray("/d") << QByteArray()
                             << Framing::Chunked << qint64(0) << 48;
    // Only the first request is read: 17 + 9 + 2 = 28 bytes. The second request stays in the
    // buffer for a later call.
    QTest::newRow("pipelined request after")
        << QByteArray("GET /e HTTP/1.1\r\nHost: h\r\n\r\nGET /f HTTP/1.1\r\nHost: h\r\n\r\n")
        << QByteArray("GET") << QByteArray("/e") << QByteArray() << Framing::None << qint64(0)
        << 28;
}

// Every row must be Read, and each QTEST compares one field of the head with the column of that
// name in the current row.
void ServerRequestHeadTest::heads()
{
    QFETCH(QByteArray, bytes);
    const HeadReading reading = readRequestHead(bytes);
    QCOMPARE(reading.outcome, Outcome::Read);
    const RequestHead &head = reading.head;
    QTEST(head.method, "method");
    QTEST(head.path, "path");
    QTEST(head.authorization, "authorization");
    QTEST(head.framing, "framing");
    QTEST(head.contentLength, "length");
    QTEST(int(head.size), "size");
}

void ServerRequestHeadTest::refusedHeads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    // Smuggling shapes and broken lengths: refused, never guessed at. A reader in front of the
    // server (a proxy) could end such a request elsewhere than the server does.
    const auto refused = [](const char *name, const QByteArray &headers, int status = 400) {
        // Each refused row is a POST to /h with a Host line, then the given header lines, then the
        // blank line that ends the head. Unless stated, the expected status is 400.
        QTest::newRow(name) << ("POST /h HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n") << status;
    };
    refused("two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n");
    // Even two equal lengths are refused, here with the name written in two different cases.
    refused("same length twice", "Content-Length: 5\r\ncontent-length: 5\r\n");
    refused("length list", "Content-Length: 5, 5\r\n");
    // Both framings at once are refused rather than letting one of them win.
    refused("length and coding", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n");
    refused("two codings", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n");
    refused(
        "chunked then identity", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n");
    refused("negative length", "Content-Length: -5\r\n");
    refused("signed length", "Content-Length: +5\r\n");
    refused("hex length", "Content-Length: 0x10\r\n");
    refused("empty length", "Content-Length:\r\n");
    // Nineteen nines exceed the largest qint64 value (9223372036854775807), so the length cannot
    // be held and is refused.
    refused("huge length", "Content-Length: 9999999999999999999\r\n");
    // Whitespace between a header name and its colon is refused, not trimmed.
    refused("space before the colon", "Content-Length : 2\r\n");
    refused("coding not chunked", "Transfer-Encoding: gzip\r\n");
    refused("coding before chunked", "Transfer-Encoding: gzip, chunked\r\n");
    refused("xchunked", "Transfer-Encoding: xchunked\r\n");
    refused("identity", "Transfer-Encoding: identity\r\n");
    // A folded line continues the header before it for one reader and starts a header for
    // another: here one of them sees a length and the other none.
    refused("folded length", "X-A: 1\r\n Content-Length: 99\r\n");
    // The continuation line could join the value into "2 5" for one reader, so it is refused like
    // any other folded line.
    refused("length folded onto a second line", "Content-Length: 2\r\n 5\r\n");
    refused("folded with a tab", "X-A: 1\r\n\tContent-Length: 99\r\n");
    // A control byte inside a header value refuses the head.
    refused("control byte in a value", QByteArray("X-A: a\x01z\r\n"));
    // An oversized header gets 431 rather than 400.
    refused("head over the limit", "X-Long: " + QByteArray(20000, 'h') + "\r\n", 431);

    // A head ended only by bare LF characters is refused even though it is complete.
    QTest::newRow("bare LF line ends")
        << QByteArray("POST /e HTTP/1.1\nContent-Length: 9\n\nbody") << 400;
    // Leading empty lines are refused, not skipped.
    QTest::newRow("empty lines before the request line")
        << QByteArray("\r\n\r\nGET /f HTTP/1.1\r\n\r\n") << 400;
    // Input made only of line ends is refused rather than left waiting as Incomplete.
    QTest::newRow("only empty lines") << QByteArray("\r\n\r\n\n") << 400;
    QTest::newRow("HTTP/2 request line") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 400;
    // The size is given explicitly because a plain C-string constructor would stop at the embedded
    // NUL and drop the rest of the line.
    QTest::newRow("NUL in the target") << QByteArray("GET /a\0b HTTP/1.1\r\n\r\n", 22) << 400;
    // An oversized request target also gets 431, the same as an oversized header.
    QTest::newRow("request line over the limit")
        << ("GET /" + QByteArray(70000, 'G') + " HTTP/1.1\r\n\r\n") << 431;
}

// A refusal must carry the expected status and a non-empty message.
void ServerRequestHeadTest::refusedHeads()
{
    QFETCH(QByteArray, bytes);
    const HeadReading reading = readRequestHead(bytes);
    QCOMPARE(reading.outcome, Outcome::Refused);
    QTEST(reading.status, "status");
    QVERIFY(!reading.message.isEmpty());
}

// HTTP/1.1 keeps the connection open unless it says close, and HTTP/1.0 closes it unless it asks
// for keep-alive. An upgrade needs both a "Connection: Upgrade" header and an Upgrade header.
void ServerRequestHeadTest::connectionIntent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<bool>("expectsContinue");
    QTest::newRow("HTTP/1.1") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\n\r\n") << true << false
                              << false;
    QTest::newRow("Connection: close")
        << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n") << false << false
        << false;
    QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << false << false;
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true << false << false;
    QTest::newRow("upgrade") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\n"
                                           "Upgrade: websocket\r\n\r\n")
                             << true << true << false;
    // An Upgrade header without "Connection: Upgrade" leaves upgrade false.
    QTest::newRow("Upgrade header alone")
        << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n\r\n") << true << false
        << false;
    // "Expect: 100-continue" sets expectsContinue, which lets the client wait for an interim
    // answer before sending its 4-byte body.
    QTest::newRow("expect continue")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n"
                      "Expect: 100-continue\r\n\r\n")
        << true << false << true;
}

void ServerRequestHeadTest::connectionIntent()
{
    QFETCH(QByteArray, bytes);
    const HeadReading reading = readRequestHead(bytes);
    QCOMPARE(reading.outcome, Outcome::Read);
    QTEST(reading.head.keepAlive, "keepAlive");
    QTEST(reading.head.upgrade, "upgrade");
    QTEST(reading.head.expectsContinue, "expectsContinue");
}

// None of these inputs holds the blank line that ends a head, so the outcome is Incomplete and the
// caller waits for more bytes rather than refusing.
void ServerRequestHeadTest::incompleteHeadsWait_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("request line only") << QByteArray("GET /a HTTP/1.1\r\n");
    // A trailing CR without its LF does not end the head.
    QTest::newRow("half a line end") << QByteArray("GET /a HTTP/1.1\r\nHost: x\r\n\r");
    QTest::newRow("inside a header name") << QByteArray("GET /a HTTP/1.1\r\nConten");
}

void ServerRequestHeadTest::incompleteHeadsWait()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(readRequestHead(bytes).outcome, Outcome::Incomplete);
}

// Each row maps a raw path to the text written to the log.
void ServerRequestHeadTest::pathsAreLoggedEscaped_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("plain") << QByteArray("/api/v1/leads/5") << QByteArray("/api/v1/leads/5");
    // CR, LF and spaces become %0D, %0A and %20, so the logged path stays on one line and cannot
    // start a forged log line.
    QTest::newRow("line break") << QByteArray("/a\r\nGET /forged 200")
                                << QByteArray("/a%0D%0AGET%20/forged%20200");
    // ESC and each byte of the two-byte UTF-8 sequence are escaped one by one as %XX in upper
    // case, while printable ASCII such as "[31m" is kept as is.
    QTest::newRow("escape and high bytes")
        << QByteArray("/\x1b[31m\xc3\xa9") << QByteArray("/%1B[31m%C3%A9");
}

void ServerRequestHeadTest::pathsAreLoggedEscaped()
{
    QFETCH(QByteArray, path);
    QTEST(loggablePath(path), "logged");
}

// These tests need no application object or event loop, so QTEST_APPLESS_MAIN runs them without
// creating one.
QTEST_APPLESS_MAIN(ServerRequestHeadTest)
#include "server_request_head_test.moc"
