/*
 * Appends one compact JSON object per line to a log file for each thing that reached the phone:
 * shell lines, sync requests, AT lines, phone events and companion frames. Each record method
 * builds an object tagged with a "via" key and hands it to write. write does nothing until open
 * has opened a file from a non-empty path. Raw byte inputs go through text() so that bytes which
 * are not valid UTF-8 still show up as escapes.
 */
#include "phone/command_log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace phonesim {

namespace {

// Bytes that are not UTF-8 still show which bytes they were.
QString text(const QByteArray &bytes)
{
    // Round-tripping tests validity: fromUtf8 replaces bad sequences, so for a lone 0xff byte the
    // re-encoded bytes differ and the escaping path runs.
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() == bytes)
        return decoded;
    QString escaped;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // ASCII bytes pass unchanged, and every other byte becomes \x with two lowercase hex
        // digits, so 0xe9 turns into \xe9.
        escaped += u < 0x80 ? QString(QChar(u))
                            : QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

} // namespace

bool CommandLog::open(const QString &path)
{
    // An empty path leaves the file closed but still reports success, so every later write is
    // skipped.
    if (path.isEmpty())
        return true;
    _file.setFileName(path);
    // Append keeps the lines already in the file and adds new ones after them.
    return _file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void CommandLog::write(const QJsonObject &entry)
{
    if (!_file.isOpen())
        return;
    _file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    // Flushing after each line keeps the file current even if the process stops without closing
    // it.
    _file.flush();
}

void CommandLog::shell(
    const QString &service, const QByteArray &line, const QList<QStringList> &ran, int exitCode)
{
    QJsonArray commands;
    for (const QStringList &argv : ran)
        commands.append(QJsonArray::fromStringList(argv));
    // Each argv in `ran` becomes an inner array, so two commands give [[...],[...]]; the line is
    // raw shell bytes and so goes through text().
    write({ { QStringLiteral("via"), service }, { QStringLiteral("line"), text(line) },
        { QStringLiteral("ran"), commands }, { QStringLiteral("exit"), exitCode } });
}

void CommandLog::sync(const QByteArray &request, const QByteArray &path)
{
    // Latin-1 maps each byte to one character and cannot fail; the path may hold UTF-8, so it uses
    // text().
    write({ { QStringLiteral("via"), QStringLiteral("sync") },
        { QStringLiteral("request"), QString::fromLatin1(request) },
        { QStringLiteral("path"), text(path) } });
}

void CommandLog::at(const QByteArray &line)
{
    write({ { QStringLiteral("via"), QStringLiteral("at") },
        { QStringLiteral("line"), text(line) } });
}

void CommandLog::event(const QString &description)
{
    write({ { QStringLiteral("via"), QStringLiteral("phone") },
        { QStringLiteral("event"), description } });
}

void CommandLog::companion(const QString &frame)
{
    write({ { QStringLiteral("via"), QStringLiteral("companion") },
        { QStringLiteral("frame"), frame } });
}

} // namespace phonesim
