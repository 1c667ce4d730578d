#pragma once

// Helpers shared by the files of DiagnosticsService; not for use outside them.

#include "core/diagnostics/diagnostics_report.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <exception>

namespace tavro::diagnostics_internal {

using namespace Qt::StringLiterals;

// One check's fixed title and category and the time its probing took: started with the check,
// stopped right after the probing (before any text is built), then used to make the result.
class CheckRecorder {
public:
    CheckRecorder(QString title, QString category)
        : _title(std::move(title)), _category(std::move(category))
    {
        _timer.start();
    }

    void stop() { _durationMs = int(_timer.elapsed()); }
    int durationMs() const { return _durationMs; }

    DiagnosticCheckResult result(bool passed, bool isWarning, QString message, QString detail) const
    {
        return DiagnosticCheckResult(_title, _category, passed, isWarning, std::move(message),
            std::move(detail), _durationMs);
    }
    DiagnosticCheckResult passed(QString message, QString detail) const
    {
        return result(true, false, std::move(message), std::move(detail));
    }
    // Usable but degraded, or not set up.
    DiagnosticCheckResult warning(QString message, QString detail) const
    {
        return result(true, true, std::move(message), std::move(detail));
    }
    DiagnosticCheckResult failed(QString message, QString detail) const
    {
        return result(false, false, std::move(message), std::move(detail));
    }

private:
    QString _title;
    QString _category;
    QElapsedTimer _timer;
    int _durationMs = 0;
};

// The text of the exception being handled; only called from inside a catch block.
inline QString currentErrorText()
{
    try {
        throw;
    } catch (const std::exception &error) {
        const QString text = QString::fromLocal8Bit(error.what());
        return text.isEmpty() ? u"unknown error"_s : text;
    } catch (...) {
        return u"unknown error"_s;
    }
}

inline QString yesNo(bool value)
{
    return value ? u"Yes"_s : u"No"_s;
}

inline QStringList nonEmptyTrimmedLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

} // namespace tavro::diagnostics_internal
