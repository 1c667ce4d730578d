// ScheduledCallModel::fromJson on any JSON value, and the ISO-8601 reader on any text: decoding
// never crashes, the due flags agree with the time held, and every time read is written back in a
// form that reads as the same instant.
#include "models/iso_date_time.h"
#include "models/scheduled_call_model.h"
#include "models_fuzz_support.h"

namespace {

void readTime(const QString &text)
{
    const auto parsed = tavro::parseIsoDateTime(text);
    if (!parsed)
        return;
    fuzz::check(parsed->isValid(), "parsed time is valid");
    const auto back = tavro::parseIsoDateTime(tavro::toIsoString(*parsed));
    fuzz::check(back.has_value(), "written time reads back");
    fuzz::check(*back == *parsed && back->timeSpec() == parsed->timeSpec(), "same instant back");
}

void decode(const QJsonValue &json)
{
    readTime(json.toObject().value(u"scheduled_at").toString());
    const QDateTime now = fuzz::now();
    const auto call = tavro::ScheduledCallModel::fromJson(json, now);
    if (!call)
        return;
    fuzz::check(call->scheduledAt().isValid(), "a time is always held");
    fuzz::check(call->isOverdue() == (call->scheduledAt() < now), "overdue flag");
    const qint64 minutes = now.msecsTo(call->scheduledAt()) / 60000;
    fuzz::check(call->isDueNow() == (minutes >= -30 && minutes <= 15), "due-now flag");
    if (call->lead())
        (void)call->lead()->fullName();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    if (!fuzz::forEachRecord(data, size, decode)) {
        const QString text = fuzz::text(data, size);
        decode(QJsonObject { { QStringLiteral("scheduled_at"), text } });
    }
    return 0;
}
