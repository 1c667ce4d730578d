// A request body through the server's JSON reading and lead validation, and the date texts it
// accepts: never crashes; a body it accepts yields a lead with a first name and a plausible phone,
// a date it accepts is valid.
#include "domain/lead_input.h"
#include "domain/vocabulary.h"
#include "base/date_text.h"
#include "base/json_fields.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavro::server;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    auto [fields, error] = readBody(bytes);
    if (!error) {
        const LeadInput input = readLeadInput(fields, true);
        if (fields.ok()) {
            if (!input.firstName || input.firstName->trimmed().isEmpty() || !input.phone
                || !isPlausiblePhone(*input.phone))
                std::abort();
            if (input.status && !leadStages().contains(*input.status))
                std::abort();
        } else if (fields.error().message.isEmpty()) {
            std::abort();
        }
    } else if (error->message.isEmpty()) {
        std::abort();
    }
    const QDateTime when = parseClientDateTime(QString::fromUtf8(bytes));
    if (when.isNull() == when.isValid())
        std::abort();
    return 0;
}
