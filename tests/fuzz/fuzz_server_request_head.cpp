// The connection guard's header-block reader on any bytes: never crashes; a block it finds ends in
// an empty line inside the bytes, reads the same when the bytes stop right after it, and never
// claims a length it was not given.
#include "http/request_head.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using tavro::server::RequestHead;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    RequestHead head;
    if (!tavro::server::parseRequestHead(bytes, &head))
        return 0;
    if (head.size <= 0 || head.size > bytes.size() || bytes.at(head.size - 1) != '\n')
        std::abort();
    if (head.contentLength < 0
        || (head.framing != RequestHead::Framing::Length && head.contentLength != 0))
        std::abort();
    RequestHead again;
    if (!tavro::server::parseRequestHead(bytes.first(head.size), &again) || again.size != head.size
        || again.framing != head.framing || again.contentLength != head.contentLength
        || again.path != head.path || again.authorization != head.authorization)
        std::abort();
    const QByteArray logged = tavro::server::loggablePath(head.path);
    for (const char c : logged) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            std::abort();
    }
    return 0;
}
