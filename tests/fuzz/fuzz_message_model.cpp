// MessageModel::fromJson on any JSON value: decoding never crashes, and what toJson writes of a
// decoded message decodes to the same message.
#include "models/message_model.h"
#include "models_fuzz_support.h"

namespace {

void decode(const QJsonValue &json)
{
    const auto message = tavro::MessageModel::fromJson(json, fuzz::now());
    if (!message)
        return;
    const QByteArray written = message->toJson();
    const QJsonDocument reread = QJsonDocument::fromJson(written);
    fuzz::check(reread.isObject(), "written form is a JSON object");
    const auto back = tavro::MessageModel::fromJson(reread.object(), fuzz::now());
    fuzz::check(back.has_value(), "written form decodes");
    fuzz::check(*back == *message, "written form decodes to the same message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    if (!fuzz::forEachRecord(data, size, decode)) {
        const QString text = fuzz::text(data, size);
        decode(QJsonObject {
            { QStringLiteral("body"), text }, { QStringLiteral("timestamp"), text } });
    }
    return 0;
}
