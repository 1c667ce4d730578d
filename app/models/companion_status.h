#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tavro {

// What the server says about the agent's companion phone app.
struct CompanionStatus {
    bool online = false;
    std::optional<QString> deviceId; // never empty

    // The most of a device id a screen shows: it names a phone, and the server may send anything.
    static constexpr int kShownIdChars = 40;

    // Reads `mobile_companion` from a devices-status answer (inside `data` when that is an
    // object). Online only when `connected` is the JSON literal true; a text "true" is not.
    static CompanionStatus fromDevicesStatus(const QJsonObject &answer);
};

} // namespace tavro
