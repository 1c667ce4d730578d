/*
 * Reads an HTTP request's header block with Boost.Beast's parser and adds stricter framing rules
 * on top, giving a RequestHead or a refusal status and message. readRequestHead feeds the bytes to
 * a parser that stops after the head and maps its errors through refusalFor. It then runs
 * checkHeadRules over exactly the raw bytes the parser consumed, and copies what the server
 * decides on into a RequestHead with describeHead. loggablePath escapes request bytes for one log
 * line.
 */
#include "http/head_rules.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace tavro::server {

namespace http = boost::beast::http;

namespace {

// Shared texts, so a cause gets the same message whether the parser or the extra rules catch it.
const QString kUnreadable = QStringLiteral("The request could not be read.");
const QString kConflictingLengths = QStringLiteral("The request has conflicting length headers.");
const QString kInvalidLength = QStringLiteral("The request has an invalid length header.");

QByteArrayView viewOf(boost::beast::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// A length is plain decimal digits, short enough to be a length at all (a quintillion bytes).
bool isLength(QByteArrayView text)
{
    // Eighteen digits at most: 999,999,999,999,999,999 still fits in qint64, so a length that
    // passes cannot overflow when converted.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

// The value of the named field, or an empty QByteArray when there is none, so an absent field and
// an empty one look the same.
QByteArray fieldValue(const RequestFields &fields, QByteArrayView name)
{
    const auto found
        = fields.fields.find(boost::beast::string_view(name.data(), std::size_t(name.size())));
    return found == fields.fields.end() ? QByteArray() : viewOf(found->value()).toByteArray();
}

std::optional<HeadRefusal> checkHeadRules(
    const http::request_header<> &header, QByteArrayView rawHead)
{
    // A folded line (a line end followed by a space or tab) continues the header before it; other
    // readers take it as a header of its own. Refused rather than read either way.
    for (qsizetype at = rawHead.indexOf("\r\n"); at >= 0 && at + 2 < rawHead.size();
         at = rawHead.indexOf("\r\n", at + 2)) {
        // The loop only looks at a line end with a byte after it, so at + 2 is always in range.
        const char next = rawHead.at(at + 2);
        if (next == ' ' || next == '\t')
            return HeadRefusal { 400, kUnreadable };
    }
    int lengths = 0;
    int codings = 0;
    for (const auto &field : header) {
        if (field.name() == http::field::content_length) {
            // A second Content-Length is refused even when it repeats the same value.
            if (++lengths > 1)
                return HeadRefusal { 400, kConflictingLengths };
            if (!isLength(viewOf(field.value())))
                return HeadRefusal { 400, kInvalidLength };
        } else if (field.name() == http::field::transfer_encoding) {
            // Two Transfer-Encoding fields count as conflicting framing, like two lengths.
            if (++codings > 1)
                return HeadRefusal { 400, kConflictingLengths };
            // Only "chunked" alone: the server undoes no other coding, and a body whose framing
            // it cannot see must not be taken for the next request.
            if (viewOf(field.value()).compare("chunked", Qt::CaseInsensitive) != 0)
                return HeadRefusal { 400, kInvalidLength };
        }
    }
    return std::nullopt;
}

// Maps a parser error to a status and message; any error not listed is 400 with the unreadable
// message.
HeadRefusal refusalFor(const boost::beast::error_code &error)
{
    if (error == http::error::header_limit)
        return { 431, QStringLiteral("The request headers are too large.") };
    if (error == http::error::body_limit)
        return { 413, QStringLiteral("The request is too large.") };
    if (error == http::error::bad_content_length || error == http::error::bad_transfer_encoding)
        return { 400, kInvalidLength };
    if (error == http::error::multiple_content_length)
        return { 400, kConflictingLengths };
    return { 400, kUnreadable };
}

RequestHead describeHead(const http::request_header<> &header, bool chunked,
    const boost::optional<std::uint64_t> &contentLength, bool keepAlive, bool upgrade,
    qsizetype size)
{
    RequestHead head;
    head.method = viewOf(header.method_string()).toByteArray();
    head.target = viewOf(header.target()).toByteArray();
    const qsizetype query = head.target.indexOf('?');
    // The path is the target before its first '?': "/a/b?x=1" gives "/a/b", and a target without
    // '?' is its own path.
    head.path = query < 0 ? head.target : head.target.left(query);
    const auto authorization = header.find(http::field::authorization);
    if (authorization != header.end())
        head.authorization = viewOf(authorization->value()).toByteArray();
    // With neither chunked nor a length, framing stays None and contentLength stays 0.
    if (chunked) {
        head.framing = RequestHead::Framing::Chunked;
    } else if (contentLength) {
        head.framing = RequestHead::Framing::Length;
        head.contentLength = qint64(*contentLength);
    }
    head.keepAlive = keepAlive;
    head.upgrade = upgrade;
    const auto expect = header.find(http::field::expect);
    // Only the exact value "100-continue", with case ignored, sets expectsContinue.
    head.expectsContinue = expect != header.end()
        && viewOf(expect->value()).compare("100-continue", Qt::CaseInsensitive) == 0;
    head.size = size;
    return head;
}

HeadReading readRequestHead(QByteArrayView bytes, qsizetype limit)
{
    // An empty_body parser reads no body; eager(false) makes put stop once the head is done, so
    // used counts the head's bytes alone.
    http::request_parser<http::empty_body> parser;
    parser.header_limit(std::uint32_t(limit));
    parser.body_limit(boost::none);
    parser.eager(false);
    boost::beast::error_code error;
    const std::size_t used
        = parser.put(boost::asio::const_buffer(bytes.data(), std::size_t(bytes.size())), error);
    HeadReading reading;
    // need_more means the empty line has not arrived yet: the reading stays Incomplete and the
    // caller tries again with more bytes.
    if (error == http::error::need_more)
        return reading;
    if (!error && !parser.is_header_done())
        return reading;
    if (error) {
        const HeadRefusal refusal = refusalFor(error);
        reading.outcome = HeadReading::Outcome::Refused;
        reading.status = refusal.status;
        reading.message = refusal.message;
        return reading;
    }
    // Only the consumed bytes are checked, so body bytes after the empty line are never taken for
    // a folded header.
    const QByteArrayView raw = bytes.first(qsizetype(used));
    if (const auto refusal = checkHeadRules(parser.get().base(), raw)) {
        reading.outcome = HeadReading::Outcome::Refused;
        reading.status = refusal->status;
        reading.message = refusal->message;
        return reading;
    }
    reading.outcome = HeadReading::Outcome::Read;
    reading.head = describeHead(parser.get().base(), parser.chunked(), parser.content_length(),
        parser.keep_alive(), parser.upgrade(), qsizetype(used));
    return reading;
}

QByteArray loggablePath(QByteArrayView path)
{
    // Each escaped byte becomes '%' and two uppercase hex digits: "/a b\n" gives "/a%20b%0A", and
    // DEL gives "%7F".
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // The output is at least as long as the input; each escaped byte adds two more.
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = uchar(c);
        if (byte > 0x20 && byte < 0x7f) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xf]);
        }
    }
    return out;
}

} // namespace tavro::server
