#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace tavro {

// The outcome of one self-test check. Immutable once made.
class DiagnosticCheckResult {
public:
    // How a screen shows the result: failed whenever the check did not pass, even when it is also
    // flagged as a warning.
    enum class State { passed, warning, failed };

    DiagnosticCheckResult() = default;
    DiagnosticCheckResult(QString title, QString category, bool passed, bool isWarning,
        QString message, QString detail, int durationMs);

    const QString &title() const { return _title; }
    const QString &category() const { return _category; }
    bool passed() const { return _passed; }
    bool isWarning() const { return _isWarning; }
    const QString &message() const { return _message; }
    const QString &detail() const { return _detail; }
    int durationMs() const { return _durationMs; }

    State state() const;

    bool operator==(const DiagnosticCheckResult &other) const = default;

private:
    QString _title;
    QString _category;
    bool _passed = false;
    bool _isWarning = false;
    QString _message;
    QString _detail;
    int _durationMs = 0;
};

// A finished self-test: the results in step order, their counts and the health score. The counts
// overlap on purpose: a result that failed and is flagged as a warning counts in both.
class DiagnosticsReport {
public:
    DiagnosticsReport() = default;
    explicit DiagnosticsReport(QList<DiagnosticCheckResult> results);

    const QList<DiagnosticCheckResult> &results() const { return _results; }
    int totalChecks() const { return _totalChecks; }
    int passedCount() const { return _passedCount; } // passed and not a warning
    int warningCount() const { return _warningCount; } // flagged as a warning, passed or not
    int failedCount() const { return _failedCount; } // not passed
    int healthScore() const { return _healthScore; } // 0 to 100

    // Full marks for a pass, 60 for a warning, nothing for a plain failure, averaged over all
    // checks and rounded to the nearest integer, halves away from zero; 0 without checks.
    static int healthScore(int passedCount, int warningCount, int totalChecks);

private:
    QList<DiagnosticCheckResult> _results;
    int _totalChecks = 0;
    int _passedCount = 0;
    int _warningCount = 0;
    int _failedCount = 0;
    int _healthScore = 0;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::DiagnosticCheckResult)
Q_DECLARE_METATYPE(tavro::DiagnosticsReport)
