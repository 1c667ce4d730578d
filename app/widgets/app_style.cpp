/*
 * Produces the application-wide style sheet and font. The sheet is written with @name colour
 * tokens that are replaced by theme colours before it is returned. Widgets select a rule set
 * through their "role" property.
 */
#include "widgets/app_style.h"

#include "widgets/theme.h"

namespace tavro {

QString applicationStyleSheet()
{
    using namespace theme;
    // In the focus rule the border grows from 1px to 2px while the padding shrinks from 11px to
    // 10px, so 1 + 11 = 2 + 10 = 12px either way and the text does not shift on focus.
    QString sheet = QStringLiteral(R"(
QLineEdit {
    background: @white; color: @slate900; border: 1px solid @slate300; border-radius: 10px;
    padding: 0px 11px; min-height: 40px; font-size: 14px;
    selection-background-color: @primary; selection-color: @white;
}
QLineEdit:hover { border-color: @slate400; }
QLineEdit:focus { border: 2px solid @primary; padding: 0px 10px; }
QLineEdit:disabled { background: @slate100; color: @slate500; border-color: @slate200; }

QPushButton[role="primary"], QPushButton[role="danger"], QPushButton[role="success"] {
    color: @white; border: none; border-radius: 10px; padding: 0px 18px; min-height: 44px;
    font-size: 14px; font-weight: 600;
}
QPushButton[role="primary"] { background: @primary; }
QPushButton[role="primary"]:hover { background: @primaryDark; }
QPushButton[role="primary"]:focus { border: 2px solid @blue800; }
QPushButton[role="primary"]:disabled { background: @primarySoft; color: @infoBackground; }
QPushButton[role="danger"] { background: @red600; }
QPushButton[role="danger"]:hover { background: @red700; }
QPushButton[role="danger"]:focus { border: 2px solid @red800; }
QPushButton[role="success"] { background: @green600; }
QPushButton[role="success"]:hover { background: @green700; }
QPushButton[role="success"]:focus { border: 2px solid @green800; }
QPushButton[role="danger"]:disabled, QPushButton[role="success"]:disabled {
    background: @slate300; color: @slate100;
}

QPushButton[role="secondary"] {
    background: @white; color: @slate800; border: 1px solid @slate300; border-radius: 10px;
    padding: 0px 16px; min-height: 40px; font-size: 14px; font-weight: 600;
}
QPushButton[role="secondary"]:hover { background: @slate100; }
QPushButton[role="secondary"]:focus { border: 2px solid @primary; }
QPushButton[role="secondary"]:disabled { color: @slate400; }

QPushButton[role="text"] {
    background: transparent; color: @primary; border: 1px solid transparent; border-radius: 8px;
    padding: 6px 8px; font-size: 13px; font-weight: 600;
}
QPushButton[role="text"]:hover { background: @infoBackground; }
QPushButton[role="text"]:focus { border: 1px solid @primary; }
QPushButton[role="text"]:disabled { color: @slate400; }

QToolButton[role="icon"] {
    background: transparent; border: 1px solid transparent; border-radius: 8px; padding: 2px;
}
QToolButton[role="icon"]:hover { background: @slate100; }
QToolButton[role="icon"]:focus { border: 1px solid @primary; }

QLabel[role="title"] { color: @slate900; font-size: 20px; font-weight: 800; }
QLabel[role="heading"] { color: @slate900; font-size: 18px; font-weight: 700; }
QLabel[role="subtitle"] { color: @slate500; font-size: 13px; }
QLabel[role="muted"] { color: @slate500; font-size: 12px; }
QLabel[role="fieldCaption"] { color: @slate700; font-size: 13px; font-weight: 600; }

QFrame[role="divider"] { background: @slate200; border: none; min-height: 1px; max-height: 1px; }

QScrollArea[role="page"] { background: transparent; border: none; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @slate400; border-radius: 3px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @slate400; border-radius: 3px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QToolTip {
    background: @slate800; color: @white; border: none; border-radius: 6px; padding: 4px 8px;
    font-size: 12px;
}
)");
    // Each entry pairs a token as written in the sheet with the theme colour that replaces it.
    const struct {
        const char *name;
        QRgb value;
    } colours[] = {
        // Longer names first, so "@slate900" is not read as "@slate90" + "0".
        { "@primaryDark", primaryDark },
        { "@primarySoft", primarySoft },
        { "@infoBackground", infoBackground },
        { "@primary", primary },
        { "@white", white },
        { "@slate900", slate900 },
        { "@slate800", slate800 },
        { "@slate700", slate700 },
        { "@slate500", slate500 },
        { "@slate400", slate400 },
        { "@slate300", slate300 },
        { "@slate200", slate200 },
        { "@slate100", slate100 },
        { "@blue800", blue800 },
        { "@red600", red600 },
        { "@red700", red700 },
        { "@red800", red800 },
        { "@green600", green600 },
        { "@green700", green700 },
        { "@green800", green800 },
    };
    // Each replace covers every occurrence in the whole sheet. A token with no entry in the table
    // stays in the sheet as literal text.
    for (const auto &c : colours)
        sheet.replace(QLatin1String(c.name), css(c.value));
    return sheet;
}

QFont applicationFont()
{
    QFont font;
    // The first family in this list that the system has is used, which gives each platform its
    // nearest sans-serif.
    font.setFamilies({ QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
        QStringLiteral("DejaVu Sans"), QStringLiteral("Arial") });
    // 14 pixels matches the 14px font-size that the sheet gives line edits and the main button
    // roles.
    font.setPixelSize(14);
    return font;
}

} // namespace tavro
