/*
 * Runs child processes as coroutines. run starts a QProcess with standard input from the null
 * device and drains both streams while it runs. It then suspends on ProcessDone until the child
 * exits, fails to start or passes its time limit, kills it on timeout, drains what is left and
 * decodes the bytes. ProcessDone resumes the coroutine through a zero-delay timer, never from
 * inside a QProcess signal. The factory and the probe time limit are process-wide statics read by
 * create and probeOptions, so setFactory and setProbeTimeoutMs affect every later call.
 */
#include "core/bridge/command_runner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <coroutine>

namespace tavro {

namespace {

// Created on first use and empty until setFactory stores a factory.
CommandRunner::Factory &factorySlot()
{
    static CommandRunner::Factory factory;
    return factory;
}

int &probeTimeoutSlot()
{
    // Holds kDefaultProbeTimeoutMs until setProbeTimeoutMs changes it.
    static int timeout = CommandRunner::kDefaultProbeTimeoutMs;
    return timeout;
}

// Used when UTF-8 was not asked for or the bytes were not valid UTF-8.
QString decodeSystem(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::System);
    return decoder.decode(bytes);
}

// Collects one output stream up to the cap and drops the rest.
void drain(QProcess &process, QProcess::ProcessChannel channel, QByteArray &into, bool &truncated)
{
    // read() takes from the current read channel, so the channel is set on every call; the same
    // process is drained for both streams in turn.
    process.setReadChannel(channel);
    while (true) {
        const QByteArray chunk = process.read(64 * 1024);
        if (chunk.isEmpty())
            return;
        // Example: with the cap less 10 bytes already kept and a 64 KiB chunk, room is 10, so 10
        // bytes are appended and truncated is set.
        const qsizetype room = CommandRunner::kOutputCap - into.size();
        if (room <= 0) {
            truncated = true;
            // Past the cap, chunks are still read so the child's pipe keeps emptying, but they are
            // thrown away.
            continue;
        }
        if (chunk.size() > room)
            truncated = true;
        into.append(chunk.left(room));
    }
}

// Suspends until the process has finished, failed to start, or the time limit passed. The
// coroutine is resumed from the event loop rather than inside the QProcess signal, because
// resuming may destroy the process object. The state sits on the heap so the awaiter may move.
class ProcessDone {
public:
    ProcessDone(QProcess *process, int timeoutMs) : _state(std::make_shared<State>())
    {
        _state->process = process;
        _state->timeoutMs = timeoutMs;
    }

    // A process that already exited or never started needs no suspension.
    bool await_ready() const { return _state->process->state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // The lambdas capture this raw pointer; their receiver is the context object inside State,
        // so the connections end when State is destroyed.
        State *state = _state.get();
        state->handle = handle;
        QObject *context = &state->context;
        QObject::connect(
            state->process, &QProcess::finished, context, [state] { state->resumeLater(); });
        // Only FailedToStart resumes here; other errors are left to the finished signal.
        QObject::connect(state->process, &QProcess::errorOccurred, context,
            [state](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    state->resumeLater();
            });
        // A negative limit (kNoTimeLimit) waits without any timer.
        if (state->timeoutMs >= 0) {
            state->timer.setSingleShot(true);
            QObject::connect(&state->timer, &QTimer::timeout, context, [state] {
                state->timedOut = true;
                state->resumeLater();
            });
            state->timer.start(state->timeoutMs);
        }
    }

    bool await_resume() const { return _state->timedOut; }

private:
    struct State {
        QProcess *process = nullptr;
        int timeoutMs = -1;
        QTimer timer;
        QObject context;
        std::coroutine_handle<> handle;
        bool timedOut = false;
        bool resumePending = false;

        void resumeLater()
        {
            // finished, errorOccurred and the timer may all fire; only the first schedules a
            // resume, and stopping the timer and disconnecting keep the others quiet.
            if (resumePending)
                return;
            resumePending = true;
            timer.stop();
            QObject::disconnect(process, nullptr, &context, nullptr);
            const std::coroutine_handle<> resume = handle;
            // Deferred to the event loop with context as receiver, so the coroutine resumes only
            // after the signal handler has returned.
            QTimer::singleShot(0, &context, [resume] { resume.resume(); });
        }
    };
    std::shared_ptr<State> _state;
};

QProcessEnvironment environmentWith(const QMap<QString, QString> &extra)
{
    // Entries of extra replace variables of the same name; all others are inherited.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

} // namespace

CommandResult CommandResult::fromText(int exitCode, const QString &output)
{
    CommandResult result;
    result.started = true;
    result.exitCode = exitCode;
    result.standardOutput = output;
    return result;
}

CommandResult CommandResult::fromError(const QString &error)
{
    CommandResult result;
    result.errorText = error;
    return result;
}

QCoro::Task<CommandResult> CommandRunner::run(
    QString program, QStringList arguments, CommandOptions options)
{
    CommandResult result;
    QByteArray out;
    QByteArray err;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A tool that waits for input reads end of file instead of hanging.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!options.extraEnvironment.isEmpty())
        process.setProcessEnvironment(environmentWith(options.extraEnvironment));

    QObject reader;
    // The lambdas capture locals by reference; using reader as their context lets one disconnect
    // cut them all off before those locals go.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &reader,
        [&] { drain(process, QProcess::StandardOutput, out, result.outputTruncated); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &reader,
        [&] { drain(process, QProcess::StandardError, err, result.outputTruncated); });

    process.start(QIODevice::ReadOnly);
    bool timedOut = false;
    // start may fail at once, leaving NotRunning with FailedToStart; then there is nothing to wait
    // for.
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        timedOut = co_await ProcessDone(&process, options.timeoutMs);

    if (timedOut) {
        process.kill();
        // A killed process reports back at once; the bound only guards against a zombie that
        // the system never reaps.
        co_await ProcessDone(&process, 5000);
        // A timed-out run counts as started, and exitCode stays -1.
        result.timedOut = true;
        result.started = true;
        result.errorText = QStringLiteral("%1 did not finish within %2 ms and was stopped")
                               .arg(program)
                               .arg(options.timeoutMs);
    } else if (process.error() == QProcess::FailedToStart) {
        result.errorText = process.errorString();
        // Nothing is decoded: started stays false, so isError holds and both output texts stay
        // empty.
        QObject::disconnect(&process, nullptr, &reader, nullptr);
        co_return result;
    } else {
        result.started = true;
    }

    // Bytes that arrived after the last readyRead signal are still buffered; these calls collect
    // them.
    drain(process, QProcess::StandardOutput, out, result.outputTruncated);
    drain(process, QProcess::StandardError, err, result.outputTruncated);
    QObject::disconnect(&process, nullptr, &reader, nullptr);
    if (!result.timedOut) {
        // A crash yields exit code -1 and an error text, although started is true.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        if (process.exitStatus() != QProcess::NormalExit)
            result.errorText = QStringLiteral("%1 crashed").arg(program);
    }
    result.standardOutput = decodeOutput(out, options.utf8Output);
    result.standardError = decodeOutput(err, options.utf8Output);
    co_return result;
}

QString CommandRunner::decodeOutput(const QByteArray &bytes, bool utf8)
{
    // Invalid UTF-8 falls back to the system code page rather than returning replacement
    // characters.
    if (utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text;
    }
    return decodeSystem(bytes);
}

bool CommandRunner::startDetached(QString program, QStringList arguments, CommandOptions options)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // All three streams go to the null device, so the detached child has no pipe back to this
    // program.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!options.extraEnvironment.isEmpty())
        process.setProcessEnvironment(environmentWith(options.extraEnvironment));
    return process.startDetached();
}

std::shared_ptr<CommandRunner> CommandRunner::create()
{
    // An empty std::function tests false, so an empty factory falls through to the real runner.
    if (const Factory &factory = factorySlot())
        return factory();
    return std::make_shared<CommandRunner>();
}

void CommandRunner::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

int CommandRunner::probeTimeoutMs()
{
    return probeTimeoutSlot();
}

void CommandRunner::setProbeTimeoutMs(int milliseconds)
{
    probeTimeoutSlot() = milliseconds;
}

CommandOptions CommandRunner::probeOptions(QMap<QString, QString> extraEnvironment)
{
    CommandOptions options;
    options.extraEnvironment = std::move(extraEnvironment);
    // utf8Output keeps its default false.
    options.timeoutMs = probeTimeoutMs();
    return options;
}

} // namespace tavro
