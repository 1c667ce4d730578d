#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tavro::server {

// What the connection guard needs from a request's header block before any of its body is read:
// where it goes, who sends it and how long its body is. Parsed from raw bytes, never from the
// HTTP server's own parser, because the decision has to come before that parser buffers the body.
struct RequestHead {
    enum class Framing {
        None, // no body
        Length, // Content-Length
        Chunked, // Transfer-Encoding (the body's length is unknown until it ends)
        Ambiguous, // several length headers, or a length and a transfer coding: a proxy in front
                   // and this server could split the stream differently (request smuggling)
        Invalid, // a Content-Length that is not a plain decimal number
    };

    QByteArray method;
    QByteArray path; // the request target without its query
    QByteArray authorization;
    Framing framing = Framing::None;
    qint64 contentLength = 0; // meaningful for Framing::Length
    qsizetype size = 0; // bytes of the header block, with its closing empty line

    bool hasBody() const
    {
        return framing == Framing::Chunked || (framing == Framing::Length && contentLength > 0);
    }
};

// Looks for a complete header block at the start of bytes. Returns false while the block has not
// ended yet (bytes may be the first part of it); true with head filled once it has.
bool parseRequestHead(QByteArrayView bytes, RequestHead *head);

// A request path as it may go into a log line: bytes outside printable ASCII are percent-encoded,
// so a path cannot forge or split lines.
QByteArray loggablePath(QByteArrayView path);

} // namespace tavro::server
