/*
 * Shows a self-diagnostics run on a dark card: a heading with a Run button, a progress bar and
 * line while running, a summary with the health score and counts, and an optional list of
 * per-check rows. All of the card's look comes from the SelfTestCardState passed to setState. The
 * card only emits runClicked and toggleReportClicked and never changes that state itself. Result
 * rows are rebuilt only when the report's results differ from the ones last shown. On resize, the
 * heading and button switch between side by side and stacked.
 */
#include "views/devices/self_test_card.h"

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/platform/platform_wording.h"
#include "widgets/busy_button.h"
#include "widgets/device_page_kit.h"
#include "widgets/elided_label.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

// Widths of 520 or more keep the heading and button side by side. At 519 they stack.
constexpr int kOneRowWidth = 520;
// Health scores below 70 get an amber pill. For example, 69 is amber and 70 is green.
constexpr int kAmberBelow = 70;

struct StateLook {
    Icon icon;
    QRgb colour;
};

// Only passed and warning have their own look. Failed, and any value outside the listed cases,
// falls through to the red error look.
StateLook lookOf(DiagnosticCheckResult::State state)
{
    switch (state) {
    case DiagnosticCheckResult::State::passed:
        return { Icon::CheckCircle, theme::green500 };
    case DiagnosticCheckResult::State::warning:
        return { Icon::Warning, theme::amber500 };
    case DiagnosticCheckResult::State::failed:
        break;
    }
    return { Icon::Error, theme::red500 };
}

QWidget *resultRow(const DiagnosticCheckResult &result, int index)
{
    const StateLook look = lookOf(result.state());
    auto *row = new QFrame;
    row->setObjectName(u"selfTestRow%1"_s.arg(index));
    // The per-row index gives each row a unique ID selector, so its border does not reach the
    // labels inside. %1 is filled first, then %2 and %3: index 3 yields "QFrame#selfTestRow3".
    row->setStyleSheet(u"QFrame#selfTestRow%1 { background: %2; border: 1px solid %3;"
                       " border-radius: 8px; }"_s.arg(index)
                           .arg(theme::css(theme::slate900), theme::css(theme::slate800)));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    auto *icon = new IconLabel(look.icon, theme::color(look.colour), 18);
    icon->setObjectName(u"selfTestRowIcon"_s);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *title = new ElidedLabel(result.title());
    title->setObjectName(u"selfTestRowTitle"_s);
    title->setStyleSheet(u"QLabel { color: %1; font-size: 13px; font-weight: 700; }"_s.arg(
        theme::css(theme::white)));
    top->addWidget(title, 1);
    // The tag takes its natural width beside the stretched title, for example "Bluetooth • 42ms".
    top->addWidget(devicekit::label(u"%1 • %2ms"_s.arg(result.category()).arg(result.durationMs()),
        u"selfTestRowTag"_s, 11, theme::slate500, 600));
    text->addLayout(top);
    text->addWidget(
        devicekit::label(result.message(), u"selfTestRowMessage"_s, 12, look.colour, 600, true));
    text->addWidget(
        devicekit::label(result.detail(), u"selfTestRowDetail"_s, 11, theme::slate400, 400, true));
    layout->addLayout(text, 1);
    return row;
}

} // namespace

// _rows is built on _list in this list. Because members are initialised in declaration order, that
// requires _list to be declared ahead of _rows in the class.
SelfTestCard::SelfTestCard(QWidget *parent)
    : QFrame(parent),
      _head(new QBoxLayout(QBoxLayout::LeftToRight)),
      _heading(new ElidedLabel(u"HARDWARE & TELEPHONY SELF-DIAGNOSTICS"_s)),
      _run(
          devicekit::busyButton(u"Run Diagnostics"_s, u"runDiagnosticsButton"_s, theme::violet600)),
      _progress(new QWidget),
      _bar(new QProgressBar),
      _progressText(devicekit::label({}, u"selfTestProgressText"_s, 12, theme::slate300)),
      _summary(new QWidget),
      _scorePill(new Pill),
      _passed(devicekit::label({}, u"selfTestPassed"_s, 12, theme::green500, 700)),
      _warnings(devicekit::label({}, u"selfTestWarnings"_s, 12, theme::amber500, 700)),
      _failed(devicekit::label({}, u"selfTestFailed"_s, 12, theme::red500, 700)),
      _toggle(devicekit::linkButton({}, u"selfTestToggle"_s, theme::sky400)),
      _list(new QWidget),
      _rows(new QVBoxLayout(_list))
{
    setObjectName(u"selfTestCard"_s);
    _run->setLabelShownWhileBusy(true); // "Analyzing..."
    _heading->setObjectName(u"selfTestHeading"_s);
    _heading->setStyleSheet(u"QLabel { color: %1; font-size: 13px; font-weight: 800; }"_s.arg(
        theme::css(theme::white)));
    setStyleSheet(
        u"QFrame#selfTestCard { background: %1; border: 1px solid %2;"
        " border-radius: 14px; }"_s.arg(theme::css(theme::nightCard), theme::css(theme::slate800)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(_heading);
    text->addWidget(
        devicekit::label(LocalHardwareService::instance().backend()->wording().selfTestDescription,
            u"selfTestDescription"_s, 12, theme::slate400, 400, true));
    _head->setSpacing(12);
    _head->addLayout(text, 1);
    _head->addWidget(_run, 0, Qt::AlignVCenter);
    column->addLayout(_head);
    connect(_run, &QPushButton::clicked, this, &SelfTestCard::runClicked);

    auto *progressLayout = new QVBoxLayout(_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    _bar->setObjectName(u"selfTestProgressBar"_s);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    _bar->setStyleSheet(u"QProgressBar { background: %1; border: none; border-radius: 3px; }"
                        "QProgressBar::chunk { background: %2; border-radius: 3px; }"_s.arg(
                            theme::css(theme::slate800), theme::css(theme::violet500)));
    QFont italic = _progressText->font();
    italic.setItalic(true);
    _progressText->setFont(italic);
    progressLayout->addWidget(_bar);
    progressLayout->addWidget(_progressText);
    column->addWidget(_progress);

    auto *summaryRow = new QHBoxLayout(_summary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(14);
    _scorePill->setObjectName(u"healthScorePill"_s);
    summaryRow->addWidget(_scorePill);
    summaryRow->addWidget(_passed);
    summaryRow->addWidget(_warnings);
    summaryRow->addWidget(_failed);
    summaryRow->addStretch(1);
    summaryRow->addWidget(_toggle);
    connect(_toggle, &QPushButton::clicked, this, &SelfTestCard::toggleReportClicked);
    column->addWidget(_summary);

    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(8);
    _list->setObjectName(u"selfTestReportList"_s);
    column->addWidget(_list);
    // Applying a default-constructed state gives every widget the same shape setState would. The
    // head starts side by side until the first resize calls _arrange.
    setState({});
}

void SelfTestCard::setState(const SelfTestCardState &state)
{
    devicekit::setButtonText(_run, state.running ? u"Analyzing..."_s : u"Run Diagnostics"_s);
    _run->setBusy(state.running);
    _run->setEnabled(!state.running);
    _progress->setVisible(state.running);
    // progressValue is a fraction scaled to 0..1000, so 0.42 shows as 420. Zero or less sets an
    // empty range, which QProgressBar draws as a busy indicator.
    if (state.progressValue > 0) {
        _bar->setRange(0, 1000);
        _bar->setValue(int(state.progressValue * 1000));
    } else {
        _bar->setRange(0, 0); // indeterminate
    }
    _progressText->setText(state.progressText);

    // The summary stays visible whenever a report exists, even during a new run. The list also
    // needs showFullReport.
    _summary->setVisible(state.report.has_value());
    _list->setVisible(state.report.has_value() && state.showFullReport);
    if (!state.report)
        return;
    const DiagnosticsReport &report = *state.report;
    devicekit::setPill(_scorePill, u"HEALTH SCORE: %1%"_s.arg(report.healthScore()),
        theme::color(report.healthScore() < kAmberBelow ? theme::amber500 : theme::green500));
    _passed->setText(u"Passed: %1"_s.arg(report.passedCount()));
    _warnings->setText(u"Warnings: %1"_s.arg(report.warningCount()));
    _failed->setText(u"Failed: %1"_s.arg(report.failedCount()));
    devicekit::setButtonText(_toggle, state.showFullReport ? u"Hide Log"_s : u"View Full Report"_s);
    // Toggling the full report or advancing the progress leaves the rows alone. Only a first
    // report, or results that differ from the shown ones, rebuild them.
    if (!_shownReport || !(_shownReport->results() == report.results()))
        _fillReport(report);
}

void SelfTestCard::_fillReport(const DiagnosticsReport &report)
{
    _shownReport = report;
    // takeAt removes each item at once while the widgets are deleted later. reportRows therefore
    // counts only the new rows.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (int i = 0; i < report.results().size(); ++i)
        _rows->addWidget(resultRow(report.results().at(i), i));
}

int SelfTestCard::reportRows() const
{
    // _fillReport adds exactly one widget per result, so after a fill this equals the number of
    // results.
    return _rows->count();
}

bool SelfTestCard::isOneRow() const
{
    return _head->direction() == QBoxLayout::LeftToRight;
}

void SelfTestCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    _arrange(width());
}

void SelfTestCard::_arrange(int available)
{
    const bool oneRow = available >= kOneRowWidth;
    // setDirection and setAlignment run on every resize, even when the arrangement does not
    // change.
    _head->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Stacked, the heading stays on one line and the button takes its own width at the left.
    _head->setAlignment(_run, oneRow ? Qt::AlignVCenter : Qt::AlignLeft);
}

} // namespace tavro
