/*
 * Turns request JSON into a LeadInput, reading each field through JsonFields with its length or
 * range limit. It then adds checks the generic readers lack: phone plausibility, a rough e-mail
 * shape and a known stage. Each of these extra checks runs only while fields.ok() holds, so once
 * one problem is recorded, the later extra checks are skipped.
 */
#include "domain/lead_input.h"

#include "domain/vocabulary.h"
#include "base/json_fields.h"
#include "storage/database.h"

namespace tavro::server {

QVariant nullIfEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? QVariant(*text) : sqlNull();
}

LeadInput readLeadInput(JsonFields &fields, bool creating)
{
    LeadInput input;
    const auto key = [](const char *name) {
        return QString::fromLatin1(name);
    };

    // On an update these two are read only when their key is present; when it is absent they stay
    // nullopt.
    if (creating || fields.has(key("first_name")))
        input.firstName = fields.requiredText(key("first_name"), 100);
    input.lastName = fields.optionalText(key("last_name"), 100);
    if (creating || fields.has(key("phone"))) {
        input.phone = fields.requiredText(key("phone"), 40);
        if (fields.ok() && !isPlausiblePhone(*input.phone))
            fields.fail(
                key("phone"), QStringLiteral("The phone field must be a valid phone number."));
    }
    input.alternatePhone = fields.optionalText(key("alternate_phone"), 40);
    if (fields.ok() && input.alternatePhone && !input.alternatePhone->isEmpty()
        && !isPlausiblePhone(*input.alternatePhone))
        fields.fail(key("alternate_phone"),
            QStringLiteral("The alternate phone field must be a valid phone number."));
    input.email = fields.optionalText(key("email"), 254);
    // The e-mail test only asks for an '@' and no space, so "a@b" passes and "a b@c" fails.
    if (fields.ok() && input.email && !input.email->isEmpty()
        && (!input.email->contains(QLatin1Char('@')) || input.email->contains(QLatin1Char(' '))))
        fields.fail(key("email"), QStringLiteral("The email field must be an email address."));
    input.company = fields.optionalText(key("company"), 150);
    input.category = fields.optionalText(key("category"), 100);
    input.status = fields.optionalText(key("status"), 40);
    // status is checked only when it was sent; the error lists every allowed stage, joined by
    // commas.
    if (fields.ok() && input.status && !leadStages().contains(*input.status))
        fields.fail(key("status"),
            QStringLiteral("The status must be one of: %1.")
                .arg(leadStages().join(QStringLiteral(", "))));
    input.leadScore = fields.optionalInteger(key("lead_score"), 0, 100);
    input.notes = fields.optionalText(key("notes"), 5000);
    input.source = fields.optionalText(key("source"), 50);
    input.campaignId = fields.optionalInteger(key("campaign_id"), 1, 1000000000000000LL);
    return input;
}

} // namespace tavro::server
