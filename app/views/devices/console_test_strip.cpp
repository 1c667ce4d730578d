/*
 * Provides the one-tap hardware test cards and the strip that arranges them. Each ConsoleTestCard
 * is a focusable frame that reports clicks and the Enter or Space keys through clicked(). While
 * busy, it swaps its icon for a spinner and its subtitle for a progress line, and ignores clicks
 * and those keys. ConsoleTestStrip builds one card per Test value from a fixed table and forwards
 * each card's click as testRequested with that card's index. On every resize it recomputes how
 * many cards fit per row and whether the target-number label fits.
 */
#include "views/devices/console_test_strip.h"

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/platform/platform_wording.h"
#include "core/diagnostics/diagnostics_service.h"
#include "widgets/device_page_kit.h"
#include "widgets/icon_label.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

// The target label shows only when the strip is wider than this. At exactly 420 pixels it is
// hidden.
constexpr int kTargetWidth = 420;
// Widths above this give four cards in one row, and widths above kTwoColumns give two rows of two.
// The comparisons are strict, so exactly 700 pixels still gives two columns.
constexpr int kFourColumns = 700;
constexpr int kTwoColumns = 380;

} // namespace

ConsoleTestCard::ConsoleTestCard(const QString &objectName, QRgb colour, Icon icon,
    const QString &title, const QString &subtitle, QWidget *parent)
    : QFrame(parent),
      _colour(colour),
      _subtitle(subtitle),
      _icon(new IconLabel(icon, theme::color(colour), 20)),
      _spinner(new Spinner(nullptr, 16, theme::color(colour))),
      _subtitleLabel(devicekit::label(subtitle, u"testCardSubtitle"_s, 11, theme::slate400))
{
    setObjectName(objectName);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The ID selector confines the tinted background and border to this card. The labels inside
    // are QFrame subclasses too and would otherwise pick them up. The focus rule gives the
    // keyboard-focused card a full-strength border.
    setStyleSheet(u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }"
                  "QFrame#%1:focus { border: 1px solid %4; }"_s.arg(objectName,
                      theme::css(theme::withAlpha(colour, 26)),
                      theme::css(theme::withAlpha(colour, 90)), theme::css(colour)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    _icon->setObjectName(u"testCardIcon"_s);
    _icon->setFixedWidth(24);
    _spinner->setObjectName(u"testCardSpinner"_s);
    _spinner->hide();
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *titleLabel = devicekit::label(title, u"testCardTitle"_s, 12, theme::white, 800, true);
    text->addWidget(titleLabel);
    _subtitleLabel->setWordWrap(true);
    text->addWidget(_subtitleLabel);
    row->addLayout(text, 1);
}

void ConsoleTestCard::setBusy(bool busy)
{
    // An unchanged state is left alone, so repeated calls do not restyle the subtitle.
    if (busy == _busy)
        return;
    _busy = busy;
    _icon->setVisible(!busy);
    _spinner->setVisible(busy);
    // The subtitle kept at construction is what comes back when the run ends.
    _subtitleLabel->setText(busy ? u"Executing test..."_s : _subtitle);
    devicekit::restyle(_subtitleLabel, 11, busy ? _colour : theme::slate400, busy ? 700 : 400);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QString ConsoleTestCard::subtitleText() const
{
    return _subtitleLabel->text();
}

void ConsoleTestCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the card's rectangle, as after pressing and dragging off, does not count.
    // Nothing is reported while busy.
    if (!_busy && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ConsoleTestCard::keyPressEvent(QKeyEvent *event)
{
    // Enter and Space are consumed even while busy, so they never reach the parent. All other keys
    // go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space) {
        if (!_busy)
            emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

ConsoleTestStrip::ConsoleTestStrip(QWidget *parent)
    : QWidget(parent),
      _target(devicekit::label({}, u"testTargetSim"_s, 11, theme::slate400, 700)),
      _grid(new QGridLayout)
{
    setObjectName(u"consoleTestStrip"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(devicekit::label(u"TELEPHONY & HARDWARE VERIFICATION • 1-TAP TESTS"_s,
                          u"testStripTitle"_s, 11, theme::slate300, 800, true),
        1);
    header->addWidget(_target, 0, Qt::AlignTop);
    column->addLayout(header);

    struct Spec {
        const char *name;
        QRgb colour;
        Icon icon;
        QString title;
        QString subtitle;
    };
    // The order of this table has to follow the Test enum, because each card's position is the
    // value testRequested reports.
    const Spec specs[TestCount] = {
        { "testBluetoothDial", theme::primaryLight, Icon::Bluetooth, u"🧪 Test Bluetooth Dial"_s,
            LocalHardwareService::instance().backend()->wording().handsFreeTestSubtitle },
        { "testUsbDial", theme::green500, Icon::Usb, u"🧪 Test USB Cable Dial"_s,
            u"Direct ADB Telecom"_s },
        { "testIncomingCall", theme::amber500, Icon::PhoneInTalk, u"📲 Test Incoming Call HUD"_s,
            u"In-Car Ringing & Caller ID"_s },
        { "testSelfAnalysis", theme::violet500, Icon::Info, u"⚡ Self-Analysis Diagnostics"_s,
            u"%1-Point Hardware Scan"_s.arg(DiagnosticsService::kCheckCount) },
    };
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(10);
    for (int i = 0; i < TestCount; ++i) {
        const Spec &spec = specs[i];
        _cards[i] = new ConsoleTestCard(
            QString::fromLatin1(spec.name), spec.colour, spec.icon, spec.title, spec.subtitle);
        // i is captured by value, so each card reports its own position. For example, the third
        // card emits testRequested(2), which is IncomingCall.
        connect(_cards[i], &ConsoleTestCard::clicked, this, [this, i] { emit testRequested(i); });
    }
    column->addLayout(_grid);
    // _columns starts at 0, a count no width produces, so this first call always places the cards.
    // It runs after the grid is already inside the column layout.
    _arrange(width());
}

void ConsoleTestStrip::setTargetNumber(const QString &shown)
{
    _target->setText(u"Target SIM: "_s + shown);
}

void ConsoleTestStrip::setBusy(Test test, bool busy)
{
    _cards[test]->setBusy(busy);
}

bool ConsoleTestStrip::showsTarget() const
{
    // isHidden reflects only the setVisible call made in _arrange. isVisible would also be false
    // until the strip itself is shown.
    return !_target->isHidden();
}

void ConsoleTestStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange(width());
}

void ConsoleTestStrip::_arrange(int available)
{
    _target->setVisible(available > kTargetWidth);
    const int columns = available > kFourColumns ? 4 : available > kTwoColumns ? 2 : 1;
    // Only a change in column count regrids the cards. The target label above is updated on every
    // call.
    if (columns == _columns)
        return;
    _columns = columns;
    // Every card is taken out first, so the re-adds can place each one in a new cell without
    // duplicates.
    for (int i = 0; i < TestCount; ++i)
        _grid->removeWidget(_cards[i]);
    // All four possible columns are reset. After narrowing from 4 to 2, for example, columns 2 and
    // 3 no longer carry a stretch factor.
    for (int c = 0; c < 4; ++c)
        _grid->setColumnStretch(c, c < columns ? 1 : 0);
    // Cards fill row by row. With 2 columns, card 3 lands at row 1, column 1 (3 / 2 and 3 % 2).
    for (int i = 0; i < TestCount; ++i)
        _grid->addWidget(_cards[i], i / columns, i % columns);
}

} // namespace tavro
