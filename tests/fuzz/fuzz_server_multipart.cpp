// The server's multipart/form-data reader on any body: never crashes, and whatever it accepts is
// made of parts that lie inside the body and carry a name.
#include "http/multipart_parser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *contentType :
        { "multipart/form-data; boundary=b", "multipart/form-data; boundary=\"x y\"" }) {
        const std::optional<tavro::server::MultipartForm> form
            = tavro::server::parseMultipartForm(QByteArray(contentType), body);
        if (!form)
            continue;
        qsizetype total = 0;
        for (const tavro::server::MultipartPart &part : form->parts) {
            if (part.name.isEmpty() || !body.contains(part.body))
                std::abort();
            total += part.body.size();
        }
        if (total > body.size())
            std::abort();
    }
    return 0;
}
