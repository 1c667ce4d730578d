/*
 * Builds the console's dialpad and reports what the user does through signals instead of editing
 * the number itself. The constructor stacks an optional name field, a number display with a
 * backspace button, a 4-by-3 key grid and the call button. Digit keys emit digitPressed, the
 * backspace button emits backspacePressed, and both the call button and Enter in the number field
 * emit callClicked. A caller is expected to apply digits and backspaces to numberField() and to
 * drive setCalling() while a call is being connected.
 */
#include "views/devices/console_dialpad.h"

#include "widgets/busy_button.h"
#include "widgets/device_page_kit.h"
#include "widgets/theme.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

using namespace Qt::StringLiterals;

ConsoleDialpad::ConsoleDialpad(QWidget *parent)
    : QFrame(parent),
      _name(new QLineEdit),
      _number(new QLineEdit),
      _backspace(devicekit::iconButton(
          Icon::Close, u"Backspace"_s, u"dialpadBackspace"_s, theme::slate300, 18)),
      _call(devicekit::busyButton(u"CALL ON PHONE SIM"_s, u"consoleCallButton"_s, theme::green600))
{
    setObjectName(u"consoleDialpad"_s);
    // "Connecting via Phone..." says what the wait is for.
    _call->setLabelShownWhileBusy(true);
    setStyleSheet(
        u"QFrame#consoleDialpad { background: %1; border: 1px solid %2;"
        " border-radius: 14px; }"_s.arg(theme::css(theme::nightCard), theme::css(theme::slate800)));
    // One style is shared by the name field; the number field gets its own transparent, borderless
    // style so it blends into the display frame.
    const QString fieldStyle
        = u"QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
          " padding: 8px 10px; font-size: 13px; }"
          "QLineEdit:focus { border: 1px solid %4; }"_s.arg(theme::css(theme::slate900),
              theme::css(theme::white), theme::css(theme::slate700), theme::css(theme::sky400));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);
    column->addWidget(
        devicekit::label(u"CAR TOUCH DIALPAD"_s, u"dialpadTitle"_s, 13, theme::slate300, 800));

    _name->setObjectName(u"consoleNameField"_s);
    _name->setPlaceholderText(u"Prospect / Client Name (Optional)"_s);
    _name->setAccessibleName(u"Prospect / Client Name (Optional)"_s);
    _name->setStyleSheet(fieldStyle);
    column->addWidget(_name);

    auto *display = new QFrame;
    display->setObjectName(u"dialpadDisplay"_s);
    display->setStyleSheet(
        u"QFrame#dialpadDisplay { background: %1; border: 1px solid %2;"
        " border-radius: 10px; }"_s.arg(theme::css(theme::slate900), theme::css(theme::slate700)));
    auto *displayRow = new QHBoxLayout(display);
    displayRow->setContentsMargins(12, 6, 6, 6);
    _number->setObjectName(u"consoleNumberField"_s);
    _number->setPlaceholderText(u"+44 "_s);
    _number->setAccessibleName(u"Phone number"_s);
    // The system fixed-width font keeps digits the same width, so a typed number lines up as it
    // grows.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(24);
    mono.setBold(true);
    _number->setFont(mono);
    _number->setStyleSheet(u"QLineEdit { background: transparent; color: %1; border: none; }"_s.arg(
        theme::css(theme::white)));
    displayRow->addWidget(_number, 1);
    displayRow->addWidget(_backspace);
    column->addWidget(display);
    // Every text change re-checks whether the backspace button should be visible, whether the text
    // comes from typing, from paste or from a caller.
    connect(_number, &QLineEdit::textChanged, this, &ConsoleDialpad::_updateBackspace);
    connect(_backspace, &QToolButton::clicked, this, &ConsoleDialpad::backspacePressed);
    // Enter is the call button's key: it starts nothing while the button is disabled.
    connect(_number, &QLineEdit::returnPressed, this, [this] {
        // Checking isEnabled() keeps Enter from emitting callClicked while setCalling(true) has
        // disabled the button.
        if (_call->isEnabled())
            emit callClicked();
    });

    auto *keys = new QGridLayout;
    keys->setSpacing(10);
    // Each pair is a key's digit and the letters shown under it; an empty second entry means the
    // key shows only its digit.
    const std::pair<QString, QString> labels[] = { { u"1"_s, QString() }, { u"2"_s, u"ABC"_s },
        { u"3"_s, u"DEF"_s }, { u"4"_s, u"GHI"_s }, { u"5"_s, u"JKL"_s }, { u"6"_s, u"MNO"_s },
        { u"7"_s, u"PQRS"_s }, { u"8"_s, u"TUV"_s }, { u"9"_s, u"WXYZ"_s }, { u"*"_s, QString() },
        { u"0"_s, u"+"_s }, { u"#"_s, QString() } };
    for (int i = 0; i < 12; ++i) {
        const QString digit = labels[i].first;
        const QString letters = labels[i].second;
        auto *key = new QPushButton;
        key->setObjectName(u"dialKey_"_s + digit);
        // Keys with letters get a two-line label, for example "2\nABC"; keys like "1", "*" and "#"
        // show the digit alone.
        key->setText(letters.isEmpty() ? digit : digit + u"\n"_s + letters);
        key->setAccessibleName(digit);
        key->setMinimumHeight(56);
        key->setCursor(Qt::PointingHandCursor);
        key->setStyleSheet(
            u"QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
            " font-size: 16px; font-weight: 800; }"
            "QPushButton:hover { background: %4; }"
            "QPushButton:focus { border: 2px solid %5; }"_s.arg(theme::css(theme::slate800),
                theme::css(theme::white), theme::css(theme::slate700), theme::css(theme::slate700),
                theme::css(theme::sky400)));
        // The digit is captured by value, so each key emits its own character rather than reading
        // shared state.
        connect(key, &QPushButton::clicked, this, [this, digit] { emit digitPressed(digit); });
        // Integer division and remainder place keys row by row, three per row: key index 10 ("0")
        // lands at row 3, column 1, under "8".
        keys->addWidget(key, i / 3, i % 3);
    }
    column->addLayout(keys);

    _call->setMinimumHeight(46);
    connect(_call, &QPushButton::clicked, this, &ConsoleDialpad::callClicked);
    column->addWidget(_call);
    // Called once here so the backspace button starts hidden, because the number field is still
    // empty.
    _updateBackspace();
}

// The text, busy state and enabled state change together; the disabled state also blocks the Enter
// shortcut.
void ConsoleDialpad::setCalling(bool calling)
{
    devicekit::setButtonText(
        _call, calling ? u"Connecting via Phone..."_s : u"CALL ON PHONE SIM"_s);
    _call->setBusy(calling);
    _call->setEnabled(!calling);
}

void ConsoleDialpad::_updateBackspace()
{
    // The button is shown only while the number field holds text, so there is never anything to
    // erase when it is hidden.
    _backspace->setVisible(!_number->text().isEmpty());
}

} // namespace tavro
