#pragma once

// Runs command lines the way the phone's shell would: parses them (shell_syntax.h), expands
// parameters, substitutions and file names, applies redirections and hands each simple command
// to a builtin or one of the phone's programs. Every command that runs is recorded, so what a
// command line made the phone do can be checked.

#include "shell/shell_syntax.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace phonesim {

class PhoneStorage;

struct ShellResult {
    QByteArray out;
    QByteArray err;
    int exitCode = 0;
    // Every simple command that was run, its words as the program received them.
    QList<QStringList> ran;
};

// One program of the phone: its words (the name first), standard input, and where it writes.
struct ProgramCall {
    QStringList argv;
    QByteArray input;
    QByteArray *out = nullptr;
    QByteArray *err = nullptr;
    QString cwd;
};
using Program = std::function<int(ProgramCall &call)>;

class ShellInterpreter {
public:
    // The shell's own name in its error messages.
    static constexpr const char *kShellName = "/system/bin/sh";

    explicit ShellInterpreter(PhoneStorage &storage);

    void addProgram(const QString &name, Program program);
    ShellResult run(const QString &commandLine);

private:
    struct Context;
    struct Field;

    int runScript(const shell::Script &script, Context &context);
    int runAndOr(const shell::AndOr &item, Context &context);
    int runPipeline(const shell::Pipeline &pipeline, Context &context);
    int runCommand(
        const shell::Command &command, Context &context, const QByteArray &input, QByteArray *out);
    int runSimple(const QStringList &argv, Context &context, const QByteArray &input,
        QByteArray *out, QByteArray *err);
    std::optional<QStringList> expandWord(const shell::Word &word, Context &context, bool split);
    QString parameter(const QString &expression, Context &context, bool *ok);
    QString substitute(const QString &source, Context &context);
    QStringList matchFiles(const QString &pattern, const QList<bool> &quoted, Context &context);
    void shellError(Context &context, const QString &message);

    PhoneStorage &_storage;
    QHash<QString, Program> _programs;
};

} // namespace phonesim
