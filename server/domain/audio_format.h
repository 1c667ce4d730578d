#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tavro::server {

struct AudioFormat {
    QString mimeType;
    QString extension;
};

// Recognises an audio file by its first bytes (WAV, MP3, AAC, M4A/3GP, OGG, FLAC, AMR, WebM), so
// a stored recording is served with a type that matches what it really holds.
std::optional<AudioFormat> sniffAudio(const QByteArray &head);

// Length of a PCM WAV in whole seconds, 0 when it cannot be told.
int wavDurationSeconds(const QByteArray &wav);
// The same from the first bytes of a WAV file of totalSize bytes (its header lies in them).
int wavDurationSeconds(const QByteArray &head, qint64 totalSize);

// A valid 16-bit mono PCM WAV: two alternating tones, a stand-in for a call recording.
QByteArray makeToneWav(int seconds, int sampleRate = 8000);

} // namespace tavro::server
