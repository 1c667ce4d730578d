// The connection guard's reading of a request's header block: what it decides from (route, token,
// body framing) must be what the HTTP parser behind it will see, or a request could slip past.
#include "http/request_head.h"

#include <QtTest>

using tavro::server::loggablePath;
using tavro::server::parseRequestHead;
using tavro::server::RequestHead;
using Framing = RequestHead::Framing;

Q_DECLARE_METATYPE(RequestHead::Framing)

class ServerRequestHeadTest : public QObject {
    Q_OBJECT

private slots:
    void heads_data();
    void heads();
    void incompleteHeadsWait_data();
    void incompleteHeadsWait();
    void pathsAreLoggedEscaped_data();
    void pathsAreLoggedEscaped();
};

void ServerRequestHeadTest::heads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("size");

    const QByteArray get = "GET /api/v1/calls/7/status?x=1 HTTP/1.1\r\nHost: h\r\n"
                           "Authorization: Bearer abc\r\n\r\n";
    QTest::newRow("poll") << get << QByteArray("GET") << QByteArray("/api/v1/calls/7/status")
                          << QByteArray("Bearer abc") << Framing::None << qint64(0)
                          << int(get.size());
    QTest::newRow("body follows") << QByteArray(
        "POST /a HTTP/1.1\r\nContent-Length:  12 \r\n\r\n{\"x\"")
                                  << QByteArray("POST") << QByteArray("/a") << QByteArray()
                                  << Framing::Length << qint64(12) << 42;
    QTest::newRow("names any case") << QByteArray("PUT /b HTTP/1.1\r\ncOnTeNt-LeNgTh: 5\r\n"
                                                  "AUTHORIZATION:Bearer t\r\n\r\n")
                                    << QByteArray("PUT") << QByteArray("/b")
                                    << QByteArray("Bearer t") << Framing::Length << qint64(5) << 62;
    QTest::newRow("zero length") << QByteArray("POST /c HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                 << QByteArray("POST") << QByteArray("/c") << QByteArray()
                                 << Framing::Length << qint64(0) << 39;
    QTest::newRow("chunked") << QByteArray(
        "POST /d HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n")
                             << QByteArray("POST") << QByteArray("/d") << QByteArray()
                             << Framing::Chunked << qint64(0) << 54;
    // The HTTP parser accepts bare LF line ends and empty lines before the request line; the
    // guard must find the same end of the header block and the same length.
    QTest::newRow("bare LF") << QByteArray("POST /e HTTP/1.1\nContent-Length: 9\n\nbody")
                             << QByteArray("POST") << QByteArray("/e") << QByteArray()
                             << Framing::Length << qint64(9) << 36;
    QTest::newRow("leading empty lines")
        << QByteArray("\r\n\r\nGET /f HTTP/1.1\r\n\r\n") << QByteArray("GET") << QByteArray("/f")
        << QByteArray() << Framing::None << qint64(0) << 23;
    // A folded line belongs to the header before it: it names no length.
    QTest::newRow("folded line") << QByteArray(
        "POST /g HTTP/1.1\r\nX-A: 1\r\n Content-Length: 99\r\n\r\n")
                                 << QByteArray("POST") << QByteArray("/g") << QByteArray()
                                 << Framing::None << qint64(0) << 49;

    // Smuggling shapes and broken lengths: refused, never guessed at.
    const auto refused = [](const char *name, const QByteArray &headers, Framing framing) {
        const QByteArray bytes = "POST /h HTTP/1.1\r\n" + headers + "\r\n";
        QTest::newRow(name) << bytes << QByteArray("POST") << QByteArray("/h") << QByteArray()
                            << framing << qint64(0) << int(bytes.size());
    };
    refused("two lengths", "Content-Length: 5\r\nContent-Length: 5\r\n", Framing::Ambiguous);
    refused("length and coding", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
        Framing::Ambiguous);
    refused("two codings", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
        Framing::Ambiguous);
    refused("negative length", "Content-Length: -5\r\n", Framing::Invalid);
    refused("list length", "Content-Length: 5, 5\r\n", Framing::Invalid);
    refused("hex length", "Content-Length: 0x10\r\n", Framing::Invalid);
    refused("empty length", "Content-Length:\r\n", Framing::Invalid);
    refused("huge length", "Content-Length: 9999999999999999999\r\n", Framing::Invalid);
    refused("coding not chunked", "Transfer-Encoding: gzip\r\n", Framing::Invalid);
}

void ServerRequestHeadTest::heads()
{
    QFETCH(QByteArray, bytes);
    RequestHead head;
    QVERIFY(parseRequestHead(bytes, &head));
    QTEST(head.method, "method");
    QTEST(head.path, "path");
    QTEST(head.authorization, "authorization");
    QTEST(head.framing, "framing");
    QTEST(head.contentLength, "length");
    QTEST(int(head.size), "size");
}

void ServerRequestHeadTest::incompleteHeadsWait_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("request line only") << QByteArray("GET /a HTTP/1.1\r\n");
    QTest::newRow("half a line end") << QByteArray("GET /a HTTP/1.1\r\nHost: x\r\n\r");
    QTest::newRow("only empty lines") << QByteArray("\r\n\r\n\n");
}

void ServerRequestHeadTest::incompleteHeadsWait()
{
    QFETCH(QByteArray, bytes);
    RequestHead head;
    QVERIFY(!parseRequestHead(bytes, &head));
}

void ServerRequestHeadTest::pathsAreLoggedEscaped_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("plain") << QByteArray("/api/v1/leads/5") << QByteArray("/api/v1/leads/5");
    QTest::newRow("line break") << QByteArray("/a\r\nGET /forged 200")
                                << QByteArray("/a%0D%0AGET%20/forged%20200");
    QTest::newRow("escape and high bytes")
        << QByteArray("/\x1b[31m\xc3\xa9") << QByteArray("/%1B[31m%C3%A9");
}

void ServerRequestHeadTest::pathsAreLoggedEscaped()
{
    QFETCH(QByteArray, path);
    QTEST(loggablePath(path), "logged");
}

QTEST_APPLESS_MAIN(ServerRequestHeadTest)
#include "server_request_head_test.moc"
