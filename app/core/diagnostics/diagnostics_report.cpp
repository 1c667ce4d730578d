/*
 * Builds the self-test report from its step results. The constructor counts the results once and
 * derives the health score from those counts, so every getter only reads stored numbers. The
 * static healthScore can also be called on its own with any counts.
 */
#include "core/diagnostics/diagnostics_report.h"

#include <algorithm>

namespace tavro {

DiagnosticCheckResult::DiagnosticCheckResult(QString title, QString category, bool passed,
    bool isWarning, QString message, QString detail, int durationMs)
    : _title(std::move(title)),
      _category(std::move(category)),
      _passed(passed),
      _isWarning(isWarning),
      _message(std::move(message)),
      _detail(std::move(detail)),
      _durationMs(durationMs)
{ }

DiagnosticCheckResult::State DiagnosticCheckResult::state() const
{
    if (!_passed)
        return State::failed;
    return _isWarning ? State::warning : State::passed;
}

DiagnosticsReport::DiagnosticsReport(QList<DiagnosticCheckResult> results)
    : _results(std::move(results))
{
    _totalChecks = int(_results.size());
    for (const DiagnosticCheckResult &result : std::as_const(_results)) {
        // These are three separate tests, not an else chain. A failed result that is flagged as a
        // warning adds to both _warningCount and _failedCount, so the three counts can add up to
        // more than _totalChecks.
        if (result.passed() && !result.isWarning())
            ++_passedCount;
        if (result.isWarning())
            ++_warningCount;
        if (!result.passed())
            ++_failedCount;
    }
    _healthScore = healthScore(_passedCount, _warningCount, _totalChecks);
}

int DiagnosticsReport::healthScore(int passedCount, int warningCount, int totalChecks)
{
    if (totalChecks <= 0)
        return 0;
    // Whole-number arithmetic, so that a half (77.5) is exactly a half and goes up.
    const qint64 points
        = 100 * qint64(std::max(passedCount, 0)) + 60 * qint64(std::max(warningCount, 0));
    // Adding totalChecks before dividing by twice the total rounds to the nearest integer, with
    // halves going up. For example, 5 passes and 2 warnings out of 8 give 620 points, and (1240 +
    // 8) / 16 = 78 for 77.5.
    const qint64 rounded = (2 * points + totalChecks) / (2 * qint64(totalChecks));
    // Counts larger than totalChecks would push past 100: 10 passes out of 5 checks give 200,
    // which the clamp caps at 100.
    return int(std::clamp<qint64>(rounded, 0, 100));
}

} // namespace tavro
