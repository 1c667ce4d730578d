// The server's reading of a request's header block on any bytes: never crashes; a head it reads
// ends in an empty line inside the bytes, reads the same when the bytes stop right after it, and
// never claims a length it was not given; a refusal is a 400 or a 431.
#include "http/request_head.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using tavro::server::HeadReading;
    using tavro::server::RequestHead;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const HeadReading reading = tavro::server::readRequestHead(bytes);
    if (reading.outcome == HeadReading::Outcome::Refused) {
        if ((reading.status != 400 && reading.status != 431) || reading.message.isEmpty())
            std::abort();
        return 0;
    }
    if (reading.outcome != HeadReading::Outcome::Read)
        return 0;
    const RequestHead &head = reading.head;
    if (head.size <= 0 || head.size > bytes.size() || !bytes.first(head.size).endsWith("\r\n\r\n"))
        std::abort();
    if (head.contentLength < 0
        || (head.framing != RequestHead::Framing::Length && head.contentLength != 0))
        std::abort();
    const HeadReading again = tavro::server::readRequestHead(bytes.first(head.size));
    if (again.outcome != HeadReading::Outcome::Read || again.head.size != head.size
        || again.head.framing != head.framing || again.head.contentLength != head.contentLength
        || again.head.path != head.path || again.head.authorization != head.authorization
        || again.head.keepAlive != head.keepAlive)
        std::abort();
    // What was read is no smuggling shape: one length header at most, of digits only.
    const QByteArray lower = bytes.first(head.size).toLower();
    if (lower.count("\ncontent-length:") > 1 || lower.contains("\r\n ") || lower.contains("\r\n\t"))
        std::abort();
    const QByteArray logged = tavro::server::loggablePath(head.path);
    for (const char c : logged) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            std::abort();
    }
    return 0;
}
