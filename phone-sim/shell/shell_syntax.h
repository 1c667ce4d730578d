#pragma once

// How the phone's shell (mksh) reads a command line, for the part of its language a phone is
// sent over adb: words with quoting, escapes and comments, parameter and command substitution,
// redirections, pipelines, "&&" / "||" lists, ";" / "&" / newline separators, "( )" subshells
// and "{ }" groups. Compound commands (if, for, while, case, functions), here-documents and
// arithmetic are refused as syntax errors rather than guessed at.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace phonesim::shell {

struct WordPart {
    enum class Kind { Text, Parameter, Command };
    Kind kind = Kind::Text;
    // Text: the characters; Parameter: what is inside "${ }" (or the name after "$");
    // Command: the source of a "$( )" or back-quoted substitution.
    QString text;
    // Inside quotes (or escaped): no field splitting and no file-name matching.
    bool quoted = false;

    bool operator==(const WordPart &other) const = default;
};

struct Word {
    QList<WordPart> parts;
    bool operator==(const Word &other) const = default;
};

struct Redirection {
    int fd = 1;
    // ">", ">>", ">|", "<", "<>", ">&", "<&"
    QString op;
    Word target;
};

struct Script;
struct Command {
    enum class Kind { Simple, Subshell, Group };
    Kind kind = Kind::Simple;
    QList<std::pair<QString, Word>> assignments;
    QList<Word> words;
    QList<Redirection> redirections;
    // Subshell and group bodies.
    std::shared_ptr<Script> body;
};

struct Pipeline {
    bool negated = false;
    QList<Command> commands;
};

struct AndOr {
    QList<Pipeline> pipelines;
    // Between pipelines: true for "&&", false for "||".
    QList<bool> andThen;
    bool background = false;
};

struct Script {
    QList<AndOr> items;
};

struct ParseResult {
    std::optional<Script> script;
    // mksh's words for what went wrong ("syntax error: ')' unexpected"), when it did.
    QString error;
};

ParseResult parse(const QString &source);

} // namespace phonesim::shell
