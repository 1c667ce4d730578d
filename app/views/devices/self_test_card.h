#pragma once

#include "core/diagnostics/diagnostics_report.h"

#include <QFrame>
#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tavro {

class BusyButton;
class ElidedLabel;
class Pill;

// What the self-test card shows: the run in progress and the last report.
struct SelfTestCardState {
    bool running = false;
    QString progressText;
    double progressValue = 0;
    std::optional<DiagnosticsReport> report;
    bool showFullReport = true;
};

// The console's self-test card: heading and "Run Diagnostics", progress while running, the score
// summary and, when expanded, one row per check. Heading, description and button share a row from
// 520 pixels wide and stack below that.
class SelfTestCard : public QFrame {
    Q_OBJECT
public:
    explicit SelfTestCard(QWidget *parent = nullptr);

    void setState(const SelfTestCardState &state);
    BusyButton *runButton() const { return _run; }
    QPushButton *reportToggle() const { return _toggle; }
    Pill *scorePill() const { return _scorePill; }
    bool isOneRow() const;
    int reportRows() const;

signals:
    void runClicked();
    void toggleReportClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange(int width);
    void _fillReport(const DiagnosticsReport &report);

    QBoxLayout *_head;
    ElidedLabel *_heading;
    BusyButton *_run;
    QWidget *_progress;
    QProgressBar *_bar;
    QLabel *_progressText;
    QWidget *_summary;
    Pill *_scorePill;
    QLabel *_passed;
    QLabel *_warnings;
    QLabel *_failed;
    QPushButton *_toggle;
    QWidget *_list;
    QVBoxLayout *_rows;
    std::optional<DiagnosticsReport> _shownReport;
};

} // namespace tavro
