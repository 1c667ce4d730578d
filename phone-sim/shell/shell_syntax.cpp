/*
 * Parses a command line into a syntax tree by recursive descent: a Script holds and-or lists of
 * pipelines of commands, whose words are made of text, parameter and command-substitution parts.
 * One Parser walks the source with a single position; the first error is kept and every routine
 * stops once failed() is true, so run returns either the tree or that message. Command
 * substitutions are parsed only to find their end and are stored as source text, which the
 * interpreter parses again when it runs them. Here-documents, arithmetic and keyword compounds
 * such as if or while end in syntax errors.
 */
#include "shell/shell_syntax.h"

#include <QScopeGuard>
#include <QSet>

namespace phonesim::shell {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Characters that end an unquoted word; '{' and '}' are not among them, so they act as reserved
// words only when standing alone.
bool endsWord(QChar c)
{
    return isBlank(c) || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'(' || c == u')'
        || c == u'<' || c == u'>';
}

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

const QSet<QString> &reservedWords()
{
    // Checked only for the first word of a simple command, turning these keywords into syntax
    // errors since the parser builds none of their constructs; "{" is absent because command()
    // handles it before reaching simpleCommand.
    static const QSet<QString> words { "if", "then", "else", "elif", "fi", "case", "esac", "for",
        "select", "while", "until", "do", "done", "function", "time", "[[", "]]", "}" };
    return words;
}

// The plain text of a word that is one unquoted text part, else empty.
QString plainText(const Word &word)
{
    // A quoted word such as 'if' is not plain and so never matches a reserved word.
    if (word.parts.size() == 1 && word.parts.front().kind == WordPart::Kind::Text
        && !word.parts.front().quoted)
        return word.parts.front().text;
    return QString();
}

class Parser {
public:
    explicit Parser(const QString &source) : _s(source) { }

    ParseResult run()
    {
        Script script = list(Until::End);
        if (!_error.isEmpty())
            return { std::nullopt, _error };
        return { script, QString() };
    }

private:
    enum class Until { End, Paren, Brace };

    bool atEnd() const { return _pos >= _s.size(); }
    // Returns a null QChar past the end, which matches none of the characters the parser tests
    // for.
    QChar peek(qsizetype ahead = 0) const
    {
        return _pos + ahead < _s.size() ? _s.at(_pos + ahead) : QChar();
    }
    bool failed() const { return !_error.isEmpty(); }
    // Keeps only the first message; later calls made while unwinding change nothing.
    void fail(const QString &message)
    {
        if (_error.isEmpty())
            _error = message;
    }

    // The token at the current position, named as the shell names it in an error.
    void unexpected()
    {
        if (atEnd()) {
            fail(QStringLiteral("syntax error: unexpected EOF"));
            return;
        }
        const QChar c = peek();
        QString token(c);
        if ((c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'(')
            && peek(1) == c)
            token += c;
        if (c == u'\n')
            fail(QStringLiteral("syntax error: unexpected newline"));
        else
            fail(QStringLiteral("syntax error: '%1' unexpected").arg(token));
    }

    // Also drops backslash-newline continuations and a comment from '#' up to, but not including,
    // the newline. A '#' inside a word is never seen here, since word() consumes it as text.
    void skipBlanks()
    {
        while (!atEnd()) {
            if (isBlank(peek())) {
                ++_pos;
            } else if (peek() == u'\\' && peek(1) == u'\n') {
                _pos += 2;
            } else if (peek() == u'#') {
                while (!atEnd() && peek() != u'\n')
                    ++_pos;
            } else {
                break;
            }
        }
    }

    void skipBlanksAndNewlines()
    {
        skipBlanks();
        while (peek() == u'\n') {
            ++_pos;
            skipBlanks();
        }
    }

    // A reserved word at the current position: the text followed by a delimiter.
    bool atReserved(const QString &word) const
    {
        // "{" counts only when followed by a delimiter or the end, so "{echo" is an ordinary word.
        if (_s.mid(_pos, word.size()) != word)
            return false;
        return _pos + word.size() >= _s.size() || endsWord(_s.at(_pos + word.size()));
    }

    bool atListEnd(Until until) const
    {
        return atEnd() || (until == Until::Paren && peek() == u')')
            || (until == Until::Brace && atReserved(QStringLiteral("}")));
    }

    // Parses items up to the end of input, a ')' or a "}" reserved word, leaving the closer for
    // the caller to consume.
    Script list(Until until)
    {
        Script script;
        // Every nested list costs stack; a command line from outside must not exhaust it.
        if (++_depth > kMaxNesting) {
            fail(QStringLiteral("syntax error: nested too deeply"));
            return script;
        }
        const auto leave = qScopeGuard([this] { --_depth; });
        while (!failed()) {
            skipBlanksAndNewlines();
            if (atListEnd(until))
                break;
            AndOr item = andOr();
            if (failed())
                break;
            skipBlanks();
            // ';', '&' and newline end an item, and a last item before the list's end needs none;
            // ";;" falls through to unexpected and is reported as "';;' unexpected".
            if (peek() == u';' && peek(1) != u';') {
                ++_pos;
            } else if (peek() == u'&' && peek(1) != u'&') {
                ++_pos;
                item.background = true;
            } else if (peek() == u'\n') {
                ++_pos;
            } else if (!atListEnd(until)) {
                unexpected();
                break;
            }
            script.items.append(item);
        }
        // Reaching the end inside parentheses or braces means the closer is missing.
        if (!failed() && atEnd() && until != Until::End)
            fail(until == Until::Paren ? QStringLiteral("syntax error: missing ')'")
                                       : QStringLiteral("syntax error: missing '}'"));
        return script;
    }

    AndOr andOr()
    {
        AndOr item;
        item.pipelines.append(pipeline());
        while (!failed()) {
            skipBlanks();
            const bool both = peek() == u'&' && peek(1) == u'&';
            const bool either = peek() == u'|' && peek(1) == u'|';
            if (!both && !either)
                break;
            _pos += 2;
            item.andThen.append(both);
            // A newline may follow && or ||, continuing the list on the next line.
            skipBlanksAndNewlines();
            item.pipelines.append(pipeline());
        }
        return item;
    }

    Pipeline pipeline()
    {
        Pipeline result;
        skipBlanks();
        // '!' negates only as a separate word, so "!x" is parsed as a command word.
        if (peek() == u'!' && (isBlank(peek(1)) || atEnd())) {
            result.negated = true;
            ++_pos;
        }
        result.commands.append(command());
        while (!failed()) {
            skipBlanks();
            if (peek() != u'|' || peek(1) == u'|')
                break;
            // "|&" is rejected instead of being read as a pipe followed by a background operator.
            if (peek(1) == u'&') {
                fail(QStringLiteral("syntax error: '|&' unexpected"));
                break;
            }
            ++_pos;
            skipBlanksAndNewlines();
            result.commands.append(command());
        }
        return result;
    }

    Command command()
    {
        Command result;
        skipBlanks();
        if (atEnd() || peek() == u';' || peek() == u'&' || peek() == u'|' || peek() == u')'
            || peek() == u'\n') {
            unexpected();
            return result;
        }
        if (peek() == u'(') {
            // Arithmetic "((" is rejected.
            if (peek(1) == u'(') {
                unexpected();
                return result;
            }
            ++_pos;
            result.kind = Command::Kind::Subshell;
            result.body = std::make_shared<Script>(list(Until::Paren));
            if (failed())
                return result;
            // list stopped at the ')' without consuming it, so the closer is skipped here.
            ++_pos; // ')'
            redirectionsAfterCompound(result);
            return result;
        }
        if (atReserved(QStringLiteral("{"))) {
            ++_pos;
            result.kind = Command::Kind::Group;
            result.body = std::make_shared<Script>(list(Until::Brace));
            if (failed())
                return result;
            ++_pos; // '}'
            redirectionsAfterCompound(result);
            return result;
        }
        simpleCommand(result);
        return result;
    }

    void redirectionsAfterCompound(Command &result)
    {
        while (!failed()) {
            skipBlanks();
            if (!atRedirection())
                break;
            result.redirections.append(redirection());
        }
        skipBlanks();
        if (!failed() && !atEnd() && !endsWord(peek()))
            unexpected();
    }

    // Looks ahead without moving: optional digits then '<' or '>', so "2>f" redirects fd 2 while
    // "2x" is a word.
    bool atRedirection() const
    {
        qsizetype i = _pos;
        while (i < _s.size() && isDigit(_s.at(i)))
            ++i;
        return i < _s.size() && (_s.at(i) == u'<' || _s.at(i) == u'>');
    }

    // Accepts >, >>, >|, >&, <, <&, <> with an optional descriptor number, and rejects "<<".
    // Without digits, '<' forms use fd 0 and '>' forms fd 1.
    Redirection redirection()
    {
        Redirection result;
        QString digits;
        while (isDigit(peek()))
            digits += _s.at(_pos++);
        const QChar first = peek();
        const QChar second = peek(1);
        if (first == u'<' && second == u'<') {
            fail(QStringLiteral("syntax error: '<<' unexpected"));
            return result;
        }
        if (first == u'>' && (second == u'>' || second == u'|' || second == u'&')) {
            result.op = QString(first) + second;
            _pos += 2;
        } else if (first == u'<' && (second == u'&' || second == u'>')) {
            result.op = QString(first) + second;
            _pos += 2;
        } else {
            result.op = QString(first);
            ++_pos;
        }
        result.fd = digits.isEmpty() ? (first == u'<' ? 0 : 1) : digits.toInt();
        skipBlanks();
        if (atEnd() || endsWord(peek())) {
            unexpected();
            return result;
        }
        result.target = word();
        return result;
    }

    // Gathers words until a control operator, with redirections allowed anywhere among them.
    // Assignments are recognized only before the first command word, and only that first word is
    // checked against reservedWords.
    void simpleCommand(Command &result)
    {
        bool any = false;
        while (!failed()) {
            skipBlanks();
            if (atEnd() || peek() == u'\n' || peek() == u';' || peek() == u'&' || peek() == u'|'
                || peek() == u')')
                break;
            if (peek() == u'(') {
                unexpected();
                return;
            }
            if (atRedirection()) {
                result.redirections.append(redirection());
                any = true;
                continue;
            }
            const Word next = word();
            if (failed())
                return;
            any = true;
            if (result.words.isEmpty()) {
                const QString text = plainText(next);
                if (reservedWords().contains(text)) {
                    fail(QStringLiteral("syntax error: '%1' unexpected").arg(text));
                    return;
                }
                if (isAssignment(next)) {
                    const WordPart &head = next.parts.front();
                    const qsizetype equals = head.text.indexOf(u'=');
                    Word value = next;
                    // The name is the text before the first '='; the value keeps the rest of that
                    // part plus all later parts, e.g. A=$x gives name "A" and a value of empty
                    // text followed by parameter x.
                    value.parts.front().text = head.text.mid(equals + 1);
                    result.assignments.append({ head.text.left(equals), value });
                    continue;
                }
            }
            result.words.append(next);
        }
        if (!any)
            unexpected();
    }

    // True when the first unquoted text part begins with a name followed by '=', e.g. "a_1=x", but
    // not "1a=x", "a-b=x" or "'a'=x".
    static bool isAssignment(const Word &candidate)
    {
        if (candidate.parts.isEmpty())
            return false;
        const WordPart &head = candidate.parts.front();
        if (head.kind != WordPart::Kind::Text || head.quoted || head.text.isEmpty()
            || !isNameStart(head.text.front()))
            return false;
        for (const QChar c : head.text) {
            if (c == u'=')
                return true;
            if (!isNameChar(c))
                return false;
        }
        return false;
    }

    // word() appends one character at a time, so merging adjacent text of equal quoting keeps "if"
    // or "A=b" in one part for plainText and isAssignment.
    static void addText(Word &target, const QString &text, bool quoted)
    {
        if (!target.parts.isEmpty()) {
            WordPart &last = target.parts.back();
            if (last.kind == WordPart::Kind::Text && last.quoted == quoted) {
                last.text += text;
                return;
            }
        }
        target.parts.append({ WordPart::Kind::Text, text, quoted });
    }

    Word word()
    {
        Word result;
        while (!atEnd() && !failed()) {
            const QChar c = peek();
            if (endsWord(c))
                break;
            if (c == u'\\') {
                // A backslash quotes the next character, removes a line continuation, and stays a
                // literal backslash when it is last in the source.
                if (peek(1) == u'\n') {
                    _pos += 2;
                } else if (_pos + 1 < _s.size()) {
                    addText(result, QString(peek(1)), true);
                    _pos += 2;
                } else {
                    addText(result, QStringLiteral("\\"), false);
                    ++_pos;
                }
            } else if (c == u'\'') {
                // Single quotes allow no escapes; the text up to the next quote is taken
                // literally.
                const qsizetype close = _s.indexOf(u'\'', _pos + 1);
                if (close < 0) {
                    fail(QStringLiteral("no closing quote"));
                    break;
                }
                addText(result, _s.mid(_pos + 1, close - _pos - 1), true);
                _pos = close + 1;
            } else if (c == u'"') {
                doubleQuoted(result);
            } else if (c == u'$') {
                dollar(result, false);
            } else if (c == u'`') {
                backQuoted(result, false);
            } else {
                addText(result, QString(c), false);
                ++_pos;
            }
        }
        return result;
    }

    void doubleQuoted(Word &target)
    {
        ++_pos;
        // The empty quoted part marks the word as containing quotes, so "" expands to an empty
        // argument.
        addText(target, QString(), true);
        while (!failed()) {
            if (atEnd()) {
                fail(QStringLiteral("no closing quote"));
                return;
            }
            const QChar c = peek();
            if (c == u'"') {
                ++_pos;
                return;
            }
            if (c == u'\\') {
                const QChar next = peek(1);
                if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                    addText(target, QString(next), true);
                    _pos += 2;
                } else if (next == u'\n') {
                    _pos += 2;
                } else {
                    addText(target, QStringLiteral("\\"), true);
                    ++_pos;
                }
            } else if (c == u'$') {
                dollar(target, true);
            } else if (c == u'`') {
                backQuoted(target, true);
            } else {
                addText(target, QString(c), true);
                ++_pos;
            }
        }
    }

    // $(...) is parsed as a nested list to find its ')' and stored as raw text; ${...} runs to the
    // first '}', so braces cannot nest; $name takes the longest name; one digit or special
    // character is taken alone; anything else leaves the '$' as literal text.
    void dollar(Word &target, bool quoted)
    {
        ++_pos;
        const QChar c = peek();
        if (c == u'(') {
            if (peek(1) == u'(') {
                fail(QStringLiteral("syntax error: '((' unexpected"));
                return;
            }
            ++_pos;
            const qsizetype start = _pos;
            // The parsed list is discarded; parsing it checks the syntax and finds the matching
            // ')' past nested parentheses and quotes.
            list(Until::Paren);
            if (failed())
                return;
            target.parts.append({ WordPart::Kind::Command, _s.mid(start, _pos - start), quoted });
            ++_pos; // ')'
        } else if (c == u'{') {
            const qsizetype close = _s.indexOf(u'}', _pos + 1);
            if (close < 0) {
                fail(QStringLiteral("syntax error: missing '}'"));
                return;
            }
            target.parts.append(
                { WordPart::Kind::Parameter, _s.mid(_pos + 1, close - _pos - 1), quoted });
            _pos = close + 1;
        } else if (isNameStart(c)) {
            const qsizetype start = _pos;
            while (isNameChar(peek()))
                ++_pos;
            target.parts.append({ WordPart::Kind::Parameter, _s.mid(start, _pos - start), quoted });
        } else if (isDigit(c) || QStringLiteral("?$#!-@*").contains(c)) {
            target.parts.append({ WordPart::Kind::Parameter, QString(c), quoted });
            ++_pos;
        } else {
            addText(target, QStringLiteral("$"), quoted);
        }
    }

    // Collects the source up to the next unescaped backquote, dropping the backslash before $, `
    // and \, and before " only inside double quotes; other backslashes stay in the source.
    void backQuoted(Word &target, bool quoted)
    {
        ++_pos;
        QString source;
        while (true) {
            if (atEnd()) {
                fail(QStringLiteral("no closing quote"));
                return;
            }
            const QChar c = peek();
            if (c == u'`') {
                ++_pos;
                break;
            }
            if (c == u'\\') {
                const QChar next = peek(1);
                if (next == u'$' || next == u'`' || next == u'\\' || (quoted && next == u'"')) {
                    source += next;
                    _pos += 2;
                    continue;
                }
            }
            source += c;
            ++_pos;
        }
        target.parts.append({ WordPart::Kind::Command, source, quoted });
    }

    // Caps the nesting depth of list(), counting $(...), subshells and groups alike.
    static constexpr int kMaxNesting = 64;

    QString _s;
    qsizetype _pos = 0;
    QString _error;
    int _depth = 0;
};

} // namespace

ParseResult parse(const QString &source)
{
    return Parser(source).run();
}

} // namespace phonesim::shell
