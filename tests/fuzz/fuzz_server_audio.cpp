// Recognising uploaded audio and reading WAV lengths on any bytes: never crashes, never reads past
// the data, and a length is never negative.
#include "domain/audio_format.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<tavro::server::AudioFormat> format = tavro::server::sniffAudio(bytes);
    if (format && (format->mimeType.isEmpty() || format->extension.isEmpty()))
        std::abort();
    if (tavro::server::wavDurationSeconds(bytes) < 0)
        std::abort();
    return 0;
}
