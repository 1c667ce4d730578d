// What a head unit sends a hands-free gateway: lines do not depend on how bytes arrive, stay within
// their length and hold no line end; a valid line starts with AT and holds commands with upper-case
// names, and a dial string only dial characters.
#include "models_fuzz_support.h"
#include "protocol/at_command.h"

namespace {

using namespace phonesim;

QList<AtLineSplitter::Line> split(const QByteArray &bytes, qsizetype chunk)
{
    AtLineSplitter splitter;
    QList<AtLineSplitter::Line> lines;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        lines += splitter.feed(bytes.mid(at, chunk));
    return lines;
}

void checkLine(const QByteArray &line)
{
    const AtLine parsed = parseAtLine(line);
    fuzz::check(parseAtLine(line).commands == parsed.commands, "parsing is repeatable");
    if (!parsed.valid) {
        return;
    }
    fuzz::check(!parsed.commands.isEmpty(), "a valid line holds a command");
    fuzz::check(line.trimmed().toUpper().startsWith("AT"), "a valid line starts with AT");
    for (const AtCommand &command : parsed.commands) {
        fuzz::check(command.name == command.name.toUpper(), "names are upper case");
        if (command.name == u"D") {
            QString dial = command.argument;
            if (dial.endsWith(u';'))
                dial.chop(1);
            for (const QChar c : dial)
                fuzz::check(isDialCharacter(c) || c == u'>', "dial strings hold dial characters");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QList<AtLineSplitter::Line> lines = split(bytes, qMax<qsizetype>(1, bytes.size()));
    fuzz::check(lines == split(bytes, chunk), "lines do not depend on how bytes arrive");
    fuzz::check(lines.size() == bytes.count('\r'), "one line per carriage return");
    for (const AtLineSplitter::Line &line : lines) {
        fuzz::check(line.text.size() <= AtLineSplitter::kMaxLine, "lines within their length");
        fuzz::check(!line.text.contains('\r') && !line.text.contains('\n'), "no line ends inside");
        fuzz::check(!line.overflow || line.text.isEmpty(), "an overflow carries no text");
        checkLine(line.text);
    }
    checkLine(bytes);
    return 0;
}
