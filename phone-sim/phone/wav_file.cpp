#include "phone/wav_file.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

namespace phonesim {

namespace {

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray makeToneWav(int milliseconds, int sampleRate, double frequency)
{
    const quint32 samples = quint32(qMax(0, milliseconds)) * quint32(sampleRate) / 1000;
    const quint32 dataBytes = samples * 2;
    QByteArray out;
    out.reserve(44 + int(dataBytes));
    out.append("RIFF");
    put32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, quint32(sampleRate));
    put32(out, quint32(sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.append("data");
    put32(out, dataBytes);
    for (quint32 i = 0; i < samples; ++i) {
        const double t = double(i) / sampleRate;
        const auto value
            = qint16(std::lround(3000.0 * std::sin(2 * std::numbers::pi * frequency * t)));
        put16(out, quint16(value));
    }
    return out;
}

} // namespace phonesim
