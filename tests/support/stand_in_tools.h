#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tavro::testing {

// One run of a stand-in tool, as it recorded itself.
struct StandInCall {
    QString tool;
    QByteArray argv0;
    QList<QByteArray> arguments;
    QMap<QByteArray, QByteArray> environment;

    QStringList argumentTexts() const;
    // The last argument (a PowerShell script, an adb path).
    QString lastArgument() const;
};

// A folder of stand-in tools put first on PATH (or alone on it) for the life of the fixture, with
// their rules and log. Restores PATH and the stand-in variables when destroyed.
class StandInTools {
public:
    // `onlyStandIns`: PATH holds the stand-in folder alone, so no real tool can answer.
    explicit StandInTools(bool onlyStandIns = true);
    ~StandInTools();

    bool isValid() const { return _dir.isValid(); }
    QString root() const { return _dir.path(); }
    QString binDir() const;
    // The stand-in program itself.
    static QString program();

    // Installs the stand-in as `tool` in the bin folder; returns its path.
    QString install(const QString &tool);
    // Installs the stand-in at any path (a file named like adb.exe under LOCALAPPDATA).
    QString installAt(const QString &path);
    void installAll(const QStringList &tools);

    // Answers calls of `tool` whose joined arguments contain `match` ("*" for all). Earlier rules
    // win.
    void rule(const QString &tool, const QString &match, int exitCode, const QByteArray &out = {},
        const QByteArray &err = {}, int delayMs = 0);
    // As rule(), and writes `content` to the path in the call's last argument (adb pull).
    void pullRule(
        const QString &match, int exitCode, const QByteArray &content, const QByteArray &err = {});
    void crashRule(const QString &tool, const QString &match);
    void clearRules();

    QList<StandInCall> calls() const;
    QList<StandInCall> calls(const QString &tool) const;
    void clearCalls();

private:
    QString writeBlob(const QByteArray &bytes);
    void addLine(const QString &line);

    QTemporaryDir _dir;
    QByteArray _oldPath;
    QStringList _rules;
    int _blobs = 0;
};

} // namespace tavro::testing
