/*
 * Decodes the companion phone's online flag and device id from a devices-status reply, unwrapping
 * `data` when it is an object and reading the reply itself otherwise.
 */
#include "models/companion_status.h"

#include "models/json_fields.h"

namespace tavro {

CompanionStatus CompanionStatus::fromDevicesStatus(const QJsonObject &answer)
{
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const QJsonObject status = data.isObject() ? data.toObject() : answer;
    const QJsonObject companion = status.value(QStringLiteral("mobile_companion")).toObject();
    CompanionStatus result;
    const QJsonValue connected = companion.value(QStringLiteral("connected"));
    result.online = connected.isBool() && connected.toBool();
    const std::optional<QString> id = jsonText(companion.value(QStringLiteral("device_id")));
    // An empty id is dropped so deviceId stays absent rather than empty, keeping the struct's
    // never-empty rule.
    if (id && !id->isEmpty())
        result.deviceId = id;
    return result;
}

} // namespace tavro
