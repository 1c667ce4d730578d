#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace tavro::test {

// Whole-file reads and writes for tests that plant or inspect a session file as a person would.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace tavro::test
