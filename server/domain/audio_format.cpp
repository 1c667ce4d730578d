/*
 * Identifies an audio container from its leading bytes, reads the playing time of PCM WAV data
 * from its chunk headers, and builds a two-tone WAV of a given length. sniffAudio tests signatures
 * in a fixed order and returns the first match. wavDurationSeconds walks RIFF chunks, pairing the
 * byte rate from "fmt " with the length of "data". makeToneWav writes a 44-byte header carrying
 * exactly those fields, so wavDurationSeconds reads its output back as the requested whole
 * seconds.
 */
#include "domain/audio_format.h"

#include <QtEndian>
#include <cmath>

namespace tavro::server {

std::optional<AudioFormat> sniffAudio(const QByteArray &head)
{
    // Twelve bytes cover the farthest test, the four bytes read at offset 8, so byte() and at()
    // stay inside the head; anything shorter is reported as unknown.
    if (head.size() < 12)
        return std::nullopt;
    const auto at = [&](int offset, const char *magic) {
        return head.mid(offset, int(qstrlen(magic))) == QByteArray(magic);
    };
    const auto byte = [&](int offset) {
        return quint8(head.at(offset));
    };

    if (at(0, "RIFF") && at(8, "WAVE"))
        return AudioFormat { QStringLiteral("audio/wav"), QStringLiteral("wav") };
    // Order matters because this test and the next both accept a first byte of 0xFF. A second byte
    // of 0xFB gives 0xFB & 0xE6 = 0xE2 and counts as MP3. A second byte of 0xF1 gives 0xE0 here,
    // so it falls through to the next test, where 0xF1 & 0xF6 = 0xF0 makes it AAC.
    if (at(0, "ID3") || (byte(0) == 0xFF && (byte(1) & 0xE6) == 0xE2))
        return AudioFormat { QStringLiteral("audio/mpeg"), QStringLiteral("mp3") };
    if (byte(0) == 0xFF && (byte(1) & 0xF6) == 0xF0)
        return AudioFormat { QStringLiteral("audio/aac"), QStringLiteral("aac") };
    if (at(0, "OggS"))
        return AudioFormat { QStringLiteral("audio/ogg"), QStringLiteral("ogg") };
    if (at(0, "fLaC"))
        return AudioFormat { QStringLiteral("audio/flac"), QStringLiteral("flac") };
    if (at(0, "#!AMR"))
        return AudioFormat { QStringLiteral("audio/amr"), QStringLiteral("amr") };
    if (at(0, "\x1A\x45\xDF\xA3"))
        return AudioFormat { QStringLiteral("audio/webm"), QStringLiteral("webm") };
    // Any brand after "ftyp" other than the two 3GP ones is served as M4A.
    if (at(4, "ftyp")) {
        if (at(8, "3gp") || at(8, "3g2"))
            return AudioFormat { QStringLiteral("audio/3gpp"), QStringLiteral("3gp") };
        return AudioFormat { QStringLiteral("audio/mp4"), QStringLiteral("m4a") };
    }
    return std::nullopt;
}

int wavDurationSeconds(const QByteArray &wav)
{
    return wavDurationSeconds(wav, wav.size());
}

int wavDurationSeconds(const QByteArray &wav, qint64 totalSize)
{
    // The result is also 0 when no "data" chunk header starts inside the head, or when "data"
    // comes before "fmt " and the byte rate is still 0.
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return 0;
    // Walk the chunks for "fmt " (byte rate) and "data" (length).
    quint32 byteRate = 0;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        if (id == "fmt " && offset + 20 <= wav.size() && size >= 16)
            byteRate = qFromLittleEndian<quint32>(wav.constData() + offset + 16);
        if (id == "data") {
            // A header may claim more than the file holds; only what is there counts.
            const qint64 present = qMin<qint64>(size, totalSize - offset - 8);
            // Example: a 3-second tone at 8000 Hz has byte rate 16000 and a 48000-byte data chunk
            // at offset 36. The full 48044-byte file gives 48000 / 16000 = 3; a copy cut to 24044
            // bytes gives 24000 / 16000 = 1. The result is capped at one day.
            return byteRate > 0 ? int(qBound(qint64(0), present / byteRate, qint64(24 * 3600))) : 0;
        }
        // A chunk body of odd length is followed by one pad byte, which this step skips.
        offset += 8 + qsizetype(size) + (size & 1);
    }
    return 0;
}

QByteArray makeToneWav(int seconds, int sampleRate)
{
    const quint32 samples = quint32(qMax(1, seconds) * sampleRate);
    const quint32 dataBytes = samples * 2;
    QByteArray wav;
    wav.reserve(int(44 + dataBytes));
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2); // byte rate
    u16(2); // block align
    u16(16); // bits per sample
    wav.append("data");
    u32(dataBytes);
    for (quint32 i = 0; i < samples; ++i) {
        // Half a second per tone, like a ring-back pattern, quietly.
        const double frequency = (i / (sampleRate / 2)) % 2 == 0 ? 440.0 : 480.0;
        const double value = 0.2 * std::sin(2.0 * M_PI * frequency * i / sampleRate);
        u16(quint16(qint16(value * 32767)));
    }
    return wav;
}

} // namespace tavro::server
