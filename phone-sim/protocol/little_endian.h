#pragma once

#include <QByteArray>
#include <QtEndian>

namespace phonesim {

// Appends an integer in little-endian byte order, as adb and RIFF files store them.
template<typename T> void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace phonesim
