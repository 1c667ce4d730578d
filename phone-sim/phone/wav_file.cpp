/*
 * Builds a complete WAV file in memory: a 44-byte RIFF header for mono 16-bit PCM, followed by one
 * sine sample per tick, with every field written little-endian.
 */
#include "phone/wav_file.h"

#include "protocol/little_endian.h"

#include <cmath>
#include <numbers>

namespace phonesim {

QByteArray makeToneWav(int milliseconds, int sampleRate, double frequency)
{
    // The sample count truncates toward zero, and a negative length gives zero samples and a
    // header-only file. Example: 1500 ms at 8000 Hz gives 12000 samples and 24000 data bytes.
    const quint32 samples = quint32(qMax(0, milliseconds)) * quint32(sampleRate) / 1000;
    const quint32 dataBytes = samples * 2;
    QByteArray out;
    out.reserve(44 + int(dataBytes));
    out.append("RIFF");
    appendLittleEndian<quint32>(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    appendLittleEndian<quint32>(out, 16);
    appendLittleEndian<quint16>(out, 1); // PCM
    appendLittleEndian<quint16>(out, 1); // mono
    appendLittleEndian<quint32>(out, quint32(sampleRate));
    appendLittleEndian<quint32>(out, quint32(sampleRate) * 2);
    appendLittleEndian<quint16>(out, 2);
    appendLittleEndian<quint16>(out, 16);
    out.append("data");
    appendLittleEndian<quint32>(out, dataBytes);
    for (quint32 i = 0; i < samples; ++i) {
        const double t = double(i) / sampleRate;
        const auto value
            = qint16(std::lround(3000.0 * std::sin(2 * std::numbers::pi * frequency * t)));
        appendLittleEndian<quint16>(out, quint16(value));
    }
    return out;
}

} // namespace phonesim
