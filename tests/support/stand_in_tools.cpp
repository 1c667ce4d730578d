#include "stand_in_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavro::testing {

namespace {

// Reads "<len>:<bytes>\n" at `pos`.
QByteArray readField(const QByteArray &log, qsizetype &pos)
{
    // A field is its byte count, a colon, that many bytes and a newline, so values may hold colons
    // and newlines; at "3:a:b\n" the value is "a:b" and pos ends 6 past the start.
    const qsizetype colon = log.indexOf(':', pos);
    if (colon < 0)
        return {};
    const qsizetype length = log.mid(pos, colon - pos).toLongLong();
    const QByteArray value = log.mid(colon + 1, length);
    pos = colon + 1 + length + 1;
    return value;
}

qsizetype readCount(const QByteArray &log, qsizetype &pos, const QByteArray &tag)
{
    // Returns -1 when the tag is not at pos, so the loops using the count run zero times and the
    // END check that follows decides whether the record is kept.
    if (!log.mid(pos).startsWith(tag))
        return -1;
    pos += tag.size();
    const qsizetype end = log.indexOf('\n', pos);
    const qsizetype count = log.mid(pos, end - pos).toLongLong();
    pos = end + 1;
    return count;
}

} // namespace

QStringList StandInCall::argumentTexts() const
{
    QStringList texts;
    for (const QByteArray &argument : arguments)
        texts.append(QString::fromUtf8(argument));
    return texts;
}

QString StandInCall::lastArgument() const
{
    return arguments.isEmpty() ? QString() : QString::fromUtf8(arguments.last());
}

StandInTools::StandInTools(bool onlyStandIns)
{
    QDir(_dir.path()).mkpath(QStringLiteral("bin"));
    _oldPath = qgetenv("PATH");
    qputenv("PATH", onlyStandIns ? binDir().toUtf8() : binDir().toUtf8() + ':' + _oldPath);
    qputenv("STANDIN_LOG", (_dir.path() + QStringLiteral("/calls.log")).toUtf8());
    qputenv("STANDIN_RULES", (_dir.path() + QStringLiteral("/rules.tsv")).toUtf8());
    // Starts from an empty rules file, so until a rule is added every tool exits 0 with no output.
    clearRules();
}

StandInTools::~StandInTools()
{
    qputenv("PATH", _oldPath);
    qunsetenv("STANDIN_LOG");
    qunsetenv("STANDIN_RULES");
}

QString StandInTools::binDir() const
{
    return _dir.path() + QStringLiteral("/bin");
}

QString StandInTools::program()
{
    return QStringLiteral(TAVRO_STAND_IN_TOOL);
}

QString StandInTools::install(const QString &tool)
{
    return installAt(binDir() + u'/' + tool);
}

QString StandInTools::installAt(const QString &path)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::link(program(), path);
    return path;
}

void StandInTools::installAll(const QStringList &tools)
{
    for (const QString &tool : tools)
        install(tool);
}

QString StandInTools::writeBlob(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("-");
    const QString path = _dir.path() + QStringLiteral("/blob%1").arg(++_blobs);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void StandInTools::addLine(const QString &line)
{
    _rules.append(line);
    QFile file(_dir.path() + QStringLiteral("/rules.tsv"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((_rules.join(u'\n') + u'\n').toUtf8());
}

void StandInTools::rule(const QString &tool, const QString &match, int exitCode,
    const QByteArray &out, const QByteArray &err, int delayMs)
{
    addLine(QStringList { tool, match, QString::number(exitCode), writeBlob(out), writeBlob(err),
        QString::number(delayMs), QStringLiteral("-") }
                .join(u'\t'));
}

void StandInTools::pullRule(
    const QString &match, int exitCode, const QByteArray &content, const QByteArray &err)
{
    // Empty content becomes one blank because "-" (what writeBlob gives for empty bytes) would
    // mean no copy at all; the pulled file is then a single space.
    QString source = writeBlob(content.isEmpty() ? QByteArray(" ") : content);
    addLine(QStringList { QStringLiteral("adb"), match, QString::number(exitCode),
        QStringLiteral("-"), writeBlob(err), QStringLiteral("0"), source }
                .join(u'\t'));
}

void StandInTools::crashRule(const QString &tool, const QString &match)
{
    addLine(QStringList { tool, match, QStringLiteral("abort"), QStringLiteral("-"),
        QStringLiteral("-"), QStringLiteral("0"), QStringLiteral("-") }
                .join(u'\t'));
}

void StandInTools::clearRules()
{
    _rules.clear();
    QFile file(_dir.path() + QStringLiteral("/rules.tsv"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("");
}

QList<StandInCall> StandInTools::calls() const
{
    QFile file(_dir.path() + QStringLiteral("/calls.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray log = file.readAll();
    QList<StandInCall> calls;
    qsizetype pos = 0;
    // A record is kept only once its END line is read; parsing stops at the first record not
    // ending that way, dropping it and anything after it.
    while (pos < log.size() && log.mid(pos).startsWith("TOOL ")) {
        StandInCall call;
        pos += 5;
        call.tool = QString::fromUtf8(readField(log, pos));
        pos += 6; // "ARGV0 "
        call.argv0 = readField(log, pos);
        const qsizetype argc = readCount(log, pos, "ARGC ");
        for (qsizetype i = 0; i < argc; ++i)
            call.arguments.append(readField(log, pos));
        const qsizetype envc = readCount(log, pos, "ENVC ");
        for (qsizetype i = 0; i < envc; ++i) {
            const QByteArray entry = readField(log, pos);
            // Splits at the first '=', so a value that itself contains '=' stays whole.
            const qsizetype eq = entry.indexOf('=');
            call.environment.insert(entry.left(eq), entry.mid(eq + 1));
        }
        if (!log.mid(pos).startsWith("END\n"))
            break;
        pos += 4;
        calls.append(call);
    }
    return calls;
}

QList<StandInCall> StandInTools::calls(const QString &tool) const
{
    QList<StandInCall> matching;
    for (const StandInCall &call : calls()) {
        if (call.tool == tool)
            matching.append(call);
    }
    return matching;
}

void StandInTools::clearCalls()
{
    QFile::remove(_dir.path() + QStringLiteral("/calls.log"));
}

} // namespace tavro::testing
