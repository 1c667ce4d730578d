/*
 * Executes a parsed command line against the simulated phone, walking the syntax tree from script
 * to and-or list to pipeline to command. A Context holding variables, working directory, last
 * status and output targets is threaded through every step; subshells, groups, eval, sh and
 * command substitutions run on copies of it, and only groups and eval copy changes back. Words are
 * expanded into argument lists by parameter expansion, substitution, field splitting and globbing
 * against PhoneStorage. Redirections retarget the output pointers or collect bytes for files, and
 * each simple command goes to a builtin or to a program registered with addProgram. Every argv
 * reaching runSimple is appended to the result's ran list.
 */
#include "shell/shell_interpreter.h"

#include "phone/phone_storage.h"

#include <QRegularExpression>

namespace phonesim {

using shell::Command;
using shell::Word;
using shell::WordPart;

namespace {

// Bounds how deeply eval, sh and command substitutions may nest, counted in Context::depth; the
// parser keeps its own separate limit.
constexpr int kMaxDepth = 16;
// Field splitting uses this constant, not the IFS variable, so assigning IFS changes only what
// $IFS expands to.
const QString kIfs = QStringLiteral(" \t\n");
// Serves both as the PATH value and as the only directories from which a name containing a slash
// resolves to a registered program.
const QStringList kPathDirectories { QStringLiteral("/product/bin"), QStringLiteral("/system/bin"),
    QStringLiteral("/system/xbin"), QStringLiteral("/vendor/bin"), QStringLiteral("/odm/bin") };

bool isName(const QString &text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.match(text).hasMatch();
}

// Builds an anchored regular expression from a glob: unquoted * and ? become .* and ., a [...] set
// becomes a character class negated by a leading ! or ^, and every quoted or other character is
// escaped to match itself.
QRegularExpression wildcard(const QString &pattern, const QList<bool> &quoted)
{
    QString expression = QStringLiteral("^");
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (quoted.value(i)) {
            expression += QRegularExpression::escape(QString(c));
        } else if (c == u'*') {
            expression += QStringLiteral(".*");
        } else if (c == u'?') {
            expression += u'.';
        } else if (c == u'[') {
            // The search starts two past '[', so a ']' right after it is a member, as in "[]a]";
            // with no closing bracket the '[' matches literally.
            const qsizetype close = pattern.indexOf(u']', i + 2);
            if (close < 0) {
                expression += QStringLiteral("\\[");
                continue;
            }
            QString members = pattern.mid(i + 1, close - i - 1);
            QString set = QStringLiteral("[");
            if (members.startsWith(u'!') || members.startsWith(u'^')) {
                set += u'^';
                members.remove(0, 1);
            }
            for (const QChar m : members)
                set += (m == u'-') ? QString(m) : QRegularExpression::escape(QString(m));
            expression += set + u']';
            i = close;
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    // DotMatchesEverythingOption lets * and ? match newlines in names too.
    return QRegularExpression(expression + u'$', QRegularExpression::DotMatchesEverythingOption);
}

// Only an unquoted *, ? or [ makes a field a file-name pattern; quoted ones stay literal.
bool hasUnquotedGlob(const QString &text, const QList<bool> &quoted)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quoted.value(i) && (c == u'*' || c == u'?' || c == u'['))
            return true;
    }
    return false;
}

} // namespace

// State of one execution, copied for nested runs. out and err point at the current destinations,
// and ran points into the ShellResult so commands run in every copy land in one list. lastStatus
// feeds $? and is the default for exit; exiting and exitCode stop the remaining items once exit
// has run.
struct ShellInterpreter::Context {
    QHash<QString, QString> variables;
    QString cwd = QStringLiteral("/");
    int lastStatus = 0;
    bool exiting = false;
    int exitCode = 0;
    int depth = 0;
    QByteArray *out = nullptr;
    QByteArray *err = nullptr;
    QList<QStringList> *ran = nullptr;
};

// One field being built during expansion: its text plus a quoted flag per character, so globbing
// can tell literal characters from pattern characters.
struct ShellInterpreter::Field {
    QString text;
    QList<bool> quoted;
    // Set once anything, even an empty quoted string, has been appended, so "" yields an empty
    // argument while an unquoted empty expansion yields none.
    bool started = false;

    void append(const QString &more, bool isQuoted)
    {
        text += more;
        for (qsizetype i = 0; i < more.size(); ++i)
            quoted.append(isQuoted);
        if (isQuoted || !more.isEmpty())
            started = true;
    }
};

ShellInterpreter::ShellInterpreter(PhoneStorage &storage) : _storage(storage) { }

void ShellInterpreter::addProgram(const QString &name, Program program)
{
    _programs.insert(name, std::move(program));
}

// A parse error produces only a message and exit code 1, so nothing runs; otherwise the script
// runs with a fixed starting environment, and an exit anywhere sets the final code instead of the
// last status.
ShellResult ShellInterpreter::run(const QString &commandLine)
{
    ShellResult result;
    const shell::ParseResult parsed = shell::parse(commandLine);
    if (!parsed.script) {
        result.err = QByteArray(kShellName) + ": " + parsed.error.toUtf8() + '\n';
        result.exitCode = 1;
        return result;
    }
    Context context;
    context.variables = {
        { QStringLiteral("PATH"), kPathDirectories.join(u':') },
        { QStringLiteral("HOME"), QStringLiteral("/") },
        { QStringLiteral("SHELL"), QString::fromLatin1(kShellName) },
        { QStringLiteral("USER"), QStringLiteral("shell") },
        { QStringLiteral("TMPDIR"), QStringLiteral("/data/local/tmp") },
        { QStringLiteral("EXTERNAL_STORAGE"), QStringLiteral("/sdcard") },
        { QStringLiteral("IFS"), kIfs },
    };
    context.out = &result.out;
    context.err = &result.err;
    context.ran = &result.ran;
    const int status = runScript(*parsed.script, context);
    result.exitCode = context.exiting ? context.exitCode : status;
    return result;
}

void ShellInterpreter::shellError(Context &context, const QString &message)
{
    context.err->append(QByteArray(kShellName) + ": " + message.toUtf8() + '\n');
}

int ShellInterpreter::runScript(const shell::Script &script, Context &context)
{
    // Starting from the previous status means an empty script, such as the body of "{ }", leaves
    // $? unchanged.
    int status = context.lastStatus;
    for (const shell::AndOr &item : script.items) {
        status = runAndOr(item, context);
        // Background items run synchronously like any other; only their status is replaced by 0.
        if (item.background)
            status = 0;
        context.lastStatus = status;
        if (context.exiting)
            break;
    }
    return status;
}

int ShellInterpreter::runAndOr(const shell::AndOr &item, Context &context)
{
    int status = runPipeline(item.pipelines.front(), context);
    for (qsizetype i = 0; i + 1 < item.pipelines.size() && !context.exiting; ++i) {
        // andThen[i] is the operator between pipeline i and i+1, and a skipped pipeline keeps the
        // status. Example: "false && a || b" leaves status 1 after skipping a, so b runs.
        const bool run = item.andThen.at(i) ? status == 0 : status != 0;
        if (run)
            status = runPipeline(item.pipelines.at(i + 1), context);
    }
    return status;
}

int ShellInterpreter::runPipeline(const shell::Pipeline &pipeline, Context &context)
{
    // Commands run one after another, not concurrently: each writes into its own buffer, which
    // becomes the next command's whole input; only the last writes to the context's output, and
    // all share stderr.
    QByteArray input;
    int status = 0;
    for (qsizetype i = 0; i < pipeline.commands.size() && !context.exiting; ++i) {
        const bool last = i + 1 == pipeline.commands.size();
        QByteArray piped;
        status = runCommand(pipeline.commands.at(i), context, input, last ? context.out : &piped);
        input = piped;
    }
    if (pipeline.negated)
        status = status == 0 ? 1 : 0;
    context.lastStatus = status;
    return status;
}

int ShellInterpreter::runCommand(
    const Command &command, Context &context, const QByteArray &input, QByteArray *out)
{
    // Redirections only move these pointers: commandOut and commandErr start at the inherited
    // destinations and are reassigned left to right, so "2>&1 >f" sends errors to the old output
    // while ">f 2>&1" sends both into f.
    QByteArray discard;
    QByteArray *commandOut = out;
    QByteArray *commandErr = context.err;
    QByteArray commandInput = input;
    // Output redirected to files is collected and written once the command has run.
    struct FileTarget {
        QString path;
        QByteArray bytes;
    };
    QList<FileTarget> files;
    // Reserving up front keeps the list from reallocating while entries are appended, since the
    // pointers handed out below point into the bytes of earlier entries.
    files.reserve(command.redirections.size());

    for (const shell::Redirection &redirection : command.redirections) {
        // Expanded without splitting, so a target is one name even when it contains spaces.
        const std::optional<QStringList> target = expandWord(redirection.target, context, false);
        if (!target)
            return context.lastStatus = 1;
        const QString name = target->value(0);
        // Only descriptors 1 and 2 can be retargeted; for any other number a file is still opened
        // or created but no stream changes.
        QByteArray **slot = redirection.fd == 2 ? &commandErr
            : redirection.fd == 1               ? &commandOut
                                                : nullptr;
        // "-" sends the stream to a discard buffer, and "1" or "2" aims it wherever that
        // descriptor points at this moment. With no slot, as for the default fd 0 of "<&", a valid
        // name changes nothing.
        if (redirection.op == u">&" || redirection.op == u"<&") {
            if (name == u"-") {
                if (slot)
                    *slot = &discard;
            } else if (name == u"1" || name == u"2") {
                if (slot)
                    *slot = name == u"1" ? commandOut : commandErr;
            } else {
                shellError(context, QStringLiteral("%1: illegal file descriptor name").arg(name));
                return context.lastStatus = 1;
            }
            continue;
        }
        const QString path = PhoneStorage::absolutePath(name, context.cwd);
        // An input redirection reads the whole file now; its content replaces the piped input only
        // when the descriptor is 0.
        if (redirection.op == u"<" || redirection.op == u"<>") {
            if (path == u"/dev/null") {
                commandInput.clear();
                continue;
            }
            PhoneStorage::Error error = PhoneStorage::Error::None;
            const std::optional<QByteArray> content = _storage.read(path, &error);
            if (!content) {
                shellError(context,
                    QStringLiteral("cannot open %1: %2").arg(name, PhoneStorage::errorText(error)));
                return context.lastStatus = 1;
            }
            if (redirection.fd == 0)
                commandInput = *content;
            continue;
        }
        if (path == u"/dev/null") {
            if (slot)
                *slot = &discard;
            continue;
        }
        PhoneStorage::Error error = PhoneStorage::Error::None;
        // The file is created, and truncated unless the operator is ">>", before the command runs;
        // output is appended after it has run, so a failing command still leaves an emptied file.
        if (!_storage.write(path, QByteArray(), redirection.op == u">>", &error)) {
            shellError(context,
                QStringLiteral("cannot create %1: %2").arg(name, PhoneStorage::errorText(error)));
            return context.lastStatus = 1;
        }
        files.append({ path, QByteArray() });
        if (slot)
            *slot = &files.back().bytes;
    }

    int status = 0;
    if (command.kind == Command::Kind::Subshell || command.kind == Command::Kind::Group) {
        // Both kinds run on a copy; a group then copies every change back, including an exit, but
        // keeps the outer output pointers, so "{ cd /sdcard; }" moves the shell while "( cd
        // /sdcard )" does not.
        Context inner = context;
        inner.out = commandOut;
        inner.err = commandErr;
        status = runScript(*command.body, inner);
        if (command.kind == Command::Kind::Group) {
            QByteArray *keepOut = context.out;
            QByteArray *keepErr = context.err;
            context = inner;
            context.out = keepOut;
            context.err = keepErr;
        }
    } else {
        QList<std::pair<QString, QString>> assignments;
        // Assignment values are expanded before any command word and are never split.
        for (const auto &[name, value] : command.assignments) {
            const std::optional<QStringList> expanded = expandWord(value, context, false);
            if (!expanded)
                return context.lastStatus = 1;
            assignments.append({ name, expanded->value(0) });
        }
        QStringList argv;
        for (const Word &word : command.words) {
            const std::optional<QStringList> fields = expandWord(word, context, true);
            if (!fields)
                return context.lastStatus = 1;
            argv += *fields;
        }
        if (argv.isEmpty()) {
            for (const auto &[name, value] : assignments)
                context.variables.insert(name, value);
            // A bare assignment reports the status left by substitutions in its values, so
            // "x=$(false)" yields 1; a command with neither words nor assignments, such as a lone
            // redirection, yields 0.
            status = command.assignments.isEmpty() ? 0 : context.lastStatus;
        } else {
            status = runSimple(argv, context, commandInput, commandOut, commandErr);
        }
    }
    // Collected output is appended to each file after the truncation done when the redirection was
    // opened.
    for (const FileTarget &file : files) {
        PhoneStorage::Error error = PhoneStorage::Error::None;
        _storage.write(file.path, file.bytes, true, &error);
    }
    context.lastStatus = status;
    return status;
}

int ShellInterpreter::runSimple(const QStringList &argv, Context &context, const QByteArray &input,
    QByteArray *out, QByteArray *err)
{
    // Recorded before dispatch, so builtins, unknown names and failing commands all appear in ran.
    context.ran->append(argv);
    const QString &name = argv.front();
    if (name == u"true" || name == u":")
        return 0;
    if (name == u"false")
        return 1;
    if (name == u"echo") {
        QStringList words = argv.mid(1);
        bool newline = true;
        if (!words.isEmpty() && words.front() == u"-n") {
            newline = false;
            words.removeFirst();
        }
        out->append(words.join(u' ').toUtf8());
        if (newline)
            out->append('\n');
        return 0;
    }
    if (name == u"exit") {
        context.exiting = true;
        // Masked to 0-255, e.g. "exit 257" gives 1; a non-numeric argument gives 0 through toInt.
        context.exitCode = argv.size() > 1 ? (argv.at(1).toInt() & 0xff) : context.lastStatus;
        return context.exitCode;
    }
    if (name == u"pwd") {
        out->append(context.cwd.toUtf8() + '\n');
        return 0;
    }
    if (name == u"cd") {
        // No argument means "/"; relative targets resolve against cwd, and the target must exist
        // and be a directory.
        const QString target
            = PhoneStorage::absolutePath(argv.value(1, QStringLiteral("/")), context.cwd);
        PhoneStorage::Error error = PhoneStorage::Error::None;
        const std::optional<PhoneStorage::Entry> entry = _storage.stat(target, &error);
        if (!entry || !entry->directory) {
            shellError(context,
                QStringLiteral("cd: %1: %2")
                    .arg(argv.value(1),
                        PhoneStorage::errorText(
                            entry ? PhoneStorage::Error::NotDirectory : error)));
            return 1;
        }
        context.cwd = target;
        return 0;
    }
    // export takes only NAME=value words and ignores any other argument; unset removes each
    // argument as a name.
    if (name == u"export" || name == u"unset") {
        for (const QString &argument : argv.mid(1)) {
            const qsizetype equals = argument.indexOf(u'=');
            if (name == u"unset")
                context.variables.remove(argument);
            else if (equals > 0 && isName(argument.left(equals)))
                context.variables.insert(argument.left(equals), argument.mid(equals + 1));
        }
        return 0;
    }
    // eval runs its joined arguments in this shell's state; "sh -c" runs the third word and a bare
    // sh runs its standard input, both in a copy whose variables, cwd and exit stay local, though
    // the status or exit code is returned.
    if (name == u"eval" || name == u"sh" || name == QLatin1String(kShellName)) {
        if (context.depth >= kMaxDepth) {
            shellError(context, QStringLiteral("%1: too deeply nested").arg(name));
            return 1;
        }
        QString source;
        if (name == u"eval")
            source = argv.mid(1).join(u' ');
        else if (argv.size() >= 3 && argv.at(1) == u"-c")
            source = argv.at(2);
        else if (argv.size() == 1)
            source = QString::fromUtf8(input);
        else {
            shellError(context,
                QStringLiteral("%1: cannot open %2: No such file or directory")
                    .arg(name, argv.at(1)));
            return 127;
        }
        const shell::ParseResult parsed = shell::parse(source);
        if (!parsed.script) {
            shellError(context, parsed.error);
            return 1;
        }
        Context inner = context;
        inner.depth = context.depth + 1;
        inner.out = out;
        inner.err = err;
        const int status = runScript(*parsed.script, inner);
        if (name == u"eval") {
            context.variables = inner.variables;
            context.cwd = inner.cwd;
            context.exiting = inner.exiting;
            context.exitCode = inner.exitCode;
        }
        return inner.exiting ? inner.exitCode : status;
    }

    // A name with a slash resolves only when its directory is one of kPathDirectories, e.g.
    // "/system/bin/getprop" finds "getprop" while "./getprop" finds nothing and gives 127.
    QString program = name;
    if (name.contains(u'/')) {
        const QString directory = name.section(u'/', 0, -2);
        program = kPathDirectories.contains(directory) ? name.section(u'/', -1) : QString();
    }
    const auto found = _programs.constFind(program);
    if (program.isEmpty() || found == _programs.constEnd()) {
        err->append(
            QByteArray(kShellName) + ": " + name.toUtf8() + ": inaccessible or not found\n");
        return 127;
    }
    ProgramCall call { argv, input, out, err, context.cwd };
    return found.value()(call);
}

// Expands the text of $x or ${...}. Special parameters have fixed values: $$ is 4242, $# is 0, $0
// is the shell name, and $1 to $9, $!, $-, $@ and $* are empty. Setting *ok to false aborts
// expansion of the whole command.
QString ShellInterpreter::parameter(const QString &expression, Context &context, bool *ok)
{
    *ok = true;
    if (expression == u"?")
        return QString::number(context.lastStatus);
    if (expression == u"$")
        return QStringLiteral("4242");
    if (expression == u"#")
        return QStringLiteral("0");
    if (expression == u"0")
        return QString::fromLatin1(kShellName);
    if (expression.size() == 1 && QStringLiteral("!-@*123456789").contains(expression))
        return QString();
    // "${#NAME}" is the length of the value in UTF-16 units, 0 when unset.
    if (expression.startsWith(u'#') && isName(expression.mid(1)))
        return QString::number(context.variables.value(expression.mid(1)).size());
    static const QRegularExpression withOperator(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)(:?[-=+?])(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (isName(expression))
        return context.variables.value(expression);
    const QRegularExpressionMatch match = withOperator.match(expression);
    if (!match.hasMatch()) {
        shellError(context, QStringLiteral("${%1}: bad substitution").arg(expression));
        *ok = false;
        return QString();
    }
    const QString name = match.captured(1);
    const QString op = match.captured(2);
    const QString word = match.captured(3);
    // With a colon, an empty value counts as unset: for X="" "${X-d}" gives "" but "${X:-d}" gives
    // "d". The word after the operator is used as raw text, without further expansion.
    const bool set = context.variables.contains(name);
    const bool present = set && (!op.startsWith(u':') || !context.variables.value(name).isEmpty());
    // '+' yields the word only when present; otherwise a present value wins, '=' assigns and
    // returns the word, '?' reports and fails, and '-' returns the word.
    const QChar kind = op.back();
    if (kind == u'+')
        return present ? word : QString();
    if (present)
        return context.variables.value(name);
    if (kind == u'=') {
        context.variables.insert(name, word);
        return word;
    }
    if (kind == u'?') {
        shellError(context,
            QStringLiteral("%1: %2").arg(
                name, word.isEmpty() ? QStringLiteral("parameter null or not set") : word));
        *ok = false;
        return QString();
    }
    return word;
}

// Runs the source in a copy whose output is captured; variable changes and an exit stay inside,
// while the status becomes the caller's $?, which is how "x=$(false)" yields 1. Errors still go to
// the caller's stderr.
QString ShellInterpreter::substitute(const QString &source, Context &context)
{
    if (context.depth >= kMaxDepth) {
        shellError(context, QStringLiteral("command substitution too deeply nested"));
        return QString();
    }
    const shell::ParseResult parsed = shell::parse(source);
    // A parse error sets the status, but expansion continues with an empty value.
    if (!parsed.script) {
        shellError(context, parsed.error);
        context.lastStatus = 1;
        return QString();
    }
    QByteArray captured;
    Context inner = context;
    inner.depth = context.depth + 1;
    inner.out = &captured;
    inner.exiting = false;
    const int status = runScript(*parsed.script, inner);
    context.lastStatus = inner.exiting ? inner.exitCode : status;
    // Strips every trailing newline, e.g. "a\n\n" becomes "a"; inner newlines stay.
    while (captured.endsWith('\n'))
        captured.chop(1);
    return QString::fromUtf8(captured);
}

// Turns a word into fields: literal text keeps its own quoting and is never split, while expansion
// results are marked quoted when their part was quoted and are otherwise split on kIfs. With split
// false, as for redirections and assignments, the result is exactly one string.
std::optional<QStringList> ShellInterpreter::expandWord(
    const Word &word, Context &context, bool split)
{
    QList<Field> fields;
    Field current;
    for (const WordPart &part : word.parts) {
        if (part.kind == WordPart::Kind::Text) {
            current.append(part.text, part.quoted);
            continue;
        }
        bool ok = true;
        const QString value = part.kind == WordPart::Kind::Parameter
            ? parameter(part.text, context, &ok)
            : substitute(part.text, context);
        if (!ok)
            return std::nullopt;
        if (part.quoted || !split) {
            current.append(value, true);
            continue;
        }
        // Runs of separators produce no empty fields, because a field is emitted only once
        // started. Example: X="a  b" and the word pre$X give "prea" and "b".
        for (const QChar c : value) {
            if (kIfs.contains(c)) {
                if (current.started) {
                    fields.append(current);
                    current = Field();
                }
            } else {
                current.append(QString(c), false);
            }
        }
    }
    if (current.started)
        fields.append(current);
    if (!split)
        return QStringList { fields.isEmpty() ? QString() : fields.front().text };

    QStringList result;
    for (const Field &field : fields) {
        // A pattern that matches nothing is kept as written.
        if (hasUnquotedGlob(field.text, field.quoted)) {
            const QStringList matches = matchFiles(field.text, field.quoted, context);
            if (!matches.isEmpty()) {
                result += matches;
                continue;
            }
        }
        result.append(field.text);
    }
    return result;
}

QStringList ShellInterpreter::matchFiles(
    const QString &pattern, const QList<bool> &quoted, Context &context)
{
    const qsizetype slash = pattern.lastIndexOf(u'/');
    const QString directory = slash < 0 ? QString() : pattern.left(slash + 1);
    if (hasUnquotedGlob(directory, quoted.mid(0, directory.size())))
        return {};
    const QString namePattern = pattern.mid(slash + 1);
    const QList<bool> nameQuoted = quoted.mid(slash + 1);
    if (namePattern.isEmpty())
        return {};
    const std::optional<QList<PhoneStorage::Entry>> entries
        = _storage.list(PhoneStorage::absolutePath(
            directory.isEmpty() ? QStringLiteral(".") : directory, context.cwd));
    // A missing or unreadable directory gives no matches, which leaves the word literal.
    if (!entries)
        return {};
    const QRegularExpression matcher = wildcard(namePattern, nameQuoted);
    QStringList matches;
    for (const PhoneStorage::Entry &entry : *entries) {
        if (entry.name.startsWith(u'.') && !namePattern.startsWith(u'.'))
            continue;
        if (matcher.match(entry.name).hasMatch())
            matches.append(directory + entry.name);
    }
    matches.sort();
    return matches;
}

} // namespace phonesim
