#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tavro::server {

// What the server decides from a request's header block before it reads any of the body.
struct RequestHead {
    enum class Framing { None, Length, Chunked };

    QByteArray method;
    QByteArray target; // as sent
    QByteArray path; // the target up to '?'
    QByteArray authorization;
    Framing framing = Framing::None;
    qint64 contentLength = 0; // with Framing::Length
    bool keepAlive = true; // HTTP/1.1 without "Connection: close", or HTTP/1.0 asking for it
    bool upgrade = false; // "Connection: upgrade" with an Upgrade header
    bool expectsContinue = false; // "Expect: 100-continue"
    qsizetype size = 0; // bytes of the header block, its empty line included
};

// The outcome of reading a header block with the server's HTTP parser and its own stricter rules
// (a folded header line, a length given twice or not as plain digits, any transfer coding but
// "chunked" alone: refused, since two readers could disagree on where such a request ends).
struct HeadReading {
    enum class Outcome { Incomplete, Read, Refused };
    Outcome outcome = Outcome::Incomplete;
    RequestHead head; // with Read
    int status = 0; // with Refused: 400, or 431 for a head over the limit
    QString message; // with Refused: the answer's message
};

inline constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;

// Reads the header block at the start of bytes (the body may follow).
HeadReading readRequestHead(QByteArrayView bytes, qsizetype limit = kMaxRequestHeadBytes);

// A request path as it may appear in the log: bytes outside printable ASCII, and spaces, are
// percent-escaped, so no client can start a line or forge one.
QByteArray loggablePath(QByteArrayView path);

} // namespace tavro::server
