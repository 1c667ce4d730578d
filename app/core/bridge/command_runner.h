#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tavro {

// What a finished child process left behind. `started` false means the program could not be run
// at all (missing, not executable); `timedOut` means it was killed after its time limit. Either
// of those is an error for the caller, a non-zero exit code is merely a failure.
struct CommandResult {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
    bool started = false;
    bool timedOut = false;
    bool outputTruncated = false;
    QString errorText;

    bool isError() const { return !started || timedOut; }
    bool succeeded() const { return !isError() && exitCode == 0; }

    // A result made by a back-end that answers without a child process.
    static CommandResult fromText(int exitCode, const QString &output);
    static CommandResult fromError(const QString &error);
};

struct CommandOptions {
    // Added to (or replacing entries of) the application's environment for this child only.
    // Values from outside reach scripts only this way, never inside the script text.
    QMap<QString, QString> extraEnvironment;
    // Milliseconds before the child is killed and the run counts as an error; kNoTimeLimit waits
    // for ever.
    int timeoutMs = -1;
    // The child was told to write UTF-8 (PowerShell scripts switch their console output to it);
    // otherwise its output is taken to be in the system code page.
    bool utf8Output = false;
};

// Runs one program with an argument list, never through a shell. Every child process of the
// telephony bridge and of the self-test goes through here, so that tests can swap the runner.
class CommandRunner {
public:
    static constexpr int kNoTimeLimit = -1;
    // Each of standard output and standard error keeps at most this many bytes; the rest is read
    // and dropped so that a runaway tool cannot exhaust memory.
    static constexpr qsizetype kOutputCap = 16 * 1024 * 1024;

    virtual ~CommandRunner() = default;

    // Waits for the process to exit (or for its time limit) and collects both streams, decoded
    // with the system encoding, or as UTF-8 when the options say the child writes it.
    virtual QCoro::Task<CommandResult> run(
        QString program, QStringList arguments, CommandOptions options = {});

    // Starts the process and forgets it. Returns whether it could be started.
    virtual bool startDetached(QString program, QStringList arguments, CommandOptions options = {});

    // Output bytes as text: UTF-8 (a leading byte-order mark dropped) when `utf8` and the bytes
    // are valid UTF-8, else the system code page, which is what a child writes that could not
    // switch its output encoding.
    static QString decodeOutput(const QByteArray &bytes, bool utf8);

    using Factory = std::function<std::shared_ptr<CommandRunner>()>;
    static std::shared_ptr<CommandRunner> create();
    // An empty factory restores the real runner.
    static void setFactory(Factory factory);

    // Limit for probes (detections, self-test probes, serial writes): a tool that hangs must not
    // leave a periodic check waiting for ever. Tests shorten it.
    static int probeTimeoutMs();
    static void setProbeTimeoutMs(int milliseconds);
    static constexpr int kDefaultProbeTimeoutMs = 30000;
    static CommandOptions probeOptions(QMap<QString, QString> extraEnvironment = {});
};

} // namespace tavro
