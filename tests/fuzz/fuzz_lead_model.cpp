// LeadModel::fromJson on any JSON (and, for input that is not JSON, on a record whose names and
// numbers are that text): it never fails, and no derived value shows a whole number.
#include "models/lead_model.h"
#include "models_fuzz_support.h"

namespace {

void decode(const QJsonValue &json)
{
    // A list item that is not an object reads as an empty record.
    const tavro::LeadModel lead = tavro::LeadModel::fromJson(json.toObject());
    fuzz::check(fuzz::longestDigitRun(lead.fullName()) < 7, "full name shows no number");
    fuzz::check(fuzz::asciiDigits(lead.maskedPhone()) <= 6, "masked phone");
    fuzz::check(fuzz::asciiDigits(lead.maskedAlternatePhone()) <= 6, "masked alternate phone");
    if (const auto category = lead.category())
        fuzz::check(!category->isEmpty() && *category == category->trimmed(), "category trimmed");
    if (const auto campaign = lead.campaignName())
        fuzz::check(!campaign->isEmpty() && *campaign == campaign->trimmed(), "campaign trimmed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    if (!fuzz::forEachRecord(data, size, decode)) {
        const QString text = fuzz::text(data, size);
        decode(QJsonObject { { QStringLiteral("first_name"), text },
            { QStringLiteral("last_name"), text }, { QStringLiteral("phone"), text },
            { QStringLiteral("alternate_phone"), text }, { QStringLiteral("id"), text },
            { QStringLiteral("lead_score"), text }, { QStringLiteral("category"), text },
            { QStringLiteral("campaign_name"), text } });
    }
    return 0;
}
