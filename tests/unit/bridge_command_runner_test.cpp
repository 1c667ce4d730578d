/*
 * Exercises CommandRunner, which starts a program with arguments, optional extra environment and a
 * time limit, and yields a CommandResult with a started flag, exit code, both output streams,
 * error text and timeout and truncation flags. Most tests install a program with StandInTools,
 * give it a rule saying how to answer matching arguments, run it through QCoro::waitFor and then
 * check both the result and the calls the tools logged. The last test swaps the runner factory so
 * create() builds a subclass, and it restores the default afterwards.
 */
#include "core/bridge/command_runner.h"
#include "stand_in_tools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QCoro/QCoroTask>

using namespace tavro;
using tavro::testing::StandInTools;

class BridgeCommandRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void argumentsReachTheProgramByteForByte();
    void environmentIsAddedForTheChildOnly();
    void exitCodesAndStreams_data();
    void exitCodesAndStreams();
    void missingProgramIsAnError();
    void hangingProgramIsKilledAfterItsLimit();
    void crashIsAFailure();
    void hugeOutputIsCapped();
    void detachedStartRuns();
    void factorySwapsTheRunner();
};

// Quotes, an empty string, padding blanks, a tab, non-ASCII text and an embedded newline must all
// reach the program exactly as given, so no quoting or splitting step may alter an argument.
void BridgeCommandRunnerTest::argumentsReachTheProgramByteForByte()
{
    StandInTools tools;
    tools.install(QStringLiteral("powershell"));
    const QStringList arguments { QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
        QStringLiteral("Write-Output 'a b'; $x = \"q\" | %{ `n }"), QString(),
        QStringLiteral("  spaced  "), QStringLiteral("ünï\tcödé"), QStringLiteral("line1\nline2") };
    const CommandResult result
        = QCoro::waitFor(CommandRunner().run(QStringLiteral("powershell"), arguments));
    QVERIFY(result.succeeded());
    const auto calls = tools.calls(QStringLiteral("powershell"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().argumentTexts(), arguments);
}

void BridgeCommandRunnerTest::environmentIsAddedForTheChildOnly()
{
    StandInTools tools;
    tools.install(QStringLiteral("cmd"));
    CommandOptions options;
    options.extraEnvironment.insert(QStringLiteral("TAVRO_AT_COMMAND"), QStringLiteral("ATD123;"));
    // Two runs, the first with the extra variable and the second without, show that the variable
    // reaches only the child that asked for it.
    QCoro::waitFor(CommandRunner().run(QStringLiteral("cmd"), {}, options));
    QCoro::waitFor(CommandRunner().run(QStringLiteral("cmd"), {}));
    const auto calls = tools.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).environment.value("TAVRO_AT_COMMAND"), QByteArray("ATD123;"));
    // The first child still sees STANDIN_LOG from the inherited environment, so extraEnvironment
    // adds to the environment rather than replacing it.
    QVERIFY(calls.at(0).environment.contains("STANDIN_LOG"));
    QVERIFY(!calls.at(1).environment.contains("TAVRO_AT_COMMAND"));
    // The parent process must never gain the variable itself.
    QVERIFY(!qEnvironmentVariableIsSet("TAVRO_AT_COMMAND"));
}

void BridgeCommandRunnerTest::exitCodesAndStreams_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("success") << 0 << QByteArray("List of devices attached\r\n") << QByteArray();
    QTest::newRow("failure with stderr") << 1 << QByteArray() << QByteArray("error: no devices\n");
    QTest::newRow("odd exit") << 255 << QByteArray("x") << QByteArray("y");
    // The bytes are not valid UTF-8; the result must equal what QString::fromUtf8 makes of them,
    // so the runner decodes both streams the same way.
    QTest::newRow("binary garbage")
        << 0 << QByteArray("\x00\xff\xfe\x80garbage\x00", 12) << QByteArray("\xc3\x28");
    QTest::newRow("nothing") << 0 << QByteArray() << QByteArray();
}

void BridgeCommandRunnerTest::exitCodesAndStreams()
{
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    StandInTools tools;
    tools.install(QStringLiteral("adb"));
    // The * pattern makes this rule answer whatever arguments the program gets.
    tools.rule(QStringLiteral("adb"), QStringLiteral("*"), exitCode, out, err);
    // Run by its full path under binDir rather than by name.
    const CommandResult result = QCoro::waitFor(CommandRunner().run(
        tools.binDir() + QStringLiteral("/adb"), { QStringLiteral("devices") }));
    QVERIFY(result.started);
    // A nonzero exit is not an error: isError stays false even for 255, and only succeeded depends
    // on the exit code.
    QVERIFY(!result.isError());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.succeeded(), exitCode == 0);
    QCOMPARE(result.standardOutput, QString::fromUtf8(out));
    QCOMPARE(result.standardError, QString::fromUtf8(err));
}

void BridgeCommandRunnerTest::missingProgramIsAnError()
{
    StandInTools tools;
    // The name must not resolve here, so the result shows started false, isError true and
    // non-empty error text instead of an exit code.
    const CommandResult byName = QCoro::waitFor(CommandRunner().run(QStringLiteral("where"), {}));
    QVERIFY(!byName.started);
    QVERIFY(byName.isError());
    QVERIFY(!byName.errorText.isEmpty());
    const CommandResult byPath
        = QCoro::waitFor(CommandRunner().run(tools.root() + QStringLiteral("/gone/adb"), {}));
    QVERIFY(byPath.isError());
    QVERIFY(!byPath.succeeded());
}

void BridgeCommandRunnerTest::hangingProgramIsKilledAfterItsLimit()
{
    StandInTools tools;
    tools.install(QStringLiteral("adb"));
    // The program waits 20000 ms before replying; the 300 ms limit must end it well inside the
    // 10000 ms bound checked below, and the error text must name the limit.
    tools.rule(QStringLiteral("adb"), QStringLiteral("*"), 0, "late", {}, 20000);
    CommandOptions options;
    options.timeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const CommandResult result
        = QCoro::waitFor(CommandRunner().run(QStringLiteral("adb"), {}, options));
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(result.timedOut);
    QVERIFY(result.isError());
    QVERIFY(!result.succeeded());
    QVERIFY(result.errorText.contains(QStringLiteral("300 ms")));
}

void BridgeCommandRunnerTest::crashIsAFailure()
{
    StandInTools tools;
    tools.install(QStringLiteral("adb"));
    // A crash still counts as started, but it yields exit code -1 and succeeded false.
    tools.crashRule(QStringLiteral("adb"), QStringLiteral("*"));
    const CommandResult result = QCoro::waitFor(CommandRunner().run(QStringLiteral("adb"), {}));
    QVERIFY(result.started);
    QVERIFY(!result.succeeded());
    QCOMPARE(result.exitCode, -1);
}

void BridgeCommandRunnerTest::hugeOutputIsCapped()
{
    StandInTools tools;
    tools.install(QStringLiteral("adb"));
    // The output is kOutputCap plus 3 MiB of one single-byte character, so the kept text must be
    // exactly kOutputCap characters with outputTruncated set, while the run itself still succeeds.
    const QByteArray huge(CommandRunner::kOutputCap + 3 * 1024 * 1024, 'x');
    tools.rule(QStringLiteral("adb"), QStringLiteral("*"), 0, huge);
    const CommandResult result = QCoro::waitFor(CommandRunner().run(QStringLiteral("adb"), {}));
    QVERIFY(result.succeeded());
    QVERIFY(result.outputTruncated);
    QCOMPARE(result.standardOutput.size(), CommandRunner::kOutputCap);
}

void BridgeCommandRunnerTest::detachedStartRuns()
{
    StandInTools tools;
    const QString adb = tools.install(QStringLiteral("adb"));
    QVERIFY(
        CommandRunner().startDetached(adb, { QStringLiteral("shell"), QStringLiteral("input") }));
    // startDetached does not wait for the child, so QTRY_COMPARE polls until the log shows its one
    // call.
    QTRY_COMPARE(tools.calls(QStringLiteral("adb")).size(), 1);
    QCOMPARE(tools.calls().first().argumentTexts(), (QStringList { "shell", "input" }));
    // A program path that does not exist must make startDetached return false.
    QVERIFY(!CommandRunner().startDetached(tools.root() + QStringLiteral("/missing"), {}));
}

// Subclass whose run appends each program name to the list it points at and returns exit code 0
// with the output canned; programs must be set before run is called.
class RecordingRunner : public CommandRunner {
public:
    QStringList *programs = nullptr;
    QCoro::Task<CommandResult> run(QString program, QStringList, CommandOptions) override
    {
        programs->append(program);
        co_return CommandResult::fromText(0, QStringLiteral("canned"));
    }
};

void BridgeCommandRunnerTest::factorySwapsTheRunner()
{
    QStringList programs;
    // The lambda captures the local list by reference, so every runner it builds writes into this
    // test's list and the factory must be cleared before the test returns.
    CommandRunner::setFactory([&programs] {
        auto runner = std::make_shared<RecordingRunner>();
        runner->programs = &programs;
        return runner;
    });
    const CommandResult result
        = QCoro::waitFor(CommandRunner::create()->run(QStringLiteral("where"), {}));
    // Cleared before the comparisons, since a failing QCOMPARE returns early and would leave the
    // factory in place for later tests.
    CommandRunner::setFactory({});
    QCOMPARE(result.standardOutput, QStringLiteral("canned"));
    QCOMPARE(programs, QStringList { QStringLiteral("where") });
    // After the reset, create() must build a default runner rather than a RecordingRunner.
    QVERIFY(dynamic_cast<RecordingRunner *>(CommandRunner::create().get()) == nullptr);
}

QTEST_GUILESS_MAIN(BridgeCommandRunnerTest)
#include "bridge_command_runner_test.moc"
