#pragma once

#include "api_client.h"

#include <QByteArray>
#include <QtEndian>

namespace tavro::test {

// A valid 8 kHz mono 16-bit WAV of the given number of data bytes (silence with a ramp).
inline QByteArray wav(int dataBytes)
{
    QByteArray bytes;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    u32(quint32(36 + dataBytes));
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(quint32(dataBytes));
    QByteArray data(dataBytes, '\0');
    for (int i = 0; i < dataBytes; ++i)
        data[i] = char(i % 251);
    return bytes + data;
}

// Starts a call to demo lead 3 and gives its id (0 on failure). Carried over USB, so the phone
// does not upload a recording of its own: the test's upload is the only one.
inline int startCallWithoutPhoneRecording(ApiClient &client)
{
    return client
        .post(QStringLiteral("/api/v1/calls/initiate"),
            { { QStringLiteral("source"), QStringLiteral("car_android_usb_cable") },
                { QStringLiteral("lead_id"), 3 },
                { QStringLiteral("phone_number"), QStringLiteral("+44 7700 900003") } })
        .data()
        .value(QStringLiteral("call_attempt_id"))
        .toInt();
}

} // namespace tavro::test
