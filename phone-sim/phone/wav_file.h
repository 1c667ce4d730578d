#pragma once

#include <QByteArray>

namespace phonesim {

// A mono 16-bit PCM WAV file of a quiet tone, as a call recorder would leave it: `milliseconds`
// long at `sampleRate`.
QByteArray makeToneWav(int milliseconds, int sampleRate = 8000, double frequency = 425.0);

} // namespace phonesim
