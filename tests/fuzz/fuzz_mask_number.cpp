// maskNumber on any text: never more than six digits of the number show, and only blank input
// gives an empty result.
#include "models/lead_model.h"
#include "models_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString input = fuzz::text(data, size);
    const QString masked = tavro::LeadModel::maskNumber(input);

    fuzz::check(masked.isEmpty() == input.trimmed().isEmpty(), "empty exactly for blank input");
    if (masked.isEmpty())
        return 0;
    fuzz::check(masked.contains(QStringLiteral("******")), "at least six asterisks");
    fuzz::check(fuzz::asciiDigits(masked) <= 6, "at most six digits shown");
    fuzz::check(fuzz::longestDigitRun(masked) <= 3, "no run of more than three digits");
    return 0;
}
