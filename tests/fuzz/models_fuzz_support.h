#pragma once

// Shared pieces of the record fuzz targets: turning bytes into text or JSON, and stopping loudly
// when a property fails, so that libFuzzer keeps the input.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

inline void check(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}

// Qt reports matching and parsing trouble only as warnings; a warning here is a finding.
inline void abortOnWarnings()
{
    static const bool installed = [] {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtDebugMsg || type == QtInfoMsg)
                return;
            std::fprintf(stderr, "Qt message: %s\n", qPrintable(text));
            std::abort();
        });
        return true;
    }();
    (void)installed;
}

// The first byte picks how the rest is read: odd means raw UTF-16 code units, which reach lone
// surrogates that UTF-8 decoding would replace; even means UTF-8.
inline QString text(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    if (data[0] & 1) {
        // Copied, not cast: the bytes need not be aligned for QChar.
        QString units(length / 2, Qt::Uninitialized);
        std::memcpy(units.data(), bytes, size_t(units.size()) * sizeof(QChar));
        return units;
    }
    return QString::fromUtf8(bytes, length);
}

// Hands `decode` the record the input holds: the object itself, or each element of an array (of any
// type, as a server list may hold). False when the input is neither.
template<typename Decode> bool forEachRecord(const uint8_t *data, size_t size, Decode decode)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (document.isObject()) {
        decode(QJsonValue(document.object()));
        return true;
    }
    if (document.isArray()) {
        for (const QJsonValue &item : document.array())
            decode(item);
        return true;
    }
    return false;
}

// A fixed moment of decoding keeps every run of an input the same.
inline QDateTime now()
{
    return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);
}

inline qsizetype asciiDigits(const QString &text)
{
    qsizetype count = 0;
    for (const QChar ch : text)
        count += (ch >= u'0' && ch <= u'9') ? 1 : 0;
    return count;
}

inline qsizetype longestDigitRun(const QString &text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar ch : text) {
        run = (ch >= u'0' && ch <= u'9') ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

} // namespace fuzz
