/*
 * Parses modem AT command lines for the simulated phone. AtLineSplitter turns raw serial bytes
 * into lines ended by carriage returns, applying backspaces and capping line length. parseAtLine
 * then splits one line, after its "AT" prefix, into commands: extended ones (+ ^ % * $) in read,
 * test or set form, the dial command D, S-registers, and basic letter or &-letter commands with an
 * optional number. A line that breaks a rule returns valid false, but the commands parsed before
 * the fault stay in the result.
 */
#include "protocol/at_command.h"

namespace phonesim {

namespace {

bool isExtendedNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!'
        || c == '%' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Blanks between commands mean nothing; inside quotes they are kept.
void skipBlanks(const QByteArray &line, qsizetype &i)
{
    while (i < line.size() && (line.at(i) == ' ' || line.at(i) == '\t'))
        ++i;
}

// The argument text of a set command up to the ";" that ends it; false on an unclosed quote.
bool readArgument(const QByteArray &line, qsizetype &i, QString &argument)
{
    // Blanks outside quotes are dropped and the quote marks are kept, so 1, "a b" becomes 1,"a b".
    // A ';' inside quotes does not end the argument.
    QByteArray text;
    bool quoted = false;
    while (i < line.size()) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ';')
            break;
        if (quoted || (c != ' ' && c != '\t'))
            text.append(c);
        ++i;
    }
    if (quoted)
        return false;
    argument = QString::fromLatin1(text);
    return true;
}

} // namespace

bool isDialCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'*' || u == u'#' || u == u'+' || u == u','
        || (u >= u'A' && u <= u'D') || (u >= u'a' && u <= u'd') || u == u'T' || u == u't'
        || u == u'P' || u == u'p' || u == u'W' || u == u'w' || u == u'!' || u == u'@';
}

bool isDtmfTone(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'*' || u == u'#' || (u >= u'A' && u <= u'D');
}

AtLine parseAtLine(const QByteArray &line)
{
    AtLine result;
    qsizetype i = 0;
    skipBlanks(line, i);
    // The "AT" prefix is matched in any case. A line without it returns invalid and with no
    // commands.
    if (line.size() - i < 2 || QByteArray(line.constData() + i, 2).toUpper() != "AT")
        return result;
    i += 2;
    skipBlanks(line, i);
    // A bare "AT" is valid and holds one default-constructed command.
    if (i == line.size()) {
        result.valid = true;
        result.commands.append(AtCommand {});
        return result;
    }
    while (i < line.size()) {
        skipBlanks(line, i);
        if (i == line.size())
            break;
        const char c = line.at(i);
        AtCommand command;
        if (c == '+' || c == '^' || c == '%' || c == '*' || c == '$') {
            qsizetype end = i + 1;
            while (end < line.size() && isExtendedNameChar(line.at(end)))
                ++end;
            // An extended prefix needs at least one name character after it, so "AT+" alone fails
            // the line.
            if (end == i + 1)
                return result;
            command.name = QString::fromLatin1(line.mid(i, end - i)).toUpper();
            i = end;
            skipBlanks(line, i);
            if (i < line.size() && line.at(i) == '?') {
                command.form = AtCommand::Form::Read;
                ++i;
            } else if (i + 1 < line.size() && line.at(i) == '=' && line.at(i + 1) == '?') {
                command.form = AtCommand::Form::Test;
                i += 2;
            } else if (i < line.size() && line.at(i) == '=') {
                command.form = AtCommand::Form::Set;
                ++i;
                if (!readArgument(line, i, command.argument))
                    return result;
            }
            skipBlanks(line, i);
            // Only a ';' or the end of the line may follow an extended command, so "AT+CSQ X"
            // fails.
            if (i < line.size()) {
                if (line.at(i) != ';')
                    return result;
                ++i;
            }
        } else if (c == 'D' || c == 'd') {
            // The dial string runs to its ";" (a voice call) or to the end of the line.
            command.name = QStringLiteral("D");
            ++i;
            QString dial;
            while (i < line.size() && line.at(i) != ';') {
                const char d = line.at(i);
                // Blanks and the separators - ( ) . are dropped, '>' is allowed besides dial
                // characters, and anything else fails the line. A closing ';' is kept in the
                // argument. Example: "ATD+1 (555) 123;" gives "+1555123;".
                if (d != ' ' && d != '\t' && d != '-' && d != '(' && d != ')' && d != '.') {
                    if (!isDialCharacter(QChar::fromLatin1(d)) && d != '>')
                        return result;
                    dial.append(QChar::fromLatin1(d));
                }
                ++i;
            }
            if (i < line.size()) {
                dial.append(u';');
                ++i;
            }
            command.argument = dial;
        } else if (c == '&' || isLetter(c)) {
            qsizetype end = i + 1;
            // '&' must be followed by a letter, and the name is both characters, as in "&F".
            if (c == '&') {
                if (end == line.size() || !isLetter(line.at(end)))
                    return result;
                ++end;
            }
            command.name = QString::fromLatin1(line.mid(i, end - i)).toUpper();
            i = end;
            if (command.name == u"S") {
                // S-registers: S<n>=<value> or S<n>?
                qsizetype digits = i;
                while (digits < line.size() && isDigit(line.at(digits)))
                    ++digits;
                if (digits == i)
                    return result;
                // The register number becomes part of the name: "ATS0=2" gives name "S0", form Set
                // and argument "2". An S with no digits fails the line, and nothing after '='
                // gives an empty argument.
                command.name += QString::fromLatin1(line.mid(i, digits - i));
                i = digits;
                if (i < line.size() && line.at(i) == '?') {
                    command.form = AtCommand::Form::Read;
                    ++i;
                } else if (i < line.size() && line.at(i) == '=') {
                    command.form = AtCommand::Form::Set;
                    qsizetype value = ++i;
                    while (value < line.size() && isDigit(line.at(value)))
                        ++value;
                    command.argument = QString::fromLatin1(line.mid(i, value - i));
                    i = value;
                }
            } else {
                // Other basic commands take an optional run of digits as their argument and need
                // no separator, so "ATE0V1" yields E with "0" and V with "1".
                qsizetype digits = i;
                while (digits < line.size() && isDigit(line.at(digits)))
                    ++digits;
                command.argument = QString::fromLatin1(line.mid(i, digits - i));
                i = digits;
            }
            if (i < line.size() && line.at(i) == ';')
                ++i;
        } else {
            return result;
        }
        result.commands.append(command);
    }
    result.valid = !result.commands.isEmpty();
    return result;
}

// Each carriage return emits one line, even an empty one, and line feeds and NULs are ignored.
// Once a line holds kMaxLine characters, the next character marks it overflowed and clears it. It
// is then emitted with empty text and its overflow flag set, and the state resets. Bytes after the
// last carriage return stay in _line for the next call.
QList<AtLineSplitter::Line> AtLineSplitter::feed(const QByteArray &bytes)
{
    QList<Line> lines;
    for (const char c : bytes) {
        if (c == '\r') {
            lines.append(Line { _overflow ? QByteArray() : _line, _overflow });
            _line.clear();
            _overflow = false;
        } else if (c == '\n' || c == '\0') {
            continue;
        } else if (c == '\b' || c == 0x7f) {
            if (!_line.isEmpty())
                _line.chop(1);
        } else if (!_overflow) {
            if (_line.size() >= kMaxLine) {
                _overflow = true;
                _line.clear();
            } else {
                _line.append(c);
            }
        }
    }
    return lines;
}

} // namespace phonesim
